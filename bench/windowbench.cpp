// Start-up, peak memory, "&Limpiar" and loading a file: what the user waits
// for without the chip.

#include "benchmarks.h"
#include "benchsupport.h"

#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <iterator>

namespace at28bench {

namespace {

// Each single wait gets this whole limit, so a child that keeps sending output without a newline
// can take longer in total.
constexpr int kChildTimeoutMs = 20000;

// The moments a window process marks, in order; each phase runs from the
// moment before it (the first from the start of the process).
const char* const kPhases[] = {"main", "app", "window", "shown", "painted"};
// Follows the table, so a phase added there widens Start::phaseMs, the parsing and the printed
// details together.
constexpr int kPhaseCount = int(std::size(kPhases));

// One child's figures: `ms` is the parent's own clock up to the ready line, while the other two
// come from what the child reports in it.
struct Start {
    double ms = 0;
    long peakKb = 0;
    // Indexed as kPhases.
    double phaseMs[kPhaseCount] = {};
};

// Splits "main:T,app:T,..." and turns nanosecond stamps into the time since the mark before. With
// `spawned` at 1000000000, main:1012500000 gives 12.5 ms and app:1020000000 then gives 7.5 ms. The
// child must stamp with the same clock as `spawned`. A missing or misplaced name ends the bench;
// marks beyond the last phase are ignored.
void readMarks(const QByteArray& text, qint64 spawned, Start& s)
{
    qint64 before = spawned;
    const QList<QByteArray> marks = text.split(',');
    for (int i = 0; i < kPhaseCount; ++i) {
        const QByteArray expected = QByteArray(kPhases[i]) + ':';
        if (i >= marks.size() || !marks[i].startsWith(expected))
            fail(QStringLiteral("the window process marked: ") + QString::fromLatin1(text));
        const qint64 at = marks[i].mid(expected.size()).toLongLong();
        s.phaseMs[i] = double(at - before) / 1e6;
        before = at;
    }
}

// A whole process from its start until its first frame is painted, so the
// loading of Qt and its plugins counts too.
Start startChild(const QStringList& args)
{
    QProcess child;
    // The child is this same executable, sent to its window mode by the first argument.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(QStringList{QStringLiteral("window")} + args);
    // Errors pass straight through to the terminal, leaving standard output for the ready line
    // alone.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken before start(), so the first phase includes creating the process.
    const qint64 spawned = Marks::now();
    QElapsedTimer timer;
    timer.start();
    child.start();
    QByteArray out;
    // The line may arrive in pieces, so reading goes on until its newline.
    while (!out.contains('\n')) {
        if (!child.waitForReadyRead(kChildTimeoutMs))
            fail(QStringLiteral("the window process did not get ready: ") + args.join(' '));
        out += child.readAllStandardOutput();
    }
    // The clock is read before waiting for the exit, so shutting down is not counted.
    Start s{msSince(timer), 0};
    if (!child.waitForFinished(kChildTimeoutMs) || child.exitCode() != 0)
        fail(QStringLiteral("the window process did not end well: ") + args.join(' '));
    const QList<QByteArray> words = out.left(out.indexOf('\n')).split(' ');
    if (words.size() != 3 || words[0] != "ready" || !words[1].startsWith("peak_kb=") || !words[2].startsWith("marks="))
        fail(QStringLiteral("the window process said: ") + QString::fromLocal8Bit(out));
    // 8 and 6 are the lengths of "peak_kb=" and "marks=", checked just above.
    s.peakKb = words[1].mid(8).toLong();
    readMarks(words[2].mid(6), spawned, s);
    return s;
}

// Two upper-case digits, as the grid shows them: 10 gives "0A". Callers cast to std::uint8_t
// first, since a negative char would not come out as two digits.
QByteArray hexCell(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

// The grid has 16 bytes a row: address 35 is row 2, column 3.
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
    // repaint() paints before it returns, unlike update(), so the timer covers the whole frame.
    bw.window().repaint();
    return msSince(timer);
}

double limpiar(BenchWindow& bw)
{
    // Counted before the click, so a frame painted inside the handler is not missed.
    const int seen = bw.hexPaints().paints();
    QElapsedTimer timer;
    timer.start();
    bw.window().opcionlimpiar_Click();
    if (!bw.hexPaints().waitForPaintAfter(seen))
        fail(QStringLiteral("no frame after \"&Limpiar\""));
    // Stopped before the cell checks, which are not part of the wait.
    const double ms = msSince(timer);
    expectCell(bw.window(), 0, "FF", "\"&Limpiar\"");
    expectCell(bw.window(), kChipSize - 1, "FF", "\"&Limpiar\"");
    return ms;
}

}  // namespace

// With `runs` at 3 this starts twelve processes and keeps nine, as round -1 only warms up. The
// label window appears in the detail lines alone.
void startup(int runs)
{
    BenchBoard board;
    std::vector<Start> program, empty, label;
    // Alternated, so that whatever else the machine does falls on all.
    for (int round = -1; round < runs; ++round) {
        const Start p = startChild({QStringLiteral("--port"), board.linkPath()});
        const Start e = startChild({QStringLiteral("--empty")});
        const Start l = startChild({QStringLiteral("--label")});
        if (round < 0)
            continue;
        program.push_back(p);
        empty.push_back(e);
        label.push_back(l);
    }
    // Each field gets its own median, so the phases need not add up to the total.
    const auto medianOf = [](const std::vector<Start>& starts, auto field) {
        std::vector<double> values;
        for (const Start& s : starts)
            values.push_back(field(s));
        return median(values);
    };
    const auto ms = [](const Start& s) { return s.ms; };
    const auto mib = [](const Start& s) { return double(s.peakKb) / 1024; };
    print({QStringLiteral("startup"), medianOf(program, ms), medianOf(empty, ms), QStringLiteral("ms"), runs});
    print({QStringLiteral("memory"), medianOf(program, mib), medianOf(empty, mib), QStringLiteral("MiB"), runs});
    for (int i = 0; i < kPhaseCount; ++i) {
        const auto phase = [i](const Start& s) { return s.phaseMs[i]; };
        std::printf("detail=startup phase=%s program=%.2f empty=%.2f label=%.2f unit=ms\n", kPhases[i],
                    medianOf(program, phase), medianOf(empty, phase), medianOf(label, phase));
    }
    std::printf("detail=startup phase=total program=%.2f empty=%.2f label=%.2f unit=ms\n", medianOf(program, ms),
                medianOf(empty, ms), medianOf(label, ms));
    std::fflush(stdout);
}

// Every round ends cleared, so the next load fills an emptied grid again. The repaint is the
// yardstick printed beside both figures.
void editor(int runs)
{
    // Declared before the window, so it is destroyed after it and the link outlives its user.
    BenchBoard board;
    BenchWindow bw(board.linkPath());
    QTemporaryDir dir;
    const QByteArray chip = patternChip();
    const QString file = writeFile(dir, QStringLiteral("chip.hex"), intelHexFile(chip));
    std::vector<double> frames, loads, clears;
    for (int round = -1; round < runs; ++round) {
        const double frame = fullRepaint(bw);
        const double load = bw.load(file);
        expectCell(bw.window(), 0, hexCell(std::uint8_t(chip[0])), "the load");
        expectCell(bw.window(), kChipSize - 1, hexCell(std::uint8_t(chip[kChipSize - 1])), "the load");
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
