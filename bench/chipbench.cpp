// The chip commands through the real window on at28sim, beside at28client
// doing the full read's exchanges on the same board.

#include "benchmarks.h"
#include "benchsupport.h"

#include "image/memoryimage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdint>

namespace at28bench {

namespace {

// At 9600 baud a full read spends about 22.4 s on the line, so this leaves more than five times
// that.
constexpr int kClientTimeoutMs = 120000;
constexpr int kExchanges = 10753;  // "c", then 512 blocks of 5 header and 16 data bytes
// Matched as part of a line, as the address follows it. The mismatch count depends on this text
// being the one the window logs.
const QString kMismatchLine = QStringLiteral("Error.. Direccion = ");

// checksum is the plain sum of the bytes modulo 2^32, the same sum checksum() makes of an expected
// image.
struct ClientRead {
    double seconds = 0;
    quint32 checksum = 0;
};

// The seconds are the client's own, taken between opening the port and closing it, so starting the
// process is not in the baseline. Waiting for its end also keeps client and window from talking to
// the board at once.
ClientRead runClient(const QString& device)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QDir(binFolder()).filePath(QStringLiteral("at28client")), {QStringLiteral("--device"), device});
    if (!client.waitForFinished(kClientTimeoutMs) || client.exitCode() != 0)
        fail(QStringLiteral("at28client failed on ") + device);
    const QString out = QString::fromLocal8Bit(client.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("seconds=([0-9.]+) exchanges=([0-9]+) checksum=([0-9]+)")).match(out);
    // Another number of exchanges would be another amount of work, and no baseline for the
    // window's read.
    if (!m.hasMatch() || m.captured(2).toInt() != kExchanges)
        fail(QStringLiteral("at28client said: ") + out);
    return {m.captured(1).toDouble(), m.captured(3).toUInt()};
}

// The cast matters where char is signed: 0xFF must add 255, not -1. An erased chip gives 8192 x
// 255 = 2088960.
quint32 checksum(const QByteArray& chip)
{
    quint32 sum = 0;
    for (char c : chip)
        sum += std::uint8_t(c);
    return sum;
}

// Runs one of the window's chip commands and returns its seconds; fails
// unless the report log's last line is `endLine`'s. What the command left for
// the next repaint is handled afterwards, outside the measurement.
double timed(BenchWindow& bw, void (at28::MainWindow::*click)(), const QString& endLine)
{
    // The lines from here on belong to this command, so an end line left by an earlier one cannot
    // pass for its own.
    const int before = bw.logLines();
    QElapsedTimer timer;
    timer.start();
    (bw.window().*click)();
    // The clock covers the click handler alone; settle() comes after it, and so do the checks.
    const double seconds = msSince(timer) / 1000;
    bw.settle();
    const QStringList added = bw.logSince(before);
    // The checksum line may follow the end line.
    if (!bw.dialogs().messages.isEmpty() || added.filter(endLine).isEmpty())
        fail(QStringLiteral("the command did not end with \"%1\": %2 %3")
                 .arg(endLine, added.value(added.size() - 1), bw.dialogs().messages.join(' ')));
    return seconds;
}

int mismatchLines(const BenchWindow& bw, int from)
{
    return int(bw.logSince(from).filter(kMismatchLine).size());
}

// Compares the window's read image, not the editor's display. The address in the message is four
// hex digits: 26 appears as 001a.
void expectRead(const BenchWindow& bw, const QByteArray& chip)
{
    for (int a = 0; a < kChipSize; ++a)
        if (bw.readImageByte(a) != std::uint8_t(chip[a]))
            fail(QStringLiteral("the read differs from the chip at %1").arg(a, 4, 16, QLatin1Char('0')));
}

// The verify logs one line for each differing byte, so the number of those lines is the number of
// differences. Checking it exactly catches both a verify that missed bytes and a chip that does
// not hold what the caller expects.
double verifyExpecting(BenchWindow& bw, int mismatches)
{
    const int before = bw.logLines();
    const double seconds = timed(bw, &at28::MainWindow::verificar_Click, QStringLiteral("... Termina Verificacion!!!"));
    const int found = mismatchLines(bw, before);
    if (found != mismatches)
        fail(QStringLiteral("the verify found %1 differences, not %2").arg(found).arg(mismatches));
    return seconds;
}

// End texts that timed() looks for in the log; a command that stops early does not log its own and
// fails the run.
const QString kReadEnd = QStringLiteral("... Lectura Concluida!!!");
const QString kProgramEnd = QStringLiteral("... Grabacion Exitosa!!!");

}  // namespace

// Measures client, program, read and verify in turn, so that a slow spell of the machine falls on
// all four. With 7 runs there are eight rounds, -1 to 6, and the first is dropped.
void chip(int runs)
{
    // The board keeps the chip in memory: a chip file would add a file write
    // per block to programming alone.
    BenchBoard board;
    BenchWindow bw(board.linkPath());
    QTemporaryDir dir;
    const QByteArray pattern = patternChip();
    // Loaded once, before the rounds: this is the content that grabar_Click programs and the
    // verify compares with the chip.
    bw.load(writeFile(dir, QStringLiteral("chip.hex"), intelHexFile(pattern)));
    std::vector<double> client, program, read, verify;
    for (int round = -1; round < runs; ++round) {
        const ClientRead c = runClient(board.linkPath());
        const double p = timed(bw, &at28::MainWindow::grabar_Click, kProgramEnd);
        const double r = timed(bw, &at28::MainWindow::leer_Click, kReadEnd);
        expectRead(bw, pattern);
        const double v = verifyExpecting(bw, 0);
        if (round < 0)
            continue;
        // Not checked in the warm-up round, where the client reads the board before anything has
        // been programmed. From round 0 on it reads what the round before wrote.
        if (c.checksum != checksum(pattern))
            fail(QStringLiteral("at28client read a different chip"));
        client.push_back(c.seconds);
        program.push_back(p);
        read.push_back(r);
        verify.push_back(v);
    }
    const double baseline = median(client);
    // The client baseline and the classic reads are complete by now. The chip still holds the
    // pattern, so expectRead() can check the fast reads in the same way.
    bw.window().setClassicOnly(false);
    std::vector<double> fastRead;
    for (int round = -1; round < runs; ++round) {
        const double r = timed(bw, &at28::MainWindow::leer_Click, kReadEnd);
        expectRead(bw, pattern);
        if (round >= 0)
            fastRead.push_back(r);
    }
    bw.window().setClassicOnly(true);
    // Here the baseline is the window's own classic read, so the ratio shows what the fast mode
    // gains; the three figures below are set against the client.
    print({QStringLiteral("readfast"), median(fastRead), median(read), QStringLiteral("s"), runs});
    print({QStringLiteral("read"), median(read), baseline, QStringLiteral("s"), runs});
    print({QStringLiteral("program"), median(program), baseline, QStringLiteral("s"), runs});
    print({QStringLiteral("verify"), median(verify), baseline, QStringLiteral("s"), runs});
}

// Programs the chip once, outside the measurement, and then changes just the file in the editor:
// `same` must verify with 0 differences, `other` with all 8192.
void mismatch(int runs)
{
    BenchBoard board;
    BenchWindow bw(board.linkPath());
    QTemporaryDir dir;
    const QByteArray pattern = patternChip();
    const QString same = writeFile(dir, QStringLiteral("same.hex"), intelHexFile(pattern));
    const QString other = writeFile(dir, QStringLiteral("other.hex"), intelHexFile(inverted(pattern)));
    bw.load(same);
    timed(bw, &at28::MainWindow::grabar_Click, kProgramEnd);
    std::vector<double> clean, differing;
    for (int round = -1; round < runs; ++round) {
        // Loading does not write to the chip, so the two verifies of a round compare the same chip
        // with different files.
        bw.load(same);
        const double c = verifyExpecting(bw, 0);
        bw.load(other);
        const double d = verifyExpecting(bw, kChipSize);
        if (round < 0)
            continue;
        clean.push_back(c);
        differing.push_back(d);
    }
    print({QStringLiteral("mismatch"), median(differing), median(clean), QStringLiteral("s"), runs});
}

// Has no warm-up round, so each round counts. The line sets the pace: 10753 exchanges of two
// bytes, at 10 bits a byte, take 215060 / 9600 = 22.4 s.
void read9600(int runs)
{
    BenchBoard board({QStringLiteral("--baud"), QStringLiteral("9600")});
    BenchWindow bw(board.linkPath());
    // Nothing is programmed on this board, so both reads must find 0xFF throughout. That lets the
    // client's sum be checked from the first round, unlike in chip().
    const quint32 erased = checksum(QByteArray(kChipSize, char(0xFF)));
    // The line's own pace moves by a few per cent from one minute to the
    // next; alternating the two and taking medians leaves the difference.
    std::vector<double> window, client;
    for (int round = 0; round < runs; ++round) {
        const ClientRead c = runClient(board.linkPath());
        if (c.checksum != erased)
            fail(QStringLiteral("at28client read a different chip"));
        client.push_back(c.seconds);
        window.push_back(timed(bw, &at28::MainWindow::leer_Click, kReadEnd));
        // Checked after the time has been taken, so the comparison of 8192 bytes is not part of
        // the figure.
        expectRead(bw, QByteArray(kChipSize, char(0xFF)));
    }
    print({QStringLiteral("read9600"), median(window), median(client), QStringLiteral("s"), runs});
}

}  // namespace at28bench
