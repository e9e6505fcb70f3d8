#include "avrsim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kPollStepMs = 2;

}  // namespace

AvrSim::AvrSim(const QString& folder) : m_folder(folder) {}

AvrSim::~AvrSim() { stop(); }

QString AvrSim::executable() {
    QString dir = qEnvironmentVariable("AT28_BIN_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(AT28_BIN_DIR);
    return QDir(dir).filePath(QStringLiteral("at28sim-avr"));
}

QString AvrSim::linkPath() const { return QDir(m_folder).filePath(QStringLiteral("ttyAVR")); }

QString AvrSim::chipPath() const { return QDir(m_folder).filePath(QStringLiteral("chip.bin")); }

bool AvrSim::start(const QStringList& extraArgs) {
    stop();
    m_error.clear();
    m_output.clear();
    // A link left by a simulator that was killed would look ready at once.
    QFile::remove(linkPath());
    m_process.setProgram(executable());
    // A test that dies (a time-out aborts it) takes its simulator along.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setArguments(QStringList{"--link", linkPath(), "--chip", chipPath()} + extraArgs);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = executable() + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!QFileInfo::exists(linkPath())) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            stop();
            m_error = QStringLiteral("at28sim-avr did not come up: ") + m_output;
            return false;
        }
        QThread::msleep(kPollStepMs);
    }
    return true;
}

AvrSim::Report AvrSim::stop() {
    Report report;
    if (m_process.state() == QProcess::NotRunning)
        return report;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
    const QString out = QString::fromLocal8Bit(m_process.readAllStandardOutput());
    m_output = out + QString::fromLocal8Bit(m_process.readAllStandardError());
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0 && !report.contains(line.left(colon)))
            report.insert(line.left(colon), line.mid(colon + 2));
    }
    return report;
}
