#include "simboard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 3000;
constexpr int kPollStepMs = 2;

}  // namespace

SimBoard::SimBoard(QStringList extraArgs) : m_args(std::move(extraArgs)) {}

SimBoard::~SimBoard() { stop(); }

QString SimBoard::executable() {
    QString dir = qEnvironmentVariable("AT28_BIN_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(AT28_BIN_DIR);
    return QDir(dir).filePath(QStringLiteral("at28sim"));
}

QString SimBoard::linkPath() const { return m_dir.filePath(QStringLiteral("ttyAT28")); }

QString SimBoard::chipPath() const { return m_dir.filePath(QStringLiteral("chip.bin")); }

bool SimBoard::start() {
    stop();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    // A link left by a board that was killed would look ready at once.
    QFile::remove(linkPath());
    m_process.setProgram(executable());
    m_process.setArguments(QStringList{"--link", linkPath(), "--chip", chipPath()} + m_args);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = executable() + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!QFileInfo::exists(linkPath())) {
        // Waiting on the process (not sleeping) is what notices it has ended.
        if (m_process.waitForFinished(kPollStepMs) || deadline.hasExpired()) {
            stop();
            m_error = QStringLiteral("at28sim did not come up: ") + QString::fromLocal8Bit(errorOutput());
            return false;
        }
    }
    return true;
}

void SimBoard::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(kStopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kStopTimeoutMs);
        }
    }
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
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}
