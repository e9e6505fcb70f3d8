#include "avrsim.h"

#include "common/simboard.h"

#include <QDir>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kStopTimeoutMs = 5000;
// Only a simulator that has stopped working takes this long to start.
constexpr int kStartGuardMs = 10000;

}  // namespace

AvrSim::AvrSim(const QString& folder) : m_folder(folder) {}

AvrSim::~AvrSim() { stop(); }

QString AvrSim::executable() { return simprocess::executable(QStringLiteral("at28sim-avr")); }

QString AvrSim::linkPath() const { return QDir(m_folder).filePath(QStringLiteral("ttyAVR")); }

QString AvrSim::chipPath() const { return QDir(m_folder).filePath(QStringLiteral("chip.bin")); }

bool AvrSim::start(const QStringList& extraArgs) {
    stop();
    m_error.clear();
    m_output.clear();
    m_process.setProgram(executable());
    // A test that dies (a time-out aborts it) takes its simulator along.
    m_process.setChildProcessModifier(simprocess::asOwnMachine);
    const auto started = simprocess::startLinked(m_process, linkPath(), chipPath(), extraArgs, m_error);
    // At a real board's pace the simulator sleeps whenever it is ahead of the
    // clock: seen asleep, it has caught up with its own start-up (loading,
    // the firmware's boot) and keeps the host's reply wait from the first
    // byte on, however slowly a busy machine let it start.
    if (started == simprocess::Start::Up && !simprocess::waitForState(m_process.processId(), 'S', kStartGuardMs)) {
        m_error = QStringLiteral("at28sim-avr never caught up with the clock");
        return false;
    }
    if (started != simprocess::Start::NotUp)
        return started == simprocess::Start::Up;
    stop();
    // stop() reads nothing from a simulator that had already ended.
    m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput() + m_process.readAllStandardError());
    m_error = QStringLiteral("at28sim-avr did not come up: ") + m_output;
    return false;
}

AvrSim::Report AvrSim::stop() {
    Report report;
    if (m_process.state() == QProcess::NotRunning)
        return report;
    simprocess::end(m_process, kStopTimeoutMs);
    const QString out = QString::fromLocal8Bit(m_process.readAllStandardOutput());
    m_output = out + QString::fromLocal8Bit(m_process.readAllStandardError());
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0 && !report.contains(line.left(colon)))
            report.insert(line.left(colon), line.mid(colon + 2));
    }
    return report;
}
