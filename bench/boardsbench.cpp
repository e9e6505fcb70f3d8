// Several boards at once through the command line: at28prog write (program,
// then verify) of 8 KB on four boards at 9600 baud against the same on one.
// Each board has its own worker thread and port, so four should take about
// the time of one.

#include "benchmarks.h"
#include "benchsupport.h"

#include "image/memoryimage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <memory>
#include <vector>

namespace at28bench {
namespace {

constexpr int kBoardsAtOnce = 4;
constexpr int kWriteTimeoutMs = 10 * 60 * 1000;

// Seconds of one at28prog write over `boards`, run as a script would run it
// (no display); a write that does not end with every board confirmed fails
// the run.
double timedWrite(const QString& file, const std::vector<std::unique_ptr<BenchBoard>>& boards)
{
    // The classic protocol's pace is what four boards on one host may slow.
    QStringList arguments{QStringLiteral("write"), file, QStringLiteral("--quiet"), QStringLiteral("--classic")};
    for (const auto& board : boards)
        arguments << QStringLiteral("--port") << board->linkPath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QDir(binFolder()).filePath(QStringLiteral("at28prog")), arguments);
    if (!process.waitForFinished(kWriteTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        fail(QStringLiteral("at28prog write did not end"));
    const double seconds = msSince(clock) / 1000.0;
    if (process.exitCode() != 0)
        fail(QStringLiteral("at28prog write ended with %1: %2")
                 .arg(process.exitCode())
                 .arg(QString::fromLocal8Bit(process.readAllStandardError())));
    return seconds;
}

std::vector<std::unique_ptr<BenchBoard>> boardsAt9600(int count)
{
    std::vector<std::unique_ptr<BenchBoard>> boards;
    for (int i = 0; i < count; ++i)
        boards.push_back(std::make_unique<BenchBoard>(QStringList{QStringLiteral("--baud"), QStringLiteral("9600")}));
    return boards;
}

}  // namespace

void boards9600(int runs)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("chip.hex"), intelHexFile(patternChip()));
    const auto one = boardsAt9600(1);
    const auto four = boardsAt9600(kBoardsAtOnce);
    std::vector<double> alone, together;
    for (int run = 0; run < runs; ++run) {
        alone.push_back(timedWrite(file, one));
        together.push_back(timedWrite(file, four));
    }
    print({QStringLiteral("boards9600"), median(together), median(alone), QStringLiteral("s"), runs});
}

}  // namespace at28bench
