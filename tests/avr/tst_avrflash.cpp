// The board with a flash chip in its 32-pin socket, in simulated time: the
// bus's flash operations (software ID, byte program, sector and chip erase,
// the high lines A16..A18) through a test firmware that offers each of them
// alone, and the board's own firmware programming and reading pages of a
// flash chip through its fast frames. The chip model counts every breach of
// the datasheet: none may happen.

#include "firmware/protocol.h"
#include "sim/avr/avrboard.h"
#include "src/chip/chips.h"

#include <QTest>

using at28::avr::AvrBoard;
using at28::avr::ChipTiming;
using at28::avr::Nanos;
using at28::chip::Chip;

Q_DECLARE_METATYPE(const at28::chip::Chip*)

namespace {

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kStep = 100'000;
constexpr long kFastBaud = 1'000'000;
// Past the firmware's power-on wait, which the test firmware's polled UART
// does not buffer through.
constexpr Nanos kPowerUp = 20 * kMs;
// Far longer than a chip erase and its polling: a reply this late is none.
constexpr Nanos kGiveUp = 1'000 * kMs;

const Chip& flash(const char* name) {
    for (const Chip& part : at28::chip::kChips)
        if (part.name == name)
            return part;
    qFatal("no chip %s", name);
}

QByteArray withCrc(const QByteArray& bytes) {
    const std::uint16_t crc =
        at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

QByteArray status(char letter, int argument) { return QByteArray(1, letter) + char(argument); }

QByteArray address(std::uint32_t a) { return QByteArray(1, char(a >> 16)) + char(a >> 8) + char(a); }

// No FF among them, so every byte is programmed.
QByteArray pattern(int n, int seed) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char((seed + i * 29) % 255));
    return bytes;
}

// A read of every byte: some 4 us each, 2 s for the largest chip.
Nanos wholeChip(const Chip& part) { return 3 * Nanos(part.bytes) * 4'000; }

class Board {
public:
    Board(const Chip& part, const char* hex) : board(part) {
        std::string error;
        loaded = board.loadFirmware(hex, &error);
        loadError = QString::fromStdString(error);
        board.runUntil(kPowerUp);
    }

    // Sends the bytes and waits until `n` bytes have come back; `took` is
    // the simulated time that needed.
    QByteArray send(const QByteArray& bytes, int n, Nanos* took = nullptr, Nanos giveUp = kGiveUp) {
        board.toBoard(bytes.toStdString());
        QByteArray got;
        const Nanos start = board.now();
        while (got.size() < n && board.now() - start < giveUp && board.runUntil(board.now() + kStep))
            got += QByteArray::fromStdString(board.fromBoard());
        if (took)
            *took = board.now() - start;
        return got;
    }

    bool choose(const Chip& part) { return send(QByteArray(1, 'C') + char(part.code), 1) == "K"; }

    // The board's own firmware: to fast mode at 1000000 baud, the chip chosen.
    bool fast(const Chip& part) {
        if (send("F", 1) != "F" || send(QByteArray(1, char(AT28_RATE_1M)), 1) != QByteArray(1, char(AT28_RATE_1M))
            || send(QByteArray(1, char(~AT28_RATE_1M)), 1) != "K")
            return false;
        board.setHostBaud(kFastBaud);
        board.runUntil(board.now() + AT28_SETTLE_MS * kMs);
        return send("\x55\x5A", 2) == QByteArray("\xA5") + char(AT28_RATE_1M)
            && send(withCrc(QByteArray(1, AT28_CHOOSE) + char(part.code)), 2) == status('K', part.code);
    }

    QByteArray memory(std::uint32_t at, int n) {
        return QByteArray(reinterpret_cast<const char*>(board.chip().memory().data()) + at, n);
    }

    QString violations() {
        const auto& log = board.chip().violationLog();
        return QString("%1 %2").arg(board.chip().violations().total()).arg(log.empty() ? "" : log.front().c_str());
    }

    AvrBoard board;
    bool loaded = false;
    QString loadError;
};

}  // namespace

class TestAvrFlash : public QObject {
    Q_OBJECT

private slots:
    void eachFlashChip_data();
    void softwareId();
    void softwareId_data() { eachFlashChip_data(); }
    void programsOverTheHighLines();
    void programsOverTheHighLines_data() { eachFlashChip_data(); }
    void programLeavesWhatNeedsAnErase();
    void programsOnlyTheBytesThatNeedIt_data();
    void programsOnlyTheBytesThatNeedIt();
    void erasesWaitForTheChip_data();
    void erasesWaitForTheChip();
    void boardsFirmwareWritesPages();
    void boardsFirmwareWritesPages_data() { eachFlashChip_data(); }
    void boardsBlankCheckCountsEveryByte();
    void boardsBlankCheckCountsEveryByte_data() { eachFlashChip_data(); }
    void boardsFirmwareWritesErasedPages_data();
    void boardsFirmwareWritesErasedPages();
    void boardsBlankCheckFindsALoneByte_data();
    void boardsBlankCheckFindsALoneByte();
    void highLinesOnlyForAFlashChip();
    void readStreamsTenBitsAByte_data();
    void readStreamsTenBitsAByte();
};

void TestAvrFlash::eachFlashChip_data() {
    QTest::addColumn<const Chip*>("part");
    for (const char* name : {"SST39SF010A", "SST39SF020A", "SST39SF040"})
        QTest::addRow("%s", name) << &flash(name);
}

// Entry, the two bytes, exit: the chip reads its array again afterwards.
void TestAvrFlash::softwareId() {
    QFETCH(const Chip*, part);
    Board b(*part, AT28_FLASHTEST_HEX);
    QVERIFY2(b.loaded, qPrintable(b.loadError));
    QVERIFY(b.choose(*part));
    QCOMPARE(b.send("I", 2), QByteArray(1, char(part->id >> 8)) + char(part->id & 0xFF));
    QVERIFY(!b.board.chip().idMode());
    b.board.chip().memory()[0] = 0x42;
    QCOMPARE(b.send("R" + address(0), 1), QByteArray("\x42"));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// A page at the chip's top and one where A16 first rises: each lands at its
// own address (a missing high line would fold it into the low 64 KB).
void TestAvrFlash::programsOverTheHighLines() {
    QFETCH(const Chip*, part);
    Board b(*part, AT28_FLASHTEST_HEX);
    QVERIFY(b.choose(*part));
    const std::uint32_t top = part->bytes - AT28_PAGE_SIZE;
    const QByteArray high = pattern(AT28_PAGE_SIZE, 5);
    const QByteArray low = pattern(AT28_PAGE_SIZE, 9);
    QCOMPARE(b.send("W" + address(top) + char(AT28_PAGE_SIZE) + high, 1), QByteArray("K"));
    QCOMPARE(b.send("W" + address(0x10000) + char(AT28_PAGE_SIZE) + low, 1), QByteArray("K"));
    QCOMPARE(b.memory(top, AT28_PAGE_SIZE), high);
    QCOMPARE(b.memory(0x10000, AT28_PAGE_SIZE), low);
    QCOMPARE(b.memory(top & 0xFFFF, AT28_PAGE_SIZE), QByteArray(AT28_PAGE_SIZE, char(0xFF)));
    QCOMPARE(b.memory(0, AT28_PAGE_SIZE), QByteArray(AT28_PAGE_SIZE, char(0xFF)));
    QCOMPARE(b.send("R" + address(part->bytes - 1), 1), high.right(1));
    QCOMPARE(b.board.chip().writeCycles(), 2L * AT28_PAGE_SIZE);
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// A byte that needs a 0 made 1 is not programmed (the page is not held), FF
// on an erased byte needs no program, and the rest of the page goes in.
void TestAvrFlash::programLeavesWhatNeedsAnErase() {
    const Chip& part = flash("SST39SF010A");
    Board b(part, AT28_FLASHTEST_HEX);
    QVERIFY(b.choose(part));
    b.board.chip().memory()[0x1234] = 0x0F;
    QCOMPARE(b.send("W" + address(0x1233) + char(3) + QByteArray("\x11\xF0\xFF", 3), 1), QByteArray("F"));
    QCOMPARE(b.memory(0x1233, 3), QByteArray("\x11\x0F\xFF", 3));
    QCOMPARE(b.board.chip().writeCycles(), 1L);
    QCOMPARE(b.send("W" + address(0x1234) + char(1) + QByteArray("\x0A", 1), 1), QByteArray("K"));
    QCOMPARE(b.memory(0x1234, 1), QByteArray("\x0A", 1));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

void TestAvrFlash::programsOnlyTheBytesThatNeedIt_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<long>("programs");
    QTest::addRow("held, then one to program") << QByteArray("\x11\xFF", 2) << QByteArray("\x11\x22", 2)
                                               << QByteArray("\x11\x22", 2) << 1L;
    QTest::addRow("one that needs an erase, then two to program")
        << QByteArray("\x0F\xFF\xFF", 3) << QByteArray("\xF0\x33\x44", 3) << QByteArray("\x0F\x33\x44", 3) << 2L;
    QTest::addRow("to program around a held one") << QByteArray("\xFF\x55\xFF\xFF", 4)
                                                  << QByteArray("\x12\x55\x34\xFF", 4)
                                                  << QByteArray("\x12\x55\x34\xFF", 4) << 2L;
}

// Each byte is looked at where its own address was shifted in ahead of it,
// whether the byte before it was programmed or not: a byte is programmed
// only when it needs it, and the verdict is the page's.
void TestAvrFlash::programsOnlyTheBytesThatNeedIt() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, after);
    QFETCH(long, programs);
    const Chip& part = flash("SST39SF010A");
    Board b(part, AT28_FLASHTEST_HEX);
    QVERIFY(b.choose(part));
    const std::uint32_t first = part.bytes - std::uint32_t(data.size());  // up to the chip's top
    for (int i = 0; i < before.size(); ++i)
        b.board.chip().memory()[first + std::uint32_t(i)] = std::uint8_t(before[i]);
    const QByteArray verdict = after == data ? QByteArray("K") : QByteArray("F");
    QCOMPARE(b.send("W" + address(first) + char(data.size()) + data, 1), verdict);
    QCOMPARE(b.memory(first, int(data.size())), after);
    QCOMPARE(b.board.chip().writeCycles(), programs);
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

void TestAvrFlash::erasesWaitForTheChip_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<bool>("wholeChip");
    for (const char* name : {"SST39SF010A", "SST39SF040"}) {
        QTest::addRow("%s, its top sector", name) << &flash(name) << false;
        QTest::addRow("%s, the chip", name) << &flash(name) << true;
    }
}

// The reply comes once Data# polling saw the erase end: no sooner than the
// chip's time, and the bytes outside a sector keep their values.
void TestAvrFlash::erasesWaitForTheChip() {
    QFETCH(const Chip*, part);
    QFETCH(bool, wholeChip);
    Board b(*part, AT28_FLASHTEST_HEX);
    QVERIFY(b.choose(*part));
    auto& memory = b.board.chip().memory();
    std::fill(memory.begin(), memory.end(), std::uint8_t(0x00));
    const std::uint32_t sector = part->bytes - part->sectorBytes;
    Nanos took = 0;
    const QByteArray command = wholeChip ? QByteArray("X") : "S" + address(part->bytes - 3);
    QCOMPARE(b.send(command, 1, &took), QByteArray("K"));
    const ChipTiming timing;
    QVERIFY(took >= (wholeChip ? timing.flashChipErase : timing.flashSectorErase));
    QCOMPARE(b.memory(sector, int(part->sectorBytes)), QByteArray(int(part->sectorBytes), char(0xFF)));
    QCOMPARE(b.memory(sector - 1, 1), QByteArray(1, wholeChip ? char(0xFF) : '\0'));
    QCOMPARE(b.memory(0, 1), QByteArray(1, wholeChip ? char(0xFF) : '\0'));
    QCOMPARE(b.board.chip().chipErases(), wholeChip ? 1L : 0L);
    QCOMPARE(b.board.chip().sectorErases(), wholeChip ? 0L : 1L);
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// The board's own firmware told a flash chip by the chip frame: pages go in
// by byte programs and come back by the fast read.
void TestAvrFlash::boardsFirmwareWritesPages() {
    QFETCH(const Chip*, part);
    Board b(*part, AT28_FIRMWARE_HEX);
    QVERIFY2(b.loaded, qPrintable(b.loadError));
    QVERIFY(b.fast(*part));
    const QByteArray page = pattern(AT28_PAGE_SIZE, 3);
    // Page 0x4C8 (address 13200) needs A16, and the frames' two-byte page numbers.
    const QByteArray number("\x04\xC8", 2);
    QCOMPARE(b.send(withCrc(QByteArray(1, AT28_PROGRAM) + number + page), 3), QByteArray("K") + number);
    QCOMPARE(b.memory(0x4C8 * AT28_PAGE_SIZE, AT28_PAGE_SIZE), page);
    const QByteArray read = b.send(withCrc(QByteArray(1, AT28_READ) + number + char(1)), 1 + AT28_PAGE_SIZE + 2);
    QCOMPARE(read.mid(1, AT28_PAGE_SIZE), page);
    QCOMPARE(b.board.chip().writeCycles(), long(AT28_PAGE_SIZE));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// A page frame marked onto erased bytes: no look before each byte, an FF
// looked at all the same, so a byte an erase left behind still fails the page.
void TestAvrFlash::boardsFirmwareWritesErasedPages_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("left");  // a byte the chip holds as 00 before, or -1
    QTest::addColumn<char>("status");
    const QByteArray full = pattern(AT28_PAGE_SIZE, 7);
    QByteArray holes = full;
    for (int at : {0, 1, 31, 62, 63})
        holes[at] = char(0xFF);
    QTest::newRow("every byte programmed") << full << -1 << 'K';
    QTest::newRow("FF at both ends and between") << holes << -1 << 'K';
    QTest::newRow("an FF where the chip holds 00") << holes << 31 << 'F';
}

void TestAvrFlash::boardsFirmwareWritesErasedPages() {
    QFETCH(QByteArray, page);
    QFETCH(int, left);
    QFETCH(char, status);
    const Chip& part = flash("SST39SF040");
    Board b(part, AT28_FIRMWARE_HEX);
    QVERIFY2(b.loaded, qPrintable(b.loadError));
    QVERIFY(b.fast(part));
    const int number = 0x1ABC;  // A16..A18 all in use
    const std::uint32_t at = std::uint32_t(number) * AT28_PAGE_SIZE;
    if (left >= 0)
        b.board.chip().memory()[at + std::uint32_t(left)] = 0x00;
    const int flagged = number | AT28_PAGE_ERASED;
    const QByteArray field = QByteArray(1, char(flagged >> 8)) + char(flagged & 0xFF);
    QCOMPARE(b.send(withCrc(QByteArray(1, AT28_PROGRAM) + field + page), 3),
             QByteArray(1, status) + char(number >> 8) + char(number & 0xFF));
    QByteArray expected = page;
    if (left >= 0)
        expected[left] = '\0';
    QCOMPARE(b.memory(at, AT28_PAGE_SIZE), expected);
    QCOMPARE(b.board.chip().writeCycles(), long(page.size() - page.count(char(0xFF))));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// The blank check's count, first address and value, with bytes that are not
// FF on both sides of each 64 KB boundary and at the chip's last byte: a
// high line that moved a byte early or late would miss or double one.
void TestAvrFlash::boardsBlankCheckCountsEveryByte() {
    QFETCH(const Chip*, part);
    Board b(*part, AT28_FIRMWARE_HEX);
    QVERIFY2(b.loaded, qPrintable(b.loadError));
    QVERIFY(b.fast(*part));
    const QByteArray blankFrame = withCrc(QByteArray(1, AT28_BLANK));
    QCOMPARE(b.send(blankFrame, AT28_REPLY_BLANK, nullptr, wholeChip(*part)),
             withCrc(QByteArray("B\0\0\0\xFF\xFF\xFF\xFF", 8)));
    std::vector<std::uint32_t> marked{0x0FFFF, 0x10000, part->bytes - 1};
    for (std::uint32_t boundary = 0x20000; boundary < part->bytes; boundary += 0x10000) {
        marked.push_back(boundary - 1);
        marked.push_back(boundary);
    }
    for (std::uint32_t at : marked)
        b.board.chip().memory()[at] = std::uint8_t(at >> 16 | 0x40);
    const std::uint32_t count = std::uint32_t(marked.size());
    QByteArray expected("B", 1);
    expected += address(count);
    expected += address(0x0FFFF);
    expected += char(0x40);
    QCOMPARE(b.send(blankFrame, AT28_REPLY_BLANK, nullptr, wholeChip(*part)), withCrc(expected));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// A 64 KB the board finds blank is looked at in the order of a shift
// register's feedback, not of the addresses: a lone byte that is not FF
// must be found wherever it lies, at 0 (which that order leaves out), at
// 8000 (the last it comes to), or anywhere between.
void TestAvrFlash::boardsBlankCheckFindsALoneByte_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<std::uint32_t>("at");
    QTest::addColumn<std::uint8_t>("value");
    const Chip* small = &flash("SST39SF010A");
    const Chip* large = &flash("SST39SF040");
    QTest::addRow("first byte") << small << 0x00000u << std::uint8_t(0x00);
    QTest::addRow("1") << small << 0x00001u << std::uint8_t(0xFE);
    QTest::addRow("the order's last") << small << 0x08000u << std::uint8_t(0x7F);
    QTest::addRow("second 64 KB's first") << small << 0x10000u << std::uint8_t(0xEF);
    QTest::addRow("a middle one") << small << 0x1A5C3u << std::uint8_t(0xBF);
    QTest::addRow("one bit on port D's side") << &flash("SST39SF020A") << 0x3C0DEu << std::uint8_t(0x7F);
    QTest::addRow("one bit on port C's side") << large << 0x6ACE1u << std::uint8_t(0xDF);
    QTest::addRow("top 64 KB's 8000") << large << 0x78000u << std::uint8_t(0x00);
}

void TestAvrFlash::boardsBlankCheckFindsALoneByte() {
    QFETCH(const Chip*, part);
    QFETCH(std::uint32_t, at);
    QFETCH(std::uint8_t, value);
    Board b(*part, AT28_FIRMWARE_HEX);
    QVERIFY2(b.loaded, qPrintable(b.loadError));
    QVERIFY(b.fast(*part));
    b.board.chip().memory()[at] = value;
    const QByteArray expected = QByteArray("B", 1) + address(1) + address(at) + char(value);
    QCOMPARE(b.send(withCrc(QByteArray(1, AT28_BLANK)), AT28_REPLY_BLANK, nullptr, wholeChip(*part)),
             withCrc(expected));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

// A28-pin chip's Vcc lands on A17's pin if it is put in the 32-pin socket:
// the high lines stay inputs until a flash chip is chosen, and go back to
// inputs when an EEPROM is chosen again.
void TestAvrFlash::highLinesOnlyForAFlashChip() {
    const Chip& eeprom = *at28::chip::find("AT28C256");
    const Chip& part = flash("SST39SF040");
    Board b(eeprom, AT28_FLASHTEST_HEX);
    QVERIFY(b.choose(eeprom));
    QCOMPARE(b.send("W" + address(0x7FFF) + char(1) + QByteArray("\x00", 1), 1).size(), 1);
    QVERIFY(!b.board.drivesHighLines());
    QVERIFY(b.choose(part));
    QCOMPARE(b.send("R" + address(0), 1).size(), 1);
    QVERIFY(b.board.drivesHighLines());
    QVERIFY(b.choose(eeprom));
    QCOMPARE(b.send("R" + address(0), 1).size(), 1);
    QVERIFY(!b.board.drivesHighLines());
}

void TestAvrFlash::readStreamsTenBitsAByte_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addRow("SST39SF010A") << &flash("SST39SF010A");
    QTest::addRow("AT28C256") << at28::chip::find("AT28C256");
}

// An ATmega328P sends an 8N1 byte in ten bit times, one after the other
// while the firmware keeps its data register full. simavr of itself takes
// eleven, which would make every stream of the board a tenth slower than a
// real board's; the simulated time of a whole read shows which it is.
void TestAvrFlash::readStreamsTenBitsAByte() {
    QFETCH(const Chip*, part);
    Board b(*part, AT28_FIRMWARE_HEX);
    QVERIFY2(b.loaded, qPrintable(b.loadError));
    QVERIFY(b.fast(*part));
    constexpr int kBlocks = 128;
    constexpr int kBytes = kBlocks * (3 + AT28_PAGE_SIZE);
    constexpr Nanos kBitNs = 1'000'000'000 / kFastBaud;
    Nanos took = 0;
    const QByteArray got = b.send(withCrc(QByteArray(1, AT28_READ) + char(0) + char(0) + char(kBlocks)), kBytes, &took);
    QCOMPARE(got.size(), kBytes);
    QVERIFY2(took >= kBytes * 10 * kBitNs, qPrintable(QString::number(took)));
    QVERIFY2(took < kBytes * 11 * kBitNs, qPrintable(QString::number(took)));
    QVERIFY2(b.board.chip().violations().total() == 0, qPrintable(b.violations()));
}

QTEST_APPLESS_MAIN(TestAvrFlash)
#include "tst_avrflash.moc"
