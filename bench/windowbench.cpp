// Start-up, peak memory, "&Limpiar" and loading a file: what the user waits
// for without the chip.

#include "benchmarks.h"
#include "benchsupport.h"

#include "editorgrids.h"
#include "flexgrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace at28bench {

namespace {

constexpr int kChildTimeoutMs = 20000;

struct Start {
    double ms = 0;
    long peakKb = 0;
};

// A whole process from its start until its first frame is painted, so the
// loading of Qt and its plugins counts too.
Start startChild(const QStringList& args)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(QStringList{QStringLiteral("window")} + args);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start();
    QByteArray out;
    while (!out.contains('\n')) {
        if (!child.waitForReadyRead(kChildTimeoutMs))
            fail(QStringLiteral("the window process did not get ready: ") + args.join(' '));
        out += child.readAllStandardOutput();
    }
    Start s{msSince(timer), 0};
    if (!child.waitForFinished(kChildTimeoutMs) || child.exitCode() != 0)
        fail(QStringLiteral("the window process did not end well: ") + args.join(' '));
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!line.startsWith("ready peak_kb="))
        fail(QStringLiteral("the window process said: ") + QString::fromLocal8Bit(line));
    s.peakKb = line.mid(int(qstrlen("ready peak_kb="))).toLong();
    return s;
}

QByteArray hexCell(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

void expectCell(const at28::MainWindow& w, int address, const QByteArray& hex, const char* after)
{
    const QByteArray cell = w.editor().fghex()->TextMatrix(address / 16, address % 16);
    if (cell != hex)
        fail(QStringLiteral("after %1 the hex cell at %2 holds '%3', not '%4'")
                 .arg(QLatin1String(after), QString::number(address, 16), QString::fromLatin1(cell),
                      QString::fromLatin1(hex)));
}

double fullRepaint(BenchWindow& bw)
{
    QElapsedTimer timer;
    timer.start();
    bw.window().repaint();
    return msSince(timer);
}

double limpiar(BenchWindow& bw)
{
    const int seen = bw.hexPaints().paints();
    QElapsedTimer timer;
    timer.start();
    bw.window().opcionlimpiar_Click();
    if (!bw.hexPaints().waitForPaintAfter(seen))
        fail(QStringLiteral("no frame after \"&Limpiar\""));
    const double ms = msSince(timer);
    expectCell(bw.window(), 0, "FF", "\"&Limpiar\"");
    expectCell(bw.window(), at28::kChipSize - 1, "FF", "\"&Limpiar\"");
    return ms;
}

}  // namespace

void startup(int runs)
{
    SimBoard board;
    std::vector<double> program, empty, programKb, emptyKb;
    // Alternated, so that whatever else the machine does falls on both.
    for (int round = -1; round < runs; ++round) {
        const Start p = startChild({QStringLiteral("--port"), board.linkPath()});
        const Start e = startChild({QStringLiteral("--empty")});
        if (round < 0)
            continue;
        program.push_back(p.ms);
        empty.push_back(e.ms);
        programKb.push_back(double(p.peakKb));
        emptyKb.push_back(double(e.peakKb));
    }
    print({QStringLiteral("startup"), median(program), median(empty), QStringLiteral("ms"), runs});
    print({QStringLiteral("memory"), median(programKb) / 1024, median(emptyKb) / 1024, QStringLiteral("MiB"), runs});
}

void editor(int runs)
{
    SimBoard board;
    BenchWindow bw(board.linkPath());
    QTemporaryDir dir;
    const QByteArray chip = patternChip();
    const QString file = writeFile(dir, QStringLiteral("chip.hex"), intelHexFile(chip));
    std::vector<double> frames, loads, clears;
    for (int round = -1; round < runs; ++round) {
        const double frame = fullRepaint(bw);
        const double load = bw.load(file);
        expectCell(bw.window(), 0, hexCell(std::uint8_t(chip[0])), "the load");
        expectCell(bw.window(), at28::kChipSize - 1, hexCell(std::uint8_t(chip[at28::kChipSize - 1])), "the load");
        const double clear = limpiar(bw);
        if (round < 0)
            continue;
        frames.push_back(frame);
        loads.push_back(load);
        clears.push_back(clear);
    }
    print({QStringLiteral("limpiar"), median(clears), median(frames), QStringLiteral("ms"), runs});
    print({QStringLiteral("load"), median(loads), median(frames), QStringLiteral("ms"), runs});
}

}  // namespace at28bench
