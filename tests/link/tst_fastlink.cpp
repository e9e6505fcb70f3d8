// The fast link against at28sim on a real pseudo-terminal: finding out, the
// rate change and its fall-back, the framed reads and pages with their CRC
// repeats, erase, blank check and the chip's protection, and a classic board
// that must see nothing but classic exchanges.

#include "link/chipcommands.h"
#include "link/fastlink.h"
#include "link/serialportline.h"
#include "common/simboard.h"
#include "fastfixtures.h"
#include "linkfixtures.h"

#include "firmware/protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace at28;

namespace {

constexpr int kFastBaud = 500000;
// Longer than the board's quiet second.
constexpr int kPastBoardQuietMs = 1500;

// The board on its pty, the host's recorded line to it, and the fast link.
struct FastRig {
    explicit FastRig(QStringList options = {}) : board(std::move(options)) {}
    bool start(const QByteArray& chip = {})
    {
        if (!chip.isEmpty())
            board.setChip(chip);
        if (!board.start())
            return false;
        port = std::make_unique<SerialPortLine>(board.linkPath());
        line = std::make_unique<RecordingLine>(*port);
        fast = std::make_unique<FastLink>(*line, &host);
        QString reason;
        return line->open(&reason);
    }
    // Stops the board and tells whether its chip ended locked.
    bool endsLocked()
    {
        line->close();
        board.stop();
        return board.errorOutput().contains("at28sim: protection on");
    }

    SimBoard board;
    RecordingHost host;
    std::unique_ptr<SerialPortLine> port;
    std::unique_ptr<RecordingLine> line;
    std::unique_ptr<FastLink> fast;
};

#define START(rig, ...) QVERIFY2((rig).start(__VA_ARGS__), qPrintable((rig).board.errorString()))
#define ENTER(rig) QCOMPARE((rig).fast->enterFast(kFastBaud), FastLink::Entered::Fast)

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

}  // namespace

class TestFastLink : public QObject {
    Q_OBJECT

private slots:
    void findsOutItsOwnBoard_data();
    void findsOutItsOwnBoard();
    void classicBoardSeesOnlyClassicBytes();
    void readsTheChip_data();
    void readsTheChip();
    void programsTheChip();
    void erasesAndChecksBlank();
    void crcErrorsAreRepeated_data();
    void crcErrorsAreRepeated();
    void refusedRateLeavesClassicWorking();
    void boardForgetsAHostThatWentAway();
    void boardGoneInFastMode_data();
    void boardGoneInFastMode();
    void lockedChip_data();
    void lockedChip();
    void wideChip_data();
    void wideChip();
    void olderBoardOfOurs();
    void flashFramesWithoutFlashOperations_data();
    void flashFramesWithoutFlashOperations();
};

void TestFastLink::findsOutItsOwnBoard_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("most");
    QTest::newRow("this firmware") << QStringList() << 2 << 512 * 1024;
    QTest::newRow("an older one, one-byte frames") << QStringList{"--fault", "version-1"} << 1 << 8192;
}

// The answer is ours and the board is left between commands: the next
// classic probe is answered as one.
void TestFastLink::findsOutItsOwnBoard()
{
    QFETCH(QStringList, options);
    QFETCH(int, major);
    QFETCH(int, most);
    FastRig rig(options);
    START(rig);
    const BoardInfo info = rig.fast->detect();
    QVERIFY(info.ours);
    QCOMPARE(info.versionMajor, major);
    QCOMPARE(rig.fast->mostBytes(), most);
    QCOMPARE(info.versionMinor, 0);
    QVERIFY(info.offers(250000));
    QVERIFY(info.offers(500000));
    QVERIFY(info.offers(1000000));
    QVERIFY(!info.offers(115200));
    QVERIFY(info.canProtect());
    QVERIFY(probeAnswered(*rig.line));
    QCOMPARE(classicViolation(rig.line->sent), QString());
    QVERIFY(rig.line->rates.isEmpty());
}

// A board of another make answers the finding-out block with its chip; the
// chip's bytes at 1FF0 are made to look as much like an answer as they can.
void TestFastLink::classicBoardSeesOnlyClassicBytes()
{
    QByteArray chip(8192, char(0xFF));
    chip.replace(0x1FF8, 3, "a28");
    FastRig rig({"--fault", "classic"});
    START(rig, chip);
    QVERIFY(!rig.fast->detect().ours);
    QVERIFY(probeAnswered(*rig.line));
    QByteArray read;
    QCOMPARE(rig.fast->readChip(read).result, FastOutcome::Lost);
    QCOMPARE(classicViolation(rig.line->sent), QString());
    QVERIFY(rig.line->rates.isEmpty());
}

void TestFastLink::readsTheChip_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("250000") << 250000;
    QTest::newRow("500000") << 500000;
    QTest::newRow("1000000") << 1000000;
}

// Byte for byte, then back to 9600 where the classic probe works again.
void TestFastLink::readsTheChip()
{
    QFETCH(int, baud);
    const QByteArray chip = chipPattern(baud / 1000);
    FastRig rig;
    START(rig, chip);
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(baud), FastLink::Entered::Fast);
    QCOMPARE(rig.fast->baud(), baud);
    QByteArray read;
    int lastDone = 0;
    QVERIFY(rig.fast->readChip(read, [&](int done, int total) {
        QCOMPARE(total, 128);
        lastDone = done;
    }).ok());
    QCOMPARE(read, chip);
    QCOMPARE(lastDone, 128);
    QVERIFY(rig.fast->leaveFast());
    QVERIFY(probeAnswered(*rig.line));
    QCOMPARE(rig.line->rates, QList<int>({baud, 9600}));
    QCOMPARE(rig.fast->repeats().blocks, 0);
}

void TestFastLink::programsTheChip()
{
    const QByteArray image = chipPattern(7);
    FastRig rig;
    START(rig);
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    QVERIFY(rig.fast->programChip(image).ok());
    QCOMPARE(rig.board.chip(), image);
    QByteArray read;
    QVERIFY(rig.fast->readChip(read).ok());
    QCOMPARE(read, image);
    // A few pages on their own: the others stay as they were.
    // A page marked onto erased bytes carries the mark in its number's top
    // bit, which an EEPROM's board takes no notice of.
    const std::vector<FastPage> pages{
        {3, QByteArray(64, 'x')}, {127, QByteArray(64, 'y')}, {5, QByteArray(64, 'z'), true}};
    QVERIFY(rig.fast->programPages(pages).ok());
    QVERIFY(rig.line->sent.contains(QByteArray(1, AT28_PROGRAM) + char(0x80) + char(5) + QByteArray(64, 'z')));
    QVERIFY(rig.line->sent.contains(QByteArray(1, AT28_PROGRAM) + char(0) + char(3) + QByteArray(64, 'x')));
    QByteArray expected = image;
    expected.replace(3 * 64, 64, QByteArray(64, 'x'));
    expected.replace(5 * 64, 64, QByteArray(64, 'z'));
    expected.replace(127 * 64, 64, QByteArray(64, 'y'));
    QCOMPARE(rig.board.chip(), expected);
    QCOMPARE(rig.fast->repeats().pages, 0);
}

// The board's blank check names the first byte that is not FF and counts
// them all; after the erase there is none.
void TestFastLink::erasesAndChecksBlank()
{
    QByteArray chip(8192, char(0xFF));
    chip[0x0457] = char(0x12);
    chip[0x1FFF] = char(0x00);
    chip.replace(0x0800, 64, QByteArray(64, 'e'));
    FastRig rig;
    START(rig, chip);
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    const BlankCheck before = rig.fast->blankCheck();
    QVERIFY(before.outcome.ok());
    QVERIFY(!before.blank());
    QCOMPARE(before.notBlank, 66);
    QCOMPARE(before.firstAddress, 0x0457);
    QCOMPARE(before.firstValue, 0x12);
    int pagesDone = 0;
    QVERIFY(rig.fast->eraseChip([&](int done, int) { pagesDone = done; }).ok());
    QCOMPARE(pagesDone, 128);
    QCOMPARE(rig.board.chip(), QByteArray(8192, char(0xFF)));
    const BlankCheck after = rig.fast->blankCheck();
    QVERIFY(after.blank());
    QCOMPARE(after.firstAddress, -1);
}

void TestFastLink::crcErrorsAreRepeated_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("program");
    QTest::newRow("a read block") << "read-crc:5" << false;
    QTest::newRow("the first read block") << "read-crc:1" << false;
    QTest::newRow("a page") << "page-crc:9" << true;
    QTest::newRow("the last page") << "page-crc:128" << true;
}

// The spoilt block is asked for again, the spoilt page sent again, once;
// what ends on the host or in the chip is right all the same.
void TestFastLink::crcErrorsAreRepeated()
{
    QFETCH(QString, fault);
    QFETCH(bool, program);
    const QByteArray image = chipPattern(3);
    FastRig rig({"--fault", fault});
    START(rig, program ? QByteArray() : image);
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    if (program) {
        QVERIFY(rig.fast->programChip(image).ok());
        QCOMPARE(rig.board.chip(), image);
        QCOMPARE(rig.fast->repeats().pages, 1);
    } else {
        QByteArray read;
        QVERIFY(rig.fast->readChip(read).ok());
        QCOMPARE(read, image);
        QCOMPARE(rig.fast->repeats().blocks, 1);
    }
    QVERIFY(rig.fast->leaveFast());
}

// The board says no: the line never left 9600, and the classic read of the
// same port goes on to the end.
void TestFastLink::refusedRateLeavesClassicWorking()
{
    const QByteArray chip = chipPattern(11);
    FastRig rig({"--fault", "refuse-rate"});
    START(rig, chip);
    QVERIFY(rig.fast->detect().ours);
    QCOMPARE(rig.fast->enterFast(kFastBaud), FastLink::Entered::Refused);
    QVERIFY(!rig.fast->isFast());
    QVERIFY(rig.line->rates.isEmpty());
    QVERIFY(probeAnswered(*rig.line));
    rig.line->close();

    SerialLink link(*rig.line);
    ChipCommands commands(link, rig.host);
    ReadImage read;
    QVERIFY(commands.leer(read, [] {}));
    for (int a = 0; a < 8192; ++a)
        QCOMPARE(read.vectorleido[a], std::int16_t(std::uint8_t(chip[a])));
}

// A host that goes away in fast mode, in the middle of a read it asked for,
// leaves the board to its quiet second; then the next one finds it at 9600,
// classic.
void TestFastLink::boardForgetsAHostThatWentAway()
{
    FastRig rig;
    START(rig, chipPattern(5));
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    QByteArray frame = QByteArray(1, AT28_READ) + char(0) + char(0) + char(AT28_READ_BLOCKS_MAX);
    const std::uint16_t crc = at28_crc16(reinterpret_cast<const std::uint8_t*>(frame.constData()), 4);
    frame += char(crc >> 8);
    frame += char(crc & 0xFF);
    rig.line->write(frame);
    QVERIFY(streamUnderWay(*rig.line));
    rig.line->close();
    QThread::msleep(kPastBoardQuietMs);

    SerialPortLine again(rig.board.linkPath());
    QString reason;
    QVERIFY2(again.open(&reason), qPrintable(reason));
    QVERIFY(probeAnswered(again));
    FastLink fast(again);
    QVERIFY(fast.detect().ours);
}

void TestFastLink::boardGoneInFastMode_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("program");
    // The finding-out block is 21 bytes, the rate change 3 and its
    // confirmation 2: the 27th byte is the first of the operation.
    QTest::newRow("silent from the read on") << "silent-after:26" << false;
    QTest::newRow("hung up inside the first page") << "hang-up:40" << true;
}

// A board that stops answering ends the operation as lost, not in a wait
// without end, and the link no longer counts itself in fast mode.
void TestFastLink::boardGoneInFastMode()
{
    QFETCH(QString, fault);
    QFETCH(bool, program);
    FastRig rig({"--fault", fault});
    START(rig);
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    QByteArray read;
    const FastOutcome outcome = program ? rig.fast->programChip(chipPattern(1)) : rig.fast->readChip(read);
    QCOMPARE(outcome.result, FastOutcome::Lost);
    QVERIFY(!rig.fast->isFast());
    QCOMPARE(rig.line->rates.last(), 9600);
}

void TestFastLink::lockedChip_data()
{
    QTest::addColumn<bool>("lockAfter");
    QTest::newRow("programmed, left unlocked") << false;
    QTest::newRow("programmed and locked again") << true;
}

// A chip that arrives locked takes the pages all the same; it ends locked
// only when asked.
void TestFastLink::lockedChip()
{
    QFETCH(bool, lockAfter);
    const QByteArray image = chipPattern(9);
    FastRig rig({"--locked"});
    START(rig);
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    QVERIFY(rig.fast->programChip(image).ok());
    QCOMPARE(rig.board.chip(), image);
    if (lockAfter)
        QVERIFY(rig.fast->lock().ok());
    QVERIFY(rig.fast->leaveFast());
    QCOMPARE(rig.endsLocked(), lockAfter);
}

void TestFastLink::wideChip_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("blockRepeats");
    QTest::addColumn<int>("pageRepeats");
    QTest::newRow("no fault") << "none" << 0 << 0;
    QTest::newRow("a read block past 255 spoilt") << "read-crc:300" << 1 << 0;
    QTest::newRow("a page past 255 spoilt") << "page-crc:400" << 0 << 1;
    QTest::newRow("the progress of a page past 127 lost") << "lose-progress:200" << 0 << 0;
    QTest::newRow("a block past 255 sent twice") << "dup-block:260" << 0 << 0;
}

// The AT28C256 whole in fast mode: every block and page number past one
// byte, the erase progress past seven bits, the blank count of the chip.
void TestFastLink::wideChip()
{
    QFETCH(QString, fault);
    QFETCH(int, blockRepeats);
    QFETCH(int, pageRepeats);
    const chip::Chip& c = *chip::find("AT28C256");
    QByteArray image;
    for (int seed = 0; seed < 4; ++seed)
        image += chipPattern(seed);
    FastRig rig({"--part", "AT28C256", "--fault", fault});
    START(rig, QByteArray(int(c.bytes), char(0xFF)));
    rig.fast->setChipBytes(int(c.bytes));
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    QCOMPARE(rig.fast->chooseChip(c.code), FastLink::Chosen::Ok);
    QVERIFY(rig.fast->programChip(image).ok());
    QCOMPARE(rig.board.chip(), image);
    QByteArray read;
    QVERIFY(rig.fast->readChip(read).ok());
    QCOMPARE(read, image);
    const BlankCheck full = rig.fast->blankCheck();
    QCOMPARE(full.notBlank, int(image.size() - image.count(char(0xFF))));
    QCOMPARE(full.firstAddress, 0);
    QList<int> pages;
    QVERIFY(rig.fast->eraseChip([&](int done, int total) {
        QCOMPARE(total, 512);
        pages << done;
    }).ok());
    QCOMPARE(pages.last(), 512);
    QVERIFY(pages.contains(129));
    QCOMPARE(rig.board.chip(), QByteArray(int(c.bytes), char(0xFF)));
    QVERIFY(rig.fast->blankCheck().blank());
    QCOMPARE(rig.fast->repeats().blocks, blockRepeats);
    QCOMPARE(rig.fast->repeats().pages, pageRepeats);
    QVERIFY(rig.fast->leaveFast());
}

// A board of ours from before the wide frames: the host speaks its one-byte
// frames, which the board's own CRCs confirm, and asks it for no flash frame.
void TestFastLink::olderBoardOfOurs()
{
    const QByteArray image = chipPattern(4);
    FastRig rig({"--fault", "version-1"});
    START(rig);
    QCOMPARE(rig.fast->detect().versionMajor, 1);
    ENTER(rig);
    QVERIFY(rig.fast->programChip(image).ok());
    QCOMPARE(rig.board.chip(), image);
    QByteArray read;
    QVERIFY(rig.fast->readChip(read).ok());
    QCOMPARE(read, image);
    QCOMPARE(rig.fast->blankCheck().firstAddress, 0);
    int pagesDone = 0;
    QVERIFY(rig.fast->eraseChip([&](int done, int) { pagesDone = done; }).ok());
    QCOMPARE(pagesDone, 128);
    QVERIFY(rig.fast->blankCheck().blank());
    const int sent = rig.line->sent.size();
    QCOMPARE(rig.fast->readId().outcome.result, FastOutcome::Unsupported);
    QCOMPARE(rig.fast->eraseSector(1).result, FastOutcome::Unsupported);
    QCOMPARE(rig.line->sent.size(), sent);
    QCOMPARE(rig.fast->repeats().blocks + rig.fast->repeats().pages + rig.fast->repeats().frames, 0);
    QVERIFY(rig.fast->leaveFast());
}

void TestFastLink::flashFramesWithoutFlashOperations_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("an EEPROM") << int(chip::defaultChip().code);
    // The board model has no flash chip: its firmware, told one, has no
    // flash operations to run the frames with.
    QTest::newRow("a flash chip, told") << int(chip::byCode(7)->code);
}

// Each flash frame the board cannot run is said so, nothing done, and the
// link goes on in fast mode.
void TestFastLink::flashFramesWithoutFlashOperations()
{
    QFETCH(int, code);
    const QByteArray image = chipPattern(6);
    FastRig rig;
    START(rig, image);
    QVERIFY(rig.fast->detect().ours);
    ENTER(rig);
    QCOMPARE(rig.fast->chooseChip(std::uint8_t(code)), FastLink::Chosen::Ok);
    QCOMPARE(rig.fast->readId().outcome.result, FastOutcome::Unsupported);
    QCOMPARE(rig.fast->eraseSector(2).result, FastOutcome::Unsupported);
    if (code != chip::defaultChip().code)
        QCOMPARE(rig.fast->eraseChip().result, FastOutcome::Unsupported);
    QCOMPARE(rig.board.chip(), image);
    QCOMPARE(rig.fast->repeats().frames, 0);
    QVERIFY(rig.fast->leaveFast());
}

QTEST_GUILESS_MAIN(TestFastLink)
#include "tst_fastlink.moc"
