#pragma once
// The simulated board for tests: runs the built at28sim on a pseudo-terminal
// with its link and chip file in a private temporary folder.
//
//     SimBoard board;                        // or SimBoard board({"--fault", "silent"});
//     board.setChip(bytes);                  // optional, before start: 8192 bytes
//     QVERIFY2(board.start(), qPrintable(board.errorString()));
//     SerialPortLine line(board.linkPath()); // the device to open
//     ...
//     QCOMPARE(board.chip().at(0x120), char(0x01));  // the chip as the board keeps it
//
// start() returns once the link is in place, so the device can be opened at
// once. The chip file is written by the board after every write block, before
// the reply to the block's last byte, so chip() is current as soon as that
// reply came in. restart() ends the board and starts it again with other
// options on the same chip file (a new pty: reopen the device). The destructor
// stops the board. at28sim is found in $AT28_BIN_DIR, else in the build's bin
// folder.
//
// To make a reply come after the host's wait has run out, pause() the board
// before the exchange; after resume(), waitForWaiting(1) says when the reply
// is on the line.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

class SimBoard {
public:
    explicit SimBoard(QStringList extraArgs = {});
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Starts at28sim; true once its link exists. On false, errorString() says why.
    bool start();
    // Ends the board (SIGTERM) and waits for it; the link goes away.
    void stop();
    // stop(), then start() with these options instead of the first ones.
    bool restart(QStringList extraArgs);
    bool isRunning() const;
    // For a board that ends by itself (a hang-up fault): true once it has.
    bool waitForExit(int ms = 5000);
    int exitCode() const { return m_process.exitCode(); }
    qint64 processId() const { return m_process.processId(); }

    // Holds the running board still (SIGSTOP) and returns once the system
    // has stopped it: whatever it would do next waits for resume(). This is
    // how a test makes a reply late whatever the machine's load.
    bool pause();
    bool resume();
    // Waits until `count` bytes from the board wait unread on the link,
    // looking through a descriptor of its own (or, while a port of this
    // process holds the device, through that port's) without taking any, so
    // the port need not be open. False if they do not come.
    bool waitForWaiting(int count) const;

    // The device path to open as a serial port (a symlink to the pty).
    QString linkPath() const;
    QString chipPath() const;
    // The chip as the board last wrote it (8192 bytes; empty before start).
    QByteArray chip() const;
    // The chip the next start() begins with; an empty array means erased.
    void setChip(const QByteArray& bytes);
    // From the next start() on, the board keeps its chip in memory only and
    // writes no file after each block (for benchmarks); chip() reads nothing.
    void withoutChipFile() { m_chipFile = false; }

    QString errorString() const { return m_error; }
    // at28sim's standard error output so far (diagnostics, the hang-up note).
    QByteArray errorOutput();

    static QString executable();

private:
    QTemporaryDir m_dir;
    QStringList m_args;
    QProcess m_process;
    QByteArray m_stderr;
    QString m_error;
    bool m_chipFile = true;
};

// How a fixture runs a simulator, kept in this header (not in the library) so
// the fixtures of the other boards can share it without linking the library.
namespace simprocess {

enum class Start { Up, NotStarted, NotUp };

// Run in the child before the simulator starts. A board is a machine of its
// own: in a session of its own the scheduler shares the processor between it
// and everything else (a build beside the tests), not among every one of
// their jobs, so it answers within the host's reply wait however busy the
// machine is. It ends with the test that started it.
inline void asOwnMachine() {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The built simulator `name` in $AT28_BIN_DIR, else in the build's bin folder.
inline QString executable(const QString& name) {
    QString dir = qEnvironmentVariable("AT28_BIN_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(AT28_BIN_DIR);
    return QDir(dir).filePath(name);
}

// Starts the simulator set up in `process` on `link` and `chip`, and waits
// until the link is in place. NotStarted sets `error`.
inline Start startLinked(QProcess& process, const QString& link, const QString& chip,
                         const QStringList& extraArgs, QString& error) {
    constexpr int kStartTimeoutMs = 30000;  // a hang, not a slow start on a loaded machine
    // A link left by a simulator that was killed would look ready at once.
    QFile::remove(link);
    QStringList args{"--link", link};
    if (!chip.isEmpty())
        args << "--chip" << chip;
    process.setArguments(args + extraArgs);
    process.start();
    if (!process.waitForStarted(kStartTimeoutMs)) {
        error = process.program() + QStringLiteral(": ") + process.errorString();
        return Start::NotStarted;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!QFileInfo::exists(link)) {
        // Waiting on the process (not sleeping) is what notices it has ended.
        if (process.waitForFinished(2) || deadline.hasExpired())
            return Start::NotUp;
    }
    return Start::Up;
}

// The state letter of /proc/PID/stat ("pid (name) S ..."), read after the
// name's closing bracket since the name may hold spaces and brackets itself;
// '?' when there is no such process.
inline char stateOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = file.readAll();
    const qsizetype bracket = line.lastIndexOf(')');
    return bracket >= 0 && bracket + 2 < line.size() ? line.at(bracket + 2) : '?';
}

// Waits until the process is seen in `state` ('S' asleep, 'T' stopped).
inline bool waitForState(qint64 pid, char state, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (stateOf(pid) != state) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(200);
    }
    return true;
}

// SIGTERM, and SIGKILL if that was not enough.
inline void end(QProcess& process, int timeoutMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}

}  // namespace simprocess
