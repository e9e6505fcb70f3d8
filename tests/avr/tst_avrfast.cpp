// The fast link against the board as built: the firmware's own hex file on
// the simulated ATmega328P, over a real pty, with the line's rate at each end
// followed and bytes garbled where the two differ. Each case runs on a fresh
// start of the simulator; its report says what the chip model and the line
// counted. Times are printed ("avr fast: ...") for the benchmarks, never
// asserted.
// The simulator runs with --fast: at the fast rates the firmware never
// sleeps and simavr needs a whole core to keep a real board's pace, which a
// busy machine does not give it; held to real time it falls behind by more
// than the program's reply wait. Its busy stretches take what time the
// machine gives them, its waits for the host (the quiet second, an
// unfinished frame) run at the real pace, so the firmware's timing is what
// it is on the bench (tst_avrlink keeps a real board's pace throughout).

#include "avrsim.h"
#include "link/chipcommands.h"
#include "link/fastlink.h"
#include "link/serialportline.h"
#include "link/fastfixtures.h"

#include "firmware/protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace at28;

namespace {

constexpr int kFastBaud = 500000;
constexpr int kPastBoardQuietMs = 1500;  // longer than the board's quiet second
const QByteArray kErased(8192, char(0xFF));

// The simulator, the host's recorded line to it and the fast link, with the
// chip file set before the start.
struct AvrRig {
    explicit AvrRig(const QString& folder) : sim(folder) {}
    bool start(const QByteArray& chip, const QStringList& args = {})
    {
        QFile file(sim.chipPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(chip) != chip.size())
            return false;
        file.close();
        if (!sim.start(QStringList{"--fast"} + args))
            return false;
        port = std::make_unique<SerialPortLine>(sim.linkPath());
        line = std::make_unique<RecordingLine>(*port);
        fast = std::make_unique<FastLink>(*line);
        QString reason;
        return line->open(&reason);
    }
    AvrSim::Report stop()
    {
        line->close();
        AvrSim::Report report = sim.stop();
        if (report.value("violations") != "0")
            qWarning("%s", qPrintable(sim.output()));
        qInfo("avr fast: board time at the fast rate %s s; simulation behind real time by up to %s ms",
              qPrintable(report.value("fast_s")), qPrintable(report.value("longest_lag_ms")));
        return report;
    }
    QByteArray chip() const
    {
        QFile file(sim.chipPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    AvrSim sim;
    std::unique_ptr<SerialPortLine> port;
    std::unique_ptr<RecordingLine> line;
    std::unique_ptr<FastLink> fast;
};

#define START(rig, ...) QVERIFY2((rig).start(__VA_ARGS__), qPrintable((rig).sim.errorString()))

// Nothing the datasheet forbids, nothing garbled or cut by a rate change.
#define QCOMPARE_CLEAN_LINE(report)                                    \
    do {                                                               \
        QCOMPARE((report).value("violations"), QString("0"));          \
        QCOMPARE((report).value("garbled_in"), QString("0"));          \
        QCOMPARE((report).value("garbled_out"), QString("0"));         \
        QCOMPARE((report).value("cut_by_rate_change"), QString("0"));  \
        QCOMPARE((report).value("late_replies"), QString("0"));        \
    } while (false)

// The first blocks of a read came in.
bool streamUnderWay(Line& line)
{
    constexpr int kSome = 4 * (1 + AT28_PAGE_SIZE + 2);
    QByteArray got;
    QDeadlineTimer deadline(30000);
    while (got.size() < kSome && !deadline.hasExpired())
        got += line.poll(1);
    return got.size() >= kSome;
}

bool probeAnswered(Line& line)
{
    SerialLink link(line);
    return link.comunicar(std::uint8_t('c')).text() == "c";
}

template <class Step>
void timed(const char* what, Step step)
{
    QElapsedTimer wall;
    wall.start();
    step();
    qInfo("avr fast: %s: %.3f s", what, wall.elapsed() / 1000.0);
}

}  // namespace

class TestAvrFast : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheChip_data();
    void readsTheChip();
    void programsALockedChipAndLocksItAgain();
    void erasesAndChecksBlank();
    void classicFirmwareSeesOnlyClassicBytes();
    void adapterThatKeepsItsRateFallsBack();
    void boardForgetsAHostThatWentAway();

private:
    QTemporaryDir m_dir;
};

void TestAvrFast::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(AvrSim::executable()), qPrintable(AvrSim::executable()));
}

void TestAvrFast::readsTheChip_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("250000") << 250000;
    QTest::newRow("500000") << 500000;
    QTest::newRow("1000000") << 1000000;
}

// Both ends change in step: not one byte crosses the line at a rate the
// other end is not at, and the board is back at 9600 when asked.
void TestAvrFast::readsTheChip()
{
    QFETCH(int, baud);
    const QByteArray chip = chipPattern(baud / 1000);
    AvrRig rig(m_dir.path());
    START(rig, chip);
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(baud), FastLink::Entered::Fast);
    QByteArray read;
    timed("read 8 KB", [&] { QVERIFY(rig.fast->readChip(read).ok()); });
    QCOMPARE(read, chip);
    QVERIFY(rig.fast->leaveFast());
    QVERIFY(probeAnswered(*rig.line));
    const AvrSim::Report report = rig.stop();
    QCOMPARE_CLEAN_LINE(report);
    QCOMPARE(report.value("highest_baud"), QString::number(baud));
    QCOMPARE(report.value("rate_changes"), QString("2"));
    QCOMPARE(report.value("write_cycles"), QString("0"));
}

// The chip arrives locked: the first page is refused, unlocked and written;
// the rest follow. Read back byte for byte; locked again on request.
void TestAvrFast::programsALockedChipAndLocksItAgain()
{
    const QByteArray image = chipPattern(21);
    AvrRig rig(m_dir.path());
    START(rig, kErased, {"--locked"});
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(kFastBaud), FastLink::Entered::Fast);
    timed("program 8 KB", [&] { QVERIFY(rig.fast->programChip(image).ok()); });
    QByteArray read;
    timed("verify 8 KB", [&] { QVERIFY(rig.fast->readChip(read).ok()); });
    QCOMPARE(read, image);
    QVERIFY(rig.fast->lock().ok());
    QVERIFY(rig.fast->leaveFast());
    const AvrSim::Report report = rig.stop();
    QCOMPARE_CLEAN_LINE(report);
    QCOMPARE(report.value("protection"), QString("on"));
    QCOMPARE(rig.chip(), image);
    QCOMPARE(rig.fast->repeats().pages, 0);
}

void TestAvrFast::erasesAndChecksBlank()
{
    QByteArray chip = chipPattern(4);
    chip.replace(0, 0x40, QByteArray(0x40, char(0xFF)));  // the first page already blank
    AvrRig rig(m_dir.path());
    START(rig, chip);
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(kFastBaud), FastLink::Entered::Fast);
    const BlankCheck before = rig.fast->blankCheck();
    QVERIFY(before.outcome.ok());
    QCOMPARE(before.notBlank, int(8192 - 64 - chip.mid(64).count(char(0xFF))));
    QCOMPARE(before.firstAddress, 0x40);
    QCOMPARE(before.firstValue, int(std::uint8_t(chip[0x40])));
    timed("erase 8 KB", [&] { QVERIFY(rig.fast->eraseChip().ok()); });
    QVERIFY(rig.fast->blankCheck().blank());
    QVERIFY(rig.fast->leaveFast());
    const AvrSim::Report report = rig.stop();
    QCOMPARE_CLEAN_LINE(report);
    QCOMPARE(report.value("write_cycles"), QString("127"));  // the blank page is left alone
    QCOMPARE(rig.chip(), kErased);
}

// The firmware built without the extension: the finding-out block reads the
// chip, as any classic board's would, and nothing else reaches the line.
void TestAvrFast::classicFirmwareSeesOnlyClassicBytes()
{
    QByteArray chip = kErased;
    chip.replace(0x1FF8, 3, "a28");
    AvrRig rig(m_dir.path());
    START(rig, chip, {"--firmware", AT28_CLASSIC_HEX});
    QVERIFY(!rig.fast->detect().ours);
    QVERIFY(probeAnswered(*rig.line));
    QCOMPARE(classicViolation(rig.line->sent), QString());
    QVERIFY(rig.line->rates.isEmpty());
    const AvrSim::Report report = rig.stop();
    QCOMPARE_CLEAN_LINE(report);
    QCOMPARE(report.value("rate_changes"), QString("0"));
    QCOMPARE(report.value("bytes_out"), report.value("bytes_in"));
}

// An adapter that takes the new rate and keeps running at 9600: the board
// hears the confirmation garbled, neither end is confirmed, and both come
// back to 9600 on their own; the classic protocol then works as before.
void TestAvrFast::adapterThatKeepsItsRateFallsBack()
{
    const QByteArray chip = chipPattern(8);
    AvrRig rig(m_dir.path());
    START(rig, chip, {"--adapter-baud", "9600"});
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(kFastBaud), FastLink::Entered::FellBack);
    QVERIFY(!rig.fast->isFast());
    QCOMPARE(rig.line->rates, QList<int>({kFastBaud, 9600}));
    SerialLink link(*rig.line);
    const QByteArray header("r\x10\x01\x20\x00", 5);
    for (char byte : header)
        QCOMPARE(link.comunicar(std::uint8_t(byte)).firstByte(), int(std::uint8_t(byte)));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(link.comunicar(std::uint8_t(i)).firstByte(), int(std::uint8_t(chip[0x120 + i])));
    const AvrSim::Report report = rig.stop();
    QCOMPARE(report.value("violations"), QString("0"));
    QVERIFY(report.value("garbled_in").toInt() > 0);
    QCOMPARE(report.value("rate_changes"), QString("2"));
}

// A host that goes away while the board streams a read leaves it to its
// quiet second; the next host finds it at 9600, classic, and ours.
void TestAvrFast::boardForgetsAHostThatWentAway()
{
    AvrRig rig(m_dir.path());
    START(rig, chipPattern(6));
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(kFastBaud), FastLink::Entered::Fast);
    QByteArray frame = QByteArray(1, AT28_READ) + char(0) + char(0) + char(AT28_READ_BLOCKS_MAX);
    const std::uint16_t crc = at28_crc16(reinterpret_cast<const std::uint8_t*>(frame.constData()), 4);
    frame += char(crc >> 8);
    frame += char(crc & 0xFF);
    rig.line->write(frame);
    QVERIFY(streamUnderWay(*rig.line));
    rig.line->close();
    QThread::msleep(kPastBoardQuietMs);

    SerialPortLine again(rig.sim.linkPath());
    QString reason;
    QVERIFY2(again.open(&reason), qPrintable(reason));
    QVERIFY(probeAnswered(again));
    FastLink fast(again);
    QVERIFY(fast.detect().ours);
    again.close();
    const AvrSim::Report report = rig.stop();
    QCOMPARE(report.value("violations"), QString("0"));
    QCOMPARE(report.value("rate_changes"), QString("2"));
}

QTEST_GUILESS_MAIN(TestAvrFast)
#include "tst_avrfast.moc"
