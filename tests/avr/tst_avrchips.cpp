// The built firmware on the simulated board with each chip of the table in
// the socket, in simulated time: the host names the chip in fast mode and
// the firmware runs that chip's algorithm through the real pins (the shift
// registers' A13 and A14 included). The chip model counts every breach of
// its datasheet: none may happen.

#include "firmware/protocol.h"
#include "sim/avr/avrboard.h"
#include "src/chip/chips.h"

#include <QTest>

using at28::avr::AvrBoard;
using at28::avr::Nanos;
using at28::chip::Chip;

Q_DECLARE_METATYPE(const at28::chip::Chip*)

namespace {

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kStep = 100'000;
constexpr long kFastBaud = 1'000'000;
// Far longer than any frame of these tests takes: a reply this late is none.
constexpr Nanos kGiveUp = 3'000 * kMs;

QByteArray withCrc(const QByteArray& bytes) {
    const std::uint16_t crc =
        at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

QByteArray frame(char letter, const QByteArray& fields = {}) { return withCrc(letter + fields); }
QByteArray status(char letter, int argument) { return QByteArray(1, letter) + char(argument); }
// A block or page number as the frames carry it, and a page's status.
QByteArray number(int n) { return QByteArray(1, char(n >> 8)) + char(n & 0xFF); }
QByteArray pageStatus(char letter, int page) { return letter + number(page); }

// No FF among them, so a byte-write chip writes every one.
QByteArray pattern(int n, int seed) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char((seed + i * 29) % 255));
    return bytes;
}

class Host {
public:
    explicit Host(const Chip& part, bool locked = false) : board(part) {
        board.chip().setProtected(locked);
        std::string error;
        loaded = board.loadFirmware(AT28_FIRMWARE_HEX, &error);
        loadError = QString::fromStdString(error);
        board.runUntil(kMs);
    }

    // Sends the bytes and waits until `n` bytes have come back.
    QByteArray send(const QByteArray& bytes, int n) {
        board.toBoard(bytes.toStdString());
        QByteArray got;
        const Nanos start = board.now();
        while (got.size() < n && board.now() - start < kGiveUp && board.runUntil(board.now() + kStep))
            got += QByteArray::fromStdString(board.fromBoard());
        return got;
    }

    // The rate change at 9600, one byte out and its reply in, then the sync.
    bool enterFast() {
        if (send("F", 1) != "F" || send(QByteArray(1, char(AT28_RATE_1M)), 1) != QByteArray(1, char(AT28_RATE_1M)) ||
            send(QByteArray(1, char(~AT28_RATE_1M)), 1) != "K")
            return false;
        board.setHostBaud(kFastBaud);
        board.runUntil(board.now() + AT28_SETTLE_MS * kMs);
        return send("\x55\x5A", 2) == QByteArray("\xA5") + char(AT28_RATE_1M);
    }

    bool choose(const Chip& part) {
        return send(frame(AT28_CHOOSE, QByteArray(1, char(part.code))), 2) == status('K', part.code);
    }

    QByteArray memory(std::uint32_t address, int n) {
        return QByteArray(reinterpret_cast<const char*>(board.chip().memory().data()) + address, n);
    }

    AvrBoard board;
    bool loaded = false;
    QString loadError;
};

// "D", the block's bytes, and the CRC over its number and its bytes.
QByteArray readReply(int block, const QByteArray& data) {
    return QByteArray(1, AT28_DATA) + withCrc(number(block) + data).mid(2);
}

}  // namespace

class TestAvrChips : public QObject {
    Q_OBJECT

private slots:
    void eachChip_data();
    void pagesThroughEachChipsAlgorithm();
    void pagesThroughEachChipsAlgorithm_data() { eachChip_data(); }
    void classicBlocksReachTheChipsTop();
    void classicBlocksReachTheChipsTop_data() { eachChip_data(); }
    void protectionOfEachChip();
    void protectionOfEachChip_data() { eachChip_data(); }
};

void TestAvrChips::eachChip_data() {
    QTest::addColumn<const Chip*>("part");
    // The EEPROMs; the flash chips' byte programs and erases are tst_avrflash's.
    for (const Chip* part : at28::chip::offered(at28::chip::Kind::Eeprom))
        QTest::addRow("%s", part->name.data()) << part;
}

// Two pages, the first and the last a page number reaches: one write cycle
// a page on a chip with pages, one a byte on the others, read back whole.
void TestAvrChips::pagesThroughEachChipsAlgorithm() {
    QFETCH(const Chip*, part);
    Host host(*part);
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    QVERIFY(host.enterFast());
    QVERIFY(host.choose(*part));
    const int last = int(part->bytes / AT28_PAGE_SIZE) - 1;
    const QByteArray first = pattern(AT28_PAGE_SIZE, 1);
    const QByteArray top = pattern(AT28_PAGE_SIZE, 7);
    QCOMPARE(host.send(frame('P', number(0) + first), 3), pageStatus('K', 0));
    QCOMPARE(host.send(frame('P', number(last) + top), 3), pageStatus('K', last));
    QCOMPARE(host.memory(0, AT28_PAGE_SIZE), first);
    QCOMPARE(host.memory(std::uint32_t(last * AT28_PAGE_SIZE), AT28_PAGE_SIZE), top);
    const long cycles = part->writesPages() ? 2 : 2 * AT28_PAGE_SIZE;
    QCOMPARE(host.board.chip().writeCycles(), cycles);
    QCOMPARE(host.send(frame('R', number(0) + char(1)), 1 + AT28_PAGE_SIZE + 2), readReply(0, first));
    QCOMPARE(host.send(frame('R', number(last) + char(1)), 1 + AT28_PAGE_SIZE + 2),
             readReply(last, top));
    const auto& log = host.board.chip().violationLog();
    QVERIFY2(host.board.chip().violations().total() == 0, log.empty() ? "" : log.front().c_str());
}

// Over the classic protocol, after the chip was named: a block at the chip's
// top lands there (on the 28C256 through A13 and A14), one past it wraps to 0.
void TestAvrChips::classicBlocksReachTheChipsTop() {
    QFETCH(const Chip*, part);
    Host host(*part);
    QVERIFY(host.enterFast());
    QVERIFY(host.choose(*part));
    QCOMPARE(host.send(frame('Q'), 2), status('K', 0));
    host.board.setHostBaud(at28::avr::kClassicBaud);
    host.board.runUntil(host.board.now() + AT28_SETTLE_MS * kMs);
    const int address = int(part->bytes) - 2;
    const QByteArray data("\x12\x34\x56\x78", 4);
    QByteArray block("w");
    block += char(data.size());
    block += char(address >> 8);
    block += char(address & 0xFF);
    block += char(0);
    block += data;
    QByteArray replies;
    for (char byte : block)
        replies += host.send(QByteArray(1, byte), 1);
    QCOMPARE(replies, block);
    QCOMPARE(host.memory(std::uint32_t(address), 2), data.left(2));
    QCOMPARE(host.memory(0, 2), data.mid(2));
    QCOMPARE(host.board.chip().violations().total(), 0L);
}

// Each chip's own sequence on the pins; a chip without one is refused the
// frames and sees no write cycle. A locked chip with the sequence takes a
// page all the same (the firmware unlocks it).
void TestAvrChips::protectionOfEachChip() {
    QFETCH(const Chip*, part);
    const bool has = part->protection.present();
    Host host(*part, true);
    QCOMPARE(host.board.chip().protectedWrites(), has);
    QVERIFY(host.enterFast());
    QVERIFY(host.choose(*part));
    const QByteArray page = pattern(AT28_PAGE_SIZE, 3);
    QCOMPARE(host.send(frame('P', number(1) + page), 3), pageStatus('K', 1));
    QCOMPARE(host.memory(AT28_PAGE_SIZE, AT28_PAGE_SIZE), page);
    QVERIFY(!host.board.chip().protectedWrites());
    const long cycles = host.board.chip().writeCycles();
    QCOMPARE(host.send(frame('L'), 2), has ? status('K', 0) : status('F', 'L'));
    QCOMPARE(host.board.chip().protectedWrites(), has);
    QCOMPARE(host.board.chip().writeCycles(), cycles + (has ? 1 : 0));
    QCOMPARE(host.send(frame('U'), 2), has ? status('K', 0) : status('F', 'U'));
    QVERIFY(!host.board.chip().protectedWrites());
    QCOMPARE(host.board.chip().violations().total(), 0L);
}

QTEST_APPLESS_MAIN(TestAvrChips)
#include "tst_avrchips.moc"
