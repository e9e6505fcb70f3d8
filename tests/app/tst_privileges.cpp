// What a user without the rights meets: a serial device they may not open,
// and a save into a folder they may not write, where the file already there
// must stay whole. Run as an unprivileged user even when the suite runs as root.

#include "common/simboard.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString privcheck()
{
    return qEnvironmentVariable("AT28_BIN_DIR", AT28_BIN_DIR) + "/at28privcheck";
}

// Runs at28privcheck as "nobody" when we are root, as ourselves otherwise.
QString runUnprivileged(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QDir::tempPath());
    p.setProcessEnvironment(env);
    if (geteuid() == 0)
        p.start("runuser", QStringList{"-u", "nobody", "--", privcheck()} + args);
    else
        p.start(privcheck(), args);
    if (!p.waitForFinished(30000))
        return QStringLiteral("did not finish");
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestPrivileges : public QObject {
    Q_OBJECT
private slots:
    void deviceTheUserMayNotOpen();
    void saveIntoAFolderTheUserMayNotWrite();
};

void TestPrivileges::deviceTheUserMayNotOpen()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString device = QFile::symLinkTarget(board.linkPath());
    QVERIFY(!device.isEmpty());
    QVERIFY(::chmod(QFile::encodeName(device).constData(), 0) == 0);
    const QString out = runUnprivileged({"read", board.linkPath()});
    QVERIFY2(out.contains("Programador..... NO EXISTE CONECCION\r\n"), qPrintable(out));
    QVERIFY2(out.contains("... No se puede abrir el puerto " + board.linkPath() + " : "), qPrintable(out));
    QVERIFY2(out.contains("... Coneccion Erronea!!!\r\n"), qPrintable(out));
    QVERIFY2(out.contains("BOX Error de Comunicacion con el dispositivo "), qPrintable(out));
    QVERIFY(!out.contains("Leyendo"));
}

void TestPrivileges::saveIntoAFolderTheUserMayNotWrite()
{
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString path = dir.filePath("read.hex");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(":10000000000102030405060708090A0B0C0D0E0F78\r\n");
    old.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);

    const QString out = runUnprivileged({"save", path});
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY2(out.contains("... Error al querer Guardar el Archivo\r\n"), qPrintable(out));
    QVERIFY2(out.contains("BOX at28privcheck | Error desconocido al guardar el Archivo"), qPrintable(out));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray(":10000000000102030405060708090A0B0C0D0E0F78\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"read.hex"});
}

QTEST_MAIN(TestPrivileges)
#include "tst_privileges.moc"
