// What a user without the rights meets: a serial device they may not open,
// and a save into a folder they may not write, where the file already there
// must stay whole. Run as an unprivileged user even when the suite runs as root.
//
// The build tree may sit where "nobody" cannot enter (a checkout under /root,
// or in a folder made by mktemp -d), so as root the check runs from a copy in
// a fresh folder that user can reach, and everything it is given lies there.

#include "common/simboard.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral("at28privcheck");
const QString kUnprivilegedUser = QStringLiteral("nobody");

QString builtPrivcheck()
{
    return qEnvironmentVariable("AT28_BIN_DIR", AT28_BIN_DIR) + "/" + kProgram;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The folder Qt keeps its runtime files in, inside `folder`: its user's own,
// as Qt wants it.
QString runtimeFolder(const QString& folder)
{
    const QString path = folder + "/runtime";
    if (QDir(path).exists() || !QDir().mkdir(path) || !setMode(path, 0700))
        return path;
    if (geteuid() == 0) {
        const passwd* user = ::getpwnam(qPrintable(kUnprivilegedUser));
        if (!user || ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0)
            qWarning("%s is not %s's own: Qt will say so", qPrintable(path), qPrintable(kUnprivilegedUser));
    }
    return path;
}

// Runs `program args` as "nobody" when we are root, as ourselves otherwise;
// the exit code, or -1 when it did not run to its end.
int runUnprivileged(const QString& program, const QStringList& args, const QString& folder, QString* out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtimeFolder(folder));
    p.setProcessEnvironment(env);
    // A working folder the user may enter: Qt asks for it.
    p.setWorkingDirectory(folder);
    if (geteuid() == 0)
        p.start("runuser", QStringList{"-u", kUnprivilegedUser, "--", program} + args);
    else
        p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
        if (out)
            *out = QStringLiteral("did not finish: ") + p.errorString();
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

}  // namespace

class TestPrivileges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void deviceTheUserMayNotOpen();
    void saveIntoAFolderTheUserMayNotWrite();

private:
    QString run(const QStringList& args);

    std::unique_ptr<QTemporaryDir> m_stage;
    QString m_program;
};

// A folder of our own that the user can traverse, holding at28privcheck where
// the user can run it. The system's temporary folder first; /tmp when that
// one is private.
void TestPrivileges::initTestCase()
{
    QStringList tried;
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        auto stage = std::make_unique<QTemporaryDir>(base + "/at28priv-XXXXXX");
        if (!stage->isValid() || !setMode(stage->path(), 0755))
            continue;
        QString program = builtPrivcheck();
        if (geteuid() == 0) {
            program = stage->filePath(kProgram);
            QVERIFY2(QFile::copy(builtPrivcheck(), program), qPrintable(builtPrivcheck()));
            QVERIFY(setMode(program, 0755));
        }
        if (runUnprivileged("test", {"-x", program}, stage->path()) == 0) {
            m_stage = std::move(stage);
            m_program = program;
            return;
        }
        tried << base;
    }
    QSKIP(qPrintable("no folder the user \"" + kUnprivilegedUser + "\" can reach to run " + kProgram
                     + " from (tried " + tried.join(", ") + ")"));
}

QString TestPrivileges::run(const QStringList& args)
{
    QString out;
    runUnprivileged(m_program, args, m_stage->path(), &out);
    return out;
}

void TestPrivileges::deviceTheUserMayNotOpen()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString device = QFile::symLinkTarget(board.linkPath());
    QVERIFY(!device.isEmpty());
    QVERIFY(setMode(device, 0));
    // The board's own link lies in a folder only we may enter: the user gets
    // one beside the program, so what stops them is the device itself.
    const QString link = m_stage->filePath("ttyAT28");
    QVERIFY(QFile::link(device, link));
    const QString out = run({"read", link});
    QVERIFY2(out.contains("Programador..... NO EXISTE CONECCION\r\n"), qPrintable(out));
    const QString denied = QStringLiteral("Permiso denegado");
    QVERIFY2(out.contains("... No se puede abrir el puerto " + link + " : " + denied + "\r\n"), qPrintable(out));
    QVERIFY2(out.contains("... Coneccion Erronea!!!\r\n"), qPrintable(out));
    QVERIFY2(out.contains("BOX Error de Comunicacion con el dispositivo "), qPrintable(out));
    QVERIFY(!out.contains("Leyendo"));
}

void TestPrivileges::saveIntoAFolderTheUserMayNotWrite()
{
    QDir stage(m_stage->path());
    QVERIFY(stage.mkdir("readonly"));
    const QString folder = stage.filePath("readonly");
    const QString path = folder + "/read.hex";
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(":10000000000102030405060708090A0B0C0D0E0F78\r\n");
    old.close();
    QVERIFY(setMode(path, 0444));
    QVERIFY(setMode(folder, 0555));

    const QString out = run({"save", path});
    QVERIFY(setMode(folder, 0755));
    QVERIFY2(out.contains("... Error al querer Guardar el Archivo\r\n"), qPrintable(out));
    QVERIFY2(out.contains("BOX at28privcheck | Error desconocido al guardar el Archivo"), qPrintable(out));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray(":10000000000102030405060708090A0B0C0D0E0F78\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"read.hex"});
}

QTEST_MAIN(TestPrivileges)
#include "tst_privileges.moc"
