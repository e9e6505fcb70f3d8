// at28fastbench: the fast link's figures on the board as built (at28sim-avr,
// its firmware on simavr at a real board's pace). For each of read, verify,
// program and erase of the whole chip it starts a fresh simulator, finds the
// board out, enters fast mode, times the operation on the host's clock and
// takes the board's own time at the fast rate from the simulator's report
// (which includes entering and leaving fast mode, a few milliseconds).
// Prints one line per figure: fast|name|wall seconds|board seconds|baud, the
// medians of its runs; "at28fastbench RUNS NAME" takes only the figures
// whose name holds NAME. The chips other than the AT28C64B are programmed
// whole too, the board told the chip by its frame ("program AT28C16"); the
// AT28C256, the largest, is read whole at both rates as well. The flash
// chips run twice: through the commands' own flash flow at 1000000 baud
// (the ID checked, the chip's blank check, the pages; a read; the chip
// erase and its read-back), and through the link alone ("flash ..."): the
// pages of a whole-chip image onto an erased chip, the chip read, and the
// chip erase followed by the read that shows it erased.

#include "link/commandframe.h"
#include "link/fastflash.h"
#include "link/fastlink.h"
#include "link/flashops.h"
#include "link/serialportline.h"
#include "common/simboard.h"
#include "chip/chips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace at28;

constexpr int kStopTimeoutMs = 5000;

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "at28fastbench: %s\n", qPrintable(why));
    std::exit(1);
}

QByteArray chipPattern(int size);

QByteArray chipPattern()
{
    return chipPattern(int(chip::defaultChip().bytes));
}

QByteArray chipPattern(int size)
{
    QByteArray chip(size, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 37 + (a >> 8) * 11 + 5) & 0xFF);
    return chip;
}

struct Sample {
    double wall = 0;
    double board = 0;
};

// `classic` is the same line's classic link, which a command's session holds.
using Operation = std::function<bool(FastLink&, SerialLink& classic, const QByteArray& chip)>;

// What a command tells its host, dropped: the bench times the work.
class QuietHost : public CommandHost {
public:
    void setStatus(const QString&) override {}
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
    void appendLog(const QString&) override {}
    QString timeOfDay() const override { return {}; }
    void avisoerror() override {}
    void keepAlive() override {}
};

// A flash command over the board's flash operations, as ChipCommands runs it.
using FlashCommand = std::function<commands::Result(commands::Session&, FlashAccess&)>;

Operation flashOperation(const chip::Chip& part, const FlashCommand& command)
{
    return [&part, command](FastLink& fast, SerialLink& classic, const QByteArray&) {
        QuietHost host;
        commands::Session session(classic, host, part);
        FastFlash flash(fast, part);
        return command(session, flash).outcome == CommandOutcome::Completed;
    };
}

// One run on a fresh simulator whose chip starts as `start`.
Sample runOnce(const QString& folder, const QByteArray& start, int baud, const Operation& operation,
               const chip::Chip& part, const QByteArray& expected)
{
    const QString link = folder + "/tty";
    const QString chipFile = folder + "/chip.bin";
    QFile file(chipFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(start) != start.size())
        fail("cannot write " + chipFile);
    file.close();
    QProcess sim;
    sim.setProgram(simprocess::executable(QStringLiteral("at28sim-avr")));
    QString error;
    const QStringList partArgs{QStringLiteral("--part"), QString::fromLatin1(part.name.data(), int(part.name.size()))};
    if (simprocess::startLinked(sim, link, chipFile, partArgs, error) != simprocess::Start::Up)
        fail("at28sim-avr did not come up: " + error + sim.readAllStandardError());
    SerialPortLine line(link);
    QString reason;
    if (!line.open(&reason))
        fail(reason);
    FastLink fast(line);
    SerialLink classic(line);
    fast.setChipBytes(int(part.bytes));
    if (!fast.detect().ours || fast.enterFast(baud) != FastLink::Entered::Fast)
        fail("the board did not enter fast mode");
    if (&part != &chip::defaultChip() && fast.chooseChip(part.code) != FastLink::Chosen::Ok)
        fail("the board did not take the chip");
    QElapsedTimer wall;
    wall.start();
    if (!operation(fast, classic, chipPattern(int(part.bytes))))
        fail("the operation failed");
    Sample sample;
    sample.wall = wall.nsecsElapsed() / 1e9;
    fast.leaveFast();
    line.close();
    simprocess::end(sim, kStopTimeoutMs);
    for (const QString& row : QString::fromLocal8Bit(sim.readAllStandardOutput()).split('\n')) {
        if (row.startsWith(QStringLiteral("fast_s: ")))
            sample.board = row.mid(8).toDouble();
        if (row.startsWith(QStringLiteral("violations: ")) && row != QStringLiteral("violations: 0"))
            fail("the chip model counted " + row);
    }
    // A figure is worth nothing if the chip does not hold what was sent,
    // whatever the board answered: the chip file is the chip.
    if (!expected.isEmpty()) {
        QFile after(chipFile);
        if (!after.open(QIODevice::ReadOnly) || after.readAll() != expected)
            fail("the chip does not hold what was programmed");
    }
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The figures to take: all, or those whose name holds the second argument.
QString g_only;

void figure(const char* name, int runs, const QByteArray& start, int baud, const Operation& operation,
            const chip::Chip& part = chip::defaultChip())
{
    if (!QString::fromLatin1(name).contains(g_only))
        return;
    // Every program figure sends the chip's pattern (chipPattern).
    const bool programs = QString::fromLatin1(name).contains(QStringLiteral("program"));
    QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary folder");
    std::vector<double> wall, board;
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(dir.path(), start, baud, operation, part, programs ? chipPattern(int(part.bytes)) : QByteArray());
        wall.push_back(s.wall);
        board.push_back(s.board);
    }
    std::printf("fast|%s|%.3f|%.3f|%d\n", name, median(wall), median(board), baud);
    std::fflush(stdout);
}

std::vector<int> wholeChipCells(const chip::Chip& part)
{
    const QByteArray bytes = chipPattern(int(part.bytes));
    std::vector<int> cells(part.bytes);
    for (std::size_t a = 0; a < cells.size(); ++a)
        cells[a] = std::uint8_t(bytes.at(int(a)));
    return cells;
}

std::vector<FastPage> pagesOf(const QByteArray& image)
{
    std::vector<FastPage> pages;
    for (int page = 0; page * 64 < image.size(); ++page)
        pages.push_back({page, image.mid(page * 64, 64), true});  // onto an erased chip
    return pages;
}

void flashFigures(int runs)
{
    const chip::Chip& small = *chip::find("SST39SF010A");
    const chip::Chip& large = *chip::find("SST39SF040");
    const QByteArray smallErased(int(small.bytes), char(0xFF));
    const std::vector<int> smallFile = wholeChipCells(small);
    const std::vector<int> largeFile = wholeChipCells(large);
    const commands::FlashOptions options;
    figure("program SST39SF010A", runs, smallErased, 1000000,
           flashOperation(small, [&](commands::Session& s, FlashAccess& f) {
               return commands::flashGrabacion(s, f, smallFile, options);
           }),
           small);
    figure("read SST39SF010A", runs, chipPattern(int(small.bytes)), 1000000,
           flashOperation(small, [&](commands::Session& s, FlashAccess& f) {
               QByteArray out;
               return commands::flashLectura(s, f, options, out);
           }),
           small);
    figure("erase SST39SF010A", runs, chipPattern(int(small.bytes)), 1000000,
           flashOperation(small, [&](commands::Session& s, FlashAccess& f) {
               QByteArray out;
               commands::NotBlank left;
               QString verdict;
               const commands::Result erased = commands::flashBorrado(s, f, options, out, left, verdict);
               return left.count == 0 ? erased : commands::Result::interrupted(left.first);
           }),
           small);
    figure("program SST39SF040", runs, QByteArray(int(large.bytes), char(0xFF)), 1000000,
           flashOperation(large, [&](commands::Session& s, FlashAccess& f) {
               return commands::flashGrabacion(s, f, largeFile, options);
           }),
           large);
    const Operation program = [](FastLink& f, SerialLink&, const QByteArray& image) {
        return f.programPages(pagesOf(image)).ok();
    };
    const Operation read = [](FastLink& f, SerialLink&, const QByteArray&) {
        QByteArray chip;
        return f.readChip(chip).ok();
    };
    const Operation eraseAndRead = [](FastLink& f, SerialLink&, const QByteArray&) {
        QByteArray chip;
        return f.eraseChip().ok() && f.readChip(chip).ok() && chip.count(char(0xFF)) == chip.size();
    };
    for (const char* name : {"SST39SF010A", "SST39SF040"}) {
        const chip::Chip& part = *chip::find(name);
        const QByteArray erased(int(part.bytes), char(0xFF));
        const QByteArray full = chipPattern(int(part.bytes));
        const std::string suffix = std::string(" ") + name;
        figure(("flash program" + suffix).c_str(), runs, erased, 1000000, program, part);
        figure(("flash read" + suffix).c_str(), runs, full, 1000000, read, part);
        figure(("flash erase+read" + suffix).c_str(), runs, full, 1000000, eraseAndRead, part);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool isCount = false;
    const int asked = first.toInt(&isCount);
    if (argc > 3 || (argc > 1 && (!isCount || asked < 1))) {
        const bool help = first == QLatin1String("--help") || first == QLatin1String("-h");
        std::fprintf(help ? stdout : stderr,
                     "Usage: at28fastbench [RUNS [NAME]]\n"
                     "  RUNS  runs of each figure, their median printed (3)\n"
                     "  NAME  only the figures whose name holds NAME\n");
        return help ? 0 : 2;
    }
    const int runs = argc > 1 ? asked : 3;
    g_only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QByteArray erased(8192, char(0xFF));
    const QByteArray programmed = chipPattern();
    const Operation read = [](FastLink& f, SerialLink&, const QByteArray&) {
        QByteArray chip;
        return f.readChip(chip).ok();
    };
    // A verify reads fast and compares on the host, so every differing
    // address can still be named.
    const Operation verify = [](FastLink& f, SerialLink&, const QByteArray& expected) {
        QByteArray chip;
        if (!f.readChip(chip).ok())
            return false;
        int differences = 0;
        for (int a = 0; a < chip.size(); ++a)
            differences += chip[a] != expected[a];
        return differences == 0;
    };
    const Operation program = [](FastLink& f, SerialLink&, const QByteArray& image) {
        return f.programChip(image).ok();
    };
    const Operation erase = [](FastLink& f, SerialLink&, const QByteArray&) { return f.eraseChip().ok(); };
    for (int baud : {500000, 1000000})
        figure("read", runs, programmed, baud, read);
    figure("verify", runs, programmed, 500000, verify);
    figure("program", runs, erased, 500000, program);
    figure("erase", runs, programmed, 500000, erase);
    for (const char* name : {"AT28C16", "AT28C64"}) {
        const chip::Chip& part = *chip::find(name);
        const std::string row = std::string("program ") + name;
        figure(row.c_str(), runs, QByteArray(int(part.bytes), char(0xFF)), 500000, program, part);
    }
    const chip::Chip& large = *chip::find("AT28C256");
    figure("program AT28C256", runs, QByteArray(int(large.bytes), char(0xFF)), 1000000, program, large);
    for (int baud : {500000, 1000000})
        figure("read AT28C256", runs, chipPattern(int(large.bytes)), baud, read, large);
    flashFigures(runs);
    return 0;
}
