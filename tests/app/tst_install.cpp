// What `cmake --install` leaves, staged under a private DESTDIR so that
// nothing of the system is touched: the program beside its side folders, the
// link on the PATH, and a menu entry that hands the desktop's file over.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void installedTree();
};

void TestInstall::installedTree()
{
    QTemporaryDir stage;
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESTDIR", stage.path());
    install.setProcessEnvironment(env);
    install.start("cmake", {"--install", AT28_BUILD_DIR, "--prefix", "/usr"});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

    const QString folder = stage.path() + AT28_INSTALL_DIR;
    for (const char* f : {"/at28prog", "/skins/Paper.skn", "/skins/galaxy.skn", "/help/index.md",
                             "/circuito/Eeprog.bmp", "/circuito/at28c64b.hex"})
        QVERIFY2(QFileInfo(folder + QLatin1String(f)).isFile(), f);
    const QFileInfo link(stage.path() + "/usr/bin/at28prog");
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), QString(AT28_INSTALL_DIR "/at28prog"));
    QVERIFY(QFileInfo(stage.path() + "/usr/bin/at28sim").isExecutable());

    QFile entry(stage.path() + "/usr/share/applications/at28prog.desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY2(text.contains("\nExec=\"" AT28_INSTALL_DIR "/at28prog\" %f\n"), qPrintable(text));
    QVERIFY(text.contains("\nMimeType=text/x-ihex;text/x-srecord;application/octet-stream;\n"));
    QVERIFY(QFileInfo(stage.path() + "/usr/share/mime/packages/at28prog.xml").isFile());
    QVERIFY(QFileInfo(stage.path() + "/usr/share/icons/hicolor/scalable/apps/at28prog.svg").isFile());

    // The staged program finds its skins and help beside it.
    QProcess check;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", stage.filePath("config"));
    check.setProcessEnvironment(env);
    check.start(folder + "/at28prog", {"--comprobar", "--port", "/dev/null"});
    QVERIFY(check.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(check.readAllStandardOutput());
    QVERIFY2(check.exitCode() == 0, qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("skins: 11 de 11 en %1/skins\n").arg(folder)));
    QVERIFY(said.contains(QStringLiteral("ayuda: %1/help/index.md mostrada\n").arg(folder)));
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
