// The erase through the real window on at28sim, beside what it stands for:
// a program of 8 KB followed by a full read, on the same board in the same run.

#include "benchmarks.h"
#include "benchsupport.h"

#include "image/memoryimage.h"

#include <QTemporaryDir>

namespace at28bench {

namespace {

// Seconds of one window command; fails unless its log holds `line`.
double timedCommand(BenchWindow& bw, void (at28::MainWindow::*click)(), const QString& line)
{
    const int before = bw.logLines();
    QElapsedTimer timer;
    timer.start();
    (bw.window().*click)();
    const double seconds = msSince(timer) / 1000;
    bw.settle();
    const QStringList added = bw.logSince(before);
    if (!bw.dialogs().messages.isEmpty() || added.filter(line).isEmpty())
        fail(QStringLiteral("the command did not say \"%1\": %2 %3")
                 .arg(line, added.join(QLatin1Char('|')), bw.dialogs().messages.join(' ')));
    return seconds;
}

}  // namespace

void erase(int runs)
{
    BenchBoard board;
    BenchWindow bw(board.linkPath());
    QTemporaryDir dir;
    const QByteArray pattern = patternChip();
    bw.load(writeFile(dir, QStringLiteral("chip.hex"), intelHexFile(pattern)));
    std::vector<double> erased, programmedAndRead;
    for (int round = -1; round < runs; ++round) {
        const double p = timedCommand(bw, &at28::MainWindow::grabar_Click, QStringLiteral("... Grabacion Exitosa!!!"));
        const double r = timedCommand(bw, &at28::MainWindow::leer_Click, QStringLiteral("... Lectura Concluida!!!"));
        for (int a = 0; a < kChipSize; a += 1021)
            if (bw.readImageByte(a) != std::uint8_t(pattern[a]))
                fail(QStringLiteral("the read differs from the chip at %1").arg(a));
        const double e = timedCommand(bw, &at28::MainWindow::borrar_Click, QStringLiteral("... Borrado correcto"));
        for (int a = 0; a < kChipSize; ++a)
            if (bw.readImageByte(a) != 0xFF)
                fail(QStringLiteral("the erase left %1 unerased").arg(a));
        if (round < 0)
            continue;
        erased.push_back(e);
        programmedAndRead.push_back(p + r);
    }
    print({QStringLiteral("erase"), median(erased), median(programmedAndRead), QStringLiteral("s"), runs});
}

}  // namespace at28bench
