#include "common/simboard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kStopTimeoutMs = 3000;
// Only a board that has stopped working takes this long to stop or to reply.
constexpr int kHangGuardMs = 10000;
constexpr unsigned long kLookAgainUs = 200;

// A descriptor on the device behind `link` to look through: a new one, or,
// while a port of this process holds the device (a serial port opens it
// exclusively, and then only root may open it again), that port's own, which
// FIONREAD leaves as it is. -1 if there is neither.
int lookingDescriptor(const QString& link, bool& borrowed) {
    borrowed = false;
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 || errno != EBUSY)
        return fd;
    const QString device = QFileInfo(link).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(entry)) == device) {
            borrowed = true;
            return entry.toInt();
        }
    }
    return -1;
}

}  // namespace

SimBoard::SimBoard(QStringList extraArgs) : m_args(std::move(extraArgs)) {}

SimBoard::~SimBoard() { stop(); }

QString SimBoard::executable() { return simprocess::executable(QStringLiteral("at28sim")); }

QString SimBoard::linkPath() const { return m_dir.filePath(QStringLiteral("ttyAT28")); }

QString SimBoard::chipPath() const { return m_dir.filePath(QStringLiteral("chip.bin")); }

bool SimBoard::start() {
    stop();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    m_process.setProgram(executable());
    m_process.setChildProcessModifier(simprocess::asOwnMachine);
    const auto started = simprocess::startLinked(m_process, linkPath(), m_chipFile ? chipPath() : QString(), m_args, m_error);
    if (started != simprocess::Start::NotUp)
        return started == simprocess::Start::Up;
    stop();
    m_error = QStringLiteral("at28sim did not come up: ") + QString::fromLocal8Bit(errorOutput());
    return false;
}

void SimBoard::stop() {
    // A paused board would take SIGTERM only once it runs again.
    resume();
    simprocess::end(m_process, kStopTimeoutMs);
    errorOutput();
}

bool SimBoard::restart(QStringList extraArgs) {
    stop();
    m_args = std::move(extraArgs);
    return start();
}

bool SimBoard::isRunning() const { return m_process.state() == QProcess::Running; }

bool SimBoard::waitForExit(int ms) {
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
}

bool SimBoard::pause() {
    if (!isRunning() || ::kill(pid_t(processId()), SIGSTOP) != 0)
        return false;
    return simprocess::waitForState(processId(), 'T', kHangGuardMs);
}

bool SimBoard::resume() { return isRunning() && ::kill(pid_t(processId()), SIGCONT) == 0; }

bool SimBoard::waitForWaiting(int count) const {
    bool borrowed = false;
    const int fd = lookingDescriptor(linkPath(), borrowed);
    if (fd < 0)
        return false;
    bool there = false;
    const QDeadlineTimer deadline(kHangGuardMs);
    while (!there && !deadline.hasExpired()) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0)
            break;
        there = waiting >= count;
        if (!there)
            QThread::usleep(kLookAgainUs);
    }
    if (!borrowed)
        ::close(fd);
    return there;
}

QByteArray SimBoard::chip() const {
    QFile file(chipPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void SimBoard::setChip(const QByteArray& bytes) {
    QFile file(chipPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray SimBoard::errorOutput() {
    // A board never started has no output to read (and QProcess says so).
    if (m_process.isOpen())
        m_stderr += m_process.readAllStandardError();
    return m_stderr;
}
