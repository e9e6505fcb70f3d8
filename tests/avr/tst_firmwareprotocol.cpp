// The firmware's protocol state machine and receive ring, compiled for the
// host and run against a fake chip that records every page write.

#include "firmware/protocol.h"
#include "firmware/ring.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using Pages = QList<QPair<int, int>>;  // (address, length) of each page write

struct PageWrite {
    int address;
    QByteArray data;
    int duringByte;  // index of the host byte whose feed made the write
};

class FakeChip {
public:
    FakeChip() {
        for (int a = 0; a < AT28_CHIP_SIZE; ++a)
            memory[a] = std::uint8_t(a * 7 + a / 256);
        ops = {this, read, writePage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    }

    // One reply per byte, in order.
    QByteArray feed(at28_protocol& p, const QByteArray& bytes) {
        QByteArray replies;
        for (char byte : bytes) {
            replies.append(char(at28_protocol_feed(&p, std::uint8_t(byte))));
            ++fed;
        }
        return replies;
    }

    std::array<std::uint8_t, AT28_CHIP_SIZE> memory;
    std::vector<PageWrite> writes;
    std::vector<int> failingPages;  // page writes (counted from 0) that the chip refuses
    std::vector<int> protects;      // the protection sequences, 1 on, 0 off
    bool locked = false;            // refuses every page while on
    at28_chip_ops ops;
    int fed = 0;

private:
    static std::uint8_t read(void* context, std::uint32_t address) {
        return static_cast<FakeChip*>(context)->memory[address];
    }

    static std::uint8_t writePage(void* context, std::uint32_t address, const std::uint8_t* data,
                                  std::uint8_t n) {
        auto* chip = static_cast<FakeChip*>(context);
        const int index = int(chip->writes.size());
        chip->writes.push_back({int(address), QByteArray(reinterpret_cast<const char*>(data), n), chip->fed});
        if (chip->locked ||
            std::find(chip->failingPages.begin(), chip->failingPages.end(), index) != chip->failingPages.end())
            return 0;
        for (int i = 0; i < n; ++i)
            chip->memory[address + i] = data[i];
        return 1;
    }
};

QByteArray header(char command, int count, int address, int type = 0) {
    QByteArray bytes(1, command);
    bytes.append(char(count));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    return bytes;
}

QByteArray pattern(int n, int seed) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(seed + i * 13));
    return bytes;
}

QByteArray chipBytes(const FakeChip& chip, int address, int n) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(chip.memory[(address + i) % AT28_CHIP_SIZE]));
    return bytes;
}

// The board with its fast extension: a fake chip (with or without the
// protection sequences), and a line that keeps what the board sends and the
// rates it asks for.
struct FastBoard {
    explicit FastBoard(bool canProtect = true)
    {
        if (canProtect) {
            chip.ops.protect = [](void* context, std::uint8_t on) {
                auto* c = static_cast<FakeChip*>(context);
                c->protects.push_back(on);
                c->locked = on;
            };
        }
        link = {this, [](void* c, std::uint8_t b) { static_cast<FastBoard*>(c)->out += char(b); },
                [](void* c, std::uint8_t code) { static_cast<FastBoard*>(c)->rates << int(code); }};
        at28_protocol_init(&p, &chip.ops);
        at28_protocol_set_link(&p, &link);
    }
    QByteArray send(const QByteArray& bytes)
    {
        out.clear();
        for (char byte : bytes)
            at28_protocol_receive(&p, std::uint8_t(byte));
        return out;
    }
    // Into fast mode at 500000.
    void enter()
    {
        send("F\x02\xFD");
        send("\x55\x5A");
        rates.clear();
    }

    FakeChip chip;
    at28_link_ops link{};
    at28_protocol p{};
    QByteArray out;
    QList<int> rates;
};

QByteArray withCrc(const QByteArray& bytes)
{
    const std::uint16_t crc = at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

QByteArray frame(char letter, const QByteArray& fields = {})
{
    return withCrc(letter + fields);
}

// A block or page number as the frames carry it: two bytes, high first.
QByteArray number(int n) { return QByteArray(1, char(n >> 8)) + char(n & 0xFF); }

QByteArray marker() { return QByteArray(reinterpret_cast<const char*>(at28_marker), AT28_MARKER_SIZE); }

}  // namespace

class TestFirmwareProtocol : public QObject {
    Q_OBJECT

private slots:
    void commandTable_data();
    void commandTable();
    void readBlock_data();
    void readBlock();
    void writeBlockPages_data();
    void writeBlockPages();
    void refusedPageGivesWrongEcho_data();
    void refusedPageGivesWrongEcho();
    void abandonedBlockIsForgotten_data();
    void abandonedBlockIsForgotten();
    void addressRecordsAreNotWritten_data();
    void addressRecordsAreNotWritten();
    void ringKeepsOrderAcrossItsEnd();
    void ringDropsWhenFull();

    void crcCheckValue();
    void findingOut_data();
    void findingOut();
    void rateChange_data();
    void rateChange();
    void fastRead_data();
    void fastRead();
    void fastPage_data();
    void fastPage();
    void fastEraseAndBlankCheck();
    void fastProtection();
    void fastFramesGoneWrong_data();
    void fastFramesGoneWrong();
    void quietOfEachState_data();
    void quietOfEachState();
    void olderHostsFramesAreNeverTaken_data();
    void olderHostsFramesAreNeverTaken();
};

// Each row: what the host sends, what the board answers (byte for byte),
// and whether a page write happened.
void TestFirmwareProtocol::commandTable_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<int>("pageWrites");

    QTest::newRow("probe") << QByteArray("c") << QByteArray("c") << 0;
    QTest::newRow("unknown letter") << QByteArray("x") << QByteArray("?") << 0;
    QTest::newRow("upper-case C is not the probe") << QByteArray("C") << QByteArray("?") << 0;
    QTest::newRow("NUL and FF are not commands") << QByteArray("\x00\xff", 2) << QByteArray("??") << 0;
    QTest::newRow("unknown byte leaves the board ready")
        << QByteArray("?c") << QByteArray("?c") << 0;
    QTest::newRow("read of count 0: header echoed, then commands again")
        << header('r', 0, 0x0120) + "c" << header('r', 0, 0x0120) + "c" << 0;
    QTest::newRow("write of count 0: header echoed, nothing written, commands again")
        << header('w', 0, 0x0120) + "c" << header('w', 0, 0x0120) + "c" << 0;
    QTest::newRow("command letters inside a write block are data")
        << header('w', 3, 0x0200) + "crw" + "c" << header('w', 3, 0x0200) + "crw" + "c" << 1;
    QTest::newRow("header bytes that look like commands are echoed")
        << QByteArray("rcwrc") << QByteArray("rcwrc") << 0;
}

void TestFirmwareProtocol::commandTable() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    QFETCH(int, pageWrites);
    FakeChip chip;
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    QCOMPARE(chip.feed(p, sent), replies);
    QCOMPARE(int(chip.writes.size()), pageWrites);
}

void TestFirmwareProtocol::readBlock_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");  // as sent in the header
    QTest::addColumn<int>("chipAddress");

    QTest::newRow("16 at 0120") << 16 << 0x0120 << 0x0120;
    QTest::newRow("one byte at 0000") << 1 << 0x0000 << 0x0000;
    QTest::newRow("wraps from 1FFF to 0000") << 4 << 0x1FFE << 0x1FFE;
    QTest::newRow("A13 to A15 are not wired") << 16 << 0xE120 << 0x0120;
    QTest::newRow("count 255 crosses pages") << 255 << 0x0F80 << 0x0F80;
}

// The bytes sent after the header are not looked at: the read command sends
// the index, the verify command the value it expects.
void TestFirmwareProtocol::readBlock() {
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(int, chipAddress);
    FakeChip chip;
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    const QByteArray head = header('r', count, address);
    QCOMPARE(chip.feed(p, head), head);
    QCOMPARE(chip.feed(p, pattern(count, 0x5A)), chipBytes(chip, chipAddress, count));
    QCOMPARE(chip.feed(p, "c"), QByteArray("c"));
    QVERIFY(chip.writes.empty());
}

// Each row: the block, and the page writes it must become, as (address,
// length) pairs; no page write may cross a 64-byte page.
void TestFirmwareProtocol::writeBlockPages_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");
    QTest::addColumn<Pages>("pages");

    QTest::newRow("a 16-byte record") << 16 << 0x0120 << Pages{{0x0120, 16}};
    QTest::newRow("one byte") << 1 << 0x1FFF << Pages{{0x1FFF, 1}};
    QTest::newRow("a whole page") << 64 << 0x0040 << Pages{{0x0040, 64}};
    QTest::newRow("a record across a page boundary")
        << 32 << 0x0130 << Pages{{0x0130, 16}, {0x0140, 16}};
    QTest::newRow("more than the page buffer, wrapping at the chip's end")
        << 100 << 0x1FE0 << Pages{{0x1FE0, 32}, {0x0000, 64}, {0x0040, 4}};
    QTest::newRow("the largest count")
        << 255 << 0x0000 << Pages{{0x0000, 64}, {0x0040, 64}, {0x0080, 64}, {0x00C0, 63}};
    QTest::newRow("A13 to A15 are not wired") << 16 << 0x2120 << Pages{{0x0120, 16}};
}

// A page is written while the byte that ends it (or ends the block) waits for
// its echo, never later: the host may send the next command right after it.
void TestFirmwareProtocol::writeBlockPages() {
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(Pages, pages);
    FakeChip chip;
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    const QByteArray data = pattern(count, 0x21);
    const QByteArray block = header('w', count, address) + data;
    QCOMPARE(chip.feed(p, block), block);
    QCOMPARE(int(chip.writes.size()), pages.size());
    int offset = 0;
    for (int i = 0; i < pages.size(); ++i) {
        const PageWrite& w = chip.writes[i];
        QCOMPARE(w.address, pages[i].first);
        QCOMPARE(int(w.data.size()), pages[i].second);
        QCOMPARE(w.data, data.mid(offset, pages[i].second));
        offset += pages[i].second;
        QCOMPARE(w.duringByte, 5 + offset - 1);
    }
    QCOMPARE(chipBytes(chip, address & 0x1FFF, count), data);
    QCOMPARE(chip.feed(p, "c"), QByteArray("c"));
}

void TestFirmwareProtocol::refusedPageGivesWrongEcho_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("failingPage");
    QTest::addColumn<int>("wrongEchoAt");  // index within the data

    QTest::newRow("the only page") << 16 << 0x0120 << 0 << 15;
    QTest::newRow("first of two pages") << 32 << 0x0130 << 0 << 15;
    QTest::newRow("second of two pages") << 32 << 0x0130 << 1 << 31;
}

// The echo of the byte that ended a page is the board's only way to say the
// chip did not take it: that byte comes back complemented, every other as sent.
void TestFirmwareProtocol::refusedPageGivesWrongEcho() {
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(int, failingPage);
    QFETCH(int, wrongEchoAt);
    FakeChip chip;
    chip.failingPages = {failingPage};
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    const QByteArray data = pattern(count, 0x40);
    QCOMPARE(chip.feed(p, header('w', count, address)), header('w', count, address));
    QByteArray expected = data;
    expected[wrongEchoAt] = char(~data[wrongEchoAt]);
    QCOMPARE(chip.feed(p, data), expected);
    QCOMPARE(chip.feed(p, "c"), QByteArray("c"));
}

void TestFirmwareProtocol::abandonedBlockIsForgotten_data() {
    QTest::addColumn<QByteArray>("before");  // what the host that went away sent
    QTest::addColumn<Pages>("pages");        // the page writes that happened all the same

    QTest::newRow("inside the header") << QByteArray("w\x10\x01", 3) << Pages{};
    QTest::newRow("inside a read") << header('r', 16, 0x0120) + "\x00\x01" << Pages{};
    QTest::newRow("inside a write's only page") << header('w', 16, 0x0120) + pattern(5, 1) << Pages{};
    QTest::newRow("after a write's first page")
        << header('w', 16, 0x003C) + pattern(10, 1) << Pages{{0x003C, 4}};
}

// The next host starts with a probe; it must be answered as one, and the
// bytes of a page that never ended must not reach the chip.
void TestFirmwareProtocol::abandonedBlockIsForgotten() {
    QFETCH(QByteArray, before);
    QFETCH(Pages, pages);
    FakeChip chip;
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    chip.feed(p, before);
    at28_protocol_abandon(&p);
    QCOMPARE(chip.feed(p, "c"), QByteArray("c"));
    const QByteArray again = header('r', 1, 0x0120) + "x";
    QCOMPARE(chip.feed(p, again), header('r', 1, 0x0120) + chipBytes(chip, 0x0120, 1));
    QCOMPARE(int(chip.writes.size()), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(chip.writes[i].address, pages[i].first);
        QCOMPARE(int(chip.writes[i].data.size()), pages[i].second);
    }
}

void TestFirmwareProtocol::addressRecordsAreNotWritten_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("written");

    QTest::newRow("data (00)") << 0 << true;
    QTest::newRow("end of file (01)") << 1 << false;
    QTest::newRow("extended segment address (02)") << 2 << false;
    QTest::newRow("extended linear address (04)") << 4 << false;
    QTest::newRow("start linear address (05)") << 5 << false;
}

// An address record sent as a block would put its two bytes at address 0000.
void TestFirmwareProtocol::addressRecordsAreNotWritten() {
    QFETCH(int, type);
    QFETCH(bool, written);
    FakeChip chip;
    const QByteArray before = chipBytes(chip, 0, 2);
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    const QByteArray block = header('w', 2, 0x0000, type) + QByteArray("\x12\x34", 2);
    QCOMPARE(chip.feed(p, block), block);
    QCOMPARE(chip.writes.empty(), !written);
    QCOMPARE(chipBytes(chip, 0, 2), written ? QByteArray("\x12\x34", 2) : before);
}

void TestFirmwareProtocol::ringKeepsOrderAcrossItsEnd() {
    at28_ring ring{};
    std::uint8_t next = 0;
    std::uint8_t expected = 0;
    // Bursts of uneven length, in and out, over several turns of the indices.
    for (int round = 0; round < 100; ++round) {
        const int burst = 1 + round % 7;
        for (int i = 0; i < burst; ++i)
            QVERIFY(at28_ring_put(&ring, next++));
        for (int i = 0; i < burst; ++i) {
            std::uint8_t byte = 0;
            QVERIFY(at28_ring_get(&ring, &byte));
            QCOMPARE(byte, expected++);
        }
    }
    std::uint8_t byte = 0;
    QVERIFY(!at28_ring_get(&ring, &byte));
}

void TestFirmwareProtocol::ringDropsWhenFull() {
    at28_ring ring{};
    for (int i = 0; i < AT28_RING_SIZE - 1; ++i)
        QVERIFY(at28_ring_put(&ring, std::uint8_t(i)));
    QVERIFY(!at28_ring_put(&ring, 0xEE));
    std::uint8_t byte = 0;
    QVERIFY(at28_ring_get(&ring, &byte));
    QCOMPARE(byte, std::uint8_t(0));
    QVERIFY(at28_ring_put(&ring, 0x77));
    for (int i = 1; i < AT28_RING_SIZE - 1; ++i) {
        QVERIFY(at28_ring_get(&ring, &byte));
        QCOMPARE(byte, std::uint8_t(i));
    }
    QVERIFY(at28_ring_get(&ring, &byte));
    QCOMPARE(byte, std::uint8_t(0x77));
    QVERIFY(!at28_ring_get(&ring, &byte));
}

// The check value of the CRC as the protocol names it: host and board must
// agree on every detail of it (reflection, initial value, no final xor).
void TestFirmwareProtocol::crcCheckValue() {
    QCOMPARE(at28_crc16(reinterpret_cast<const std::uint8_t*>("123456789"), 9), std::uint16_t(0x6F91));
    QCOMPARE(at28_crc16(nullptr, 0), std::uint16_t(0xFFFF));
}

void TestFirmwareProtocol::findingOut_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("answered");

    const QByteArray nonce("\x3C\xC3\0\0\0\0\0\0", 8);
    QTest::newRow("the marker") << header('r', 16, 0x1FF0, 0xA5) + marker() + nonce << true;
    QTest::newRow("type 00: a verify's record") << header('r', 16, 0x1FF0, 0x00) + marker() + nonce << false;
    QTest::newRow("the AT28C16's top") << header('r', 16, 0x07F0, 0xA5) + marker() + nonce << true;
    QTest::newRow("an address not of the form xxx0") << header('r', 16, 0x1FF8, 0xA5) + marker() + nonce << false;
    QTest::newRow("count 15") << header('r', 15, 0x1FF0, 0xA5) + marker() + nonce.left(7) << false;
    QByteArray wrong = marker();
    wrong[7] = 'U';
    QTest::newRow("last marker byte wrong") << header('r', 16, 0x1FF0, 0xA5) + wrong + nonce << false;
    QTest::newRow("a read's indices") << header('r', 16, 0x1FF0, 0xA5) + pattern(16, 0) << false;
}

// The first eight replies are the chip's whatever comes; the last eight
// are ours only for the whole marker, and carry a CRC over the nonce too.
void TestFirmwareProtocol::findingOut() {
    QFETCH(QByteArray, block);
    QFETCH(bool, answered);
    FastBoard board;
    const int address = (std::uint8_t(block[2]) << 8 | std::uint8_t(block[3])) & 0x1FFF;
    const int count = std::uint8_t(block[1]);
    const QByteArray replies = board.send(block);
    QCOMPARE(replies.left(5), block.left(5));
    QCOMPARE(replies.mid(5, 8), chipBytes(board.chip, address, 8));
    if (!answered) {
        QCOMPARE(replies.mid(5), chipBytes(board.chip, address, count));
    } else {
        const QByteArray info = replies.mid(13, 6);
        QCOMPARE(info, QByteArray("a28\x02\x00", 5) + char(0x87));
        const QByteArray covered = block.mid(5, 10) + info;
        QCOMPARE(replies.mid(19), withCrc(covered).right(2));
    }
    QCOMPARE(board.send("c"), QByteArray("c"));
    QVERIFY(board.chip.writes.empty());
    QVERIFY(board.rates.isEmpty());
}

void TestFirmwareProtocol::rateChange_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QList<int>>("rates");
    QTest::addColumn<bool>("fast");

    QTest::newRow("500000, confirmed") << QByteArray("F\x02\xFD\x55\x5A") << QByteArray("F\x02K\xA5\x02")
                                       << QList<int>{2} << true;
    QTest::newRow("250000") << QByteArray("F\x01\xFE\x55\x5A") << QByteArray("F\x01K\xA5\x01") << QList<int>{1}
                            << true;
    QTest::newRow("1000000") << QByteArray("F\x03\xFC\x55\x5A") << QByteArray("F\x03K\xA5\x03") << QList<int>{3}
                             << true;
    QTest::newRow("complement wrong") << QByteArray("F\x02\xFC" "c") << QByteArray("F\x02Nc") << QList<int>{} << false;
    QTest::newRow("code 0 is 9600 already") << QByteArray("F\x00\xFF", 3) << QByteArray("F\x00N", 3) << QList<int>{}
                                            << false;
    QTest::newRow("no such code") << QByteArray("F\x04\xFB") << QByteArray("F\x04N") << QList<int>{} << false;
    QTest::newRow("confirmation garbled: back to 9600, nothing said")
        << QByteArray("F\x02\xFD\x00", 4) << QByteArray("F\x02K") << QList<int>{2, 0} << false;
    QTest::newRow("second confirmation byte wrong")
        << QByteArray("F\x02\xFD\x55\x55") << QByteArray("F\x02K") << QList<int>{2, 0} << false;
}

// The rate changes only after "K", and only back when the confirmation
// goes wrong; refused or fallen back, the board is at classic command level.
void TestFirmwareProtocol::rateChange() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    QFETCH(QList<int>, rates);
    QFETCH(bool, fast);
    FastBoard board;
    QCOMPARE(board.send(sent), replies);
    QCOMPARE(board.rates, rates);
    QCOMPARE(board.p.state == AT28_FAST, fast);
    if (!fast)
        QCOMPARE(board.send("c"), QByteArray("c"));
}

void TestFirmwareProtocol::fastRead_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");

    QTest::newRow("one block") << 5 << 1;
    QTest::newRow("sixteen") << 0 << 16;
    QTest::newRow("the whole chip") << 0 << 128;
    QTest::newRow("past the end wraps to block 0") << 126 << 3;
    QTest::newRow("a number past the chip's blocks wraps, high byte and all") << 0x0105 << 2;
}

void TestFirmwareProtocol::fastRead() {
    QFETCH(int, first);
    QFETCH(int, count);
    FastBoard board;
    board.enter();
    const QByteArray replies = board.send(frame('R', number(first) + char(count)));
    QCOMPARE(int(replies.size()), count * 67);
    for (int i = 0; i < count; ++i) {
        const int block = (first + i) % 128;
        const QByteArray data = chipBytes(board.chip, block * 64, 64);
        QCOMPARE(replies.mid(i * 67, 65), 'D' + data);
        QCOMPARE(replies.mid(i * 67 + 65, 2), withCrc(number(block) + data).right(2));
    }
    QVERIFY(board.chip.writes.empty());
}

void TestFirmwareProtocol::fastPage_data() {
    QTest::addColumn<bool>("canProtect");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("writes");
    QTest::addColumn<QList<int>>("protects");

    QTest::newRow("written") << true << false << QByteArray("K\0\x2A", 3) << 1 << QList<int>{};
    QTest::newRow("locked chip: unlocked, written") << true << true << QByteArray("K\0\x2A", 3) << 2
                                                    << QList<int>{0};
    QTest::newRow("locked, no protection sequence: refused") << false << true << QByteArray("F\0\x2A", 3) << 1
                                                             << QList<int>{};
}

// A page is written once its whole frame is in, and answered after.
void TestFirmwareProtocol::fastPage() {
    QFETCH(bool, canProtect);
    QFETCH(bool, locked);
    QFETCH(QByteArray, status);
    QFETCH(int, writes);
    QFETCH(QList<int>, protects);
    FastBoard board(canProtect);
    board.chip.locked = locked;
    board.enter();
    const QByteArray data = pattern(64, 0x11);
    const QByteArray page = frame('P', number(42) + data);
    QCOMPARE(board.send(page.left(page.size() - 1)), QByteArray());
    QVERIFY(board.chip.writes.empty());
    QCOMPARE(board.send(page.right(1)), status);
    QCOMPARE(int(board.chip.writes.size()), writes);
    QCOMPARE(board.chip.writes.back().address, 42 * 64);
    QCOMPARE(board.chip.writes.back().data, data);
    QCOMPARE(board.chip.protects, std::vector<int>(protects.begin(), protects.end()));
    QCOMPARE(chipBytes(board.chip, 42 * 64, 64) == data, status.startsWith('K'));
}

void TestFirmwareProtocol::fastEraseAndBlankCheck() {
    FastBoard board;
    board.enter();
    QByteArray progress;
    for (int page = 0; page < 128; ++page)
        progress += 'e' + number(page);
    QCOMPARE(board.send(frame('E')), progress + "K" + char(0));
    QCOMPARE(int(board.chip.writes.size()), 128);
    QCOMPARE(chipBytes(board.chip, 0, 8192), QByteArray(8192, char(0xFF)));
    QCOMPARE(board.send(frame('B')), withCrc(QByteArray("B\0\0\0\xFF\xFF\xFF\xFF", 8)));
    board.chip.memory[0x0123] = 0x45;
    board.chip.memory[0x1FFF] = 0x00;
    QCOMPARE(board.send(frame('B')), withCrc(QByteArray("B\0\0\x02\0\x01\x23\x45", 8)));
}

void TestFirmwareProtocol::fastProtection() {
    FastBoard board;
    board.enter();
    QCOMPARE(board.send(frame('L')), QByteArray("K\0", 2));
    QCOMPARE(board.send(frame('U')), QByteArray("K\0", 2));
    QCOMPARE(board.chip.protects, (std::vector<int>{1, 0}));
    QVERIFY(board.chip.writes.empty());
    FastBoard without(false);
    without.enter();
    QCOMPARE(without.send(frame('L')), QByteArray("FL"));
}

void TestFirmwareProtocol::fastFramesGoneWrong_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");

    QByteArray spoilt = frame('P', number(0x0107) + pattern(64, 3));
    spoilt[20] = char(~spoilt[20]);
    QTest::newRow("page with a spoilt byte: its number as it came") << spoilt << QByteArray("C\x01\x07");
    QByteArray read = frame('R', QByteArray("\x00\x00\x01", 3));
    read[5] = char(~read[5]);
    QTest::newRow("read with a spoilt CRC") << read << QByteArray("CR");
    QTest::newRow("read of no block") << frame('R', QByteArray("\x00\x05\x00", 3)) << QByteArray("F\x05");
    QTest::newRow("read of more than the chip") << frame('R', QByteArray("\x00\x00\x81", 3))
                                                << QByteArray("F\x00", 2);
    QTest::newRow("flash frames on an EEPROM") << frame('I') + frame('X', number(1)) << QByteArray("FIFX");
    QTest::newRow("unknown letters, one answer each") << QByteArray("xc") << QByteArray("??");
}

// Nothing happens to the chip, and the next frame is taken as one.
void TestFirmwareProtocol::fastFramesGoneWrong() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    FastBoard board;
    board.enter();
    QCOMPARE(board.send(sent), replies);
    QVERIFY(board.chip.writes.empty());
    QCOMPARE(board.send(frame('Q')), QByteArray("K\0", 2));
    QCOMPARE(board.rates, QList<int>{0});
    QCOMPARE(board.send("c"), QByteArray("c"));
}

void TestFirmwareProtocol::quietOfEachState_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("fastAfter");  // still in fast mode after the quiet
    QTest::addColumn<QList<int>>("rates");

    QTest::newRow("between classic commands") << QByteArray("c") << 0 << false << QList<int>{};
    QTest::newRow("inside a classic block") << QByteArray("r\x10", 2) << int(AT28_QUIET_TICKS) << false
                                            << QList<int>{};
    QTest::newRow("waiting for the confirmation") << QByteArray("F\x02\xFD") << int(AT28_SYNC_TICKS) << false
                                                  << QList<int>{2, 0};
    QTest::newRow("fast, between frames") << QByteArray("F\x02\xFD\x55\x5A") << int(AT28_QUIET_TICKS) << false
                                          << QList<int>{2, 0};
    QTest::newRow("fast, inside a frame") << QByteArray("F\x02\xFD\x55\x5AP\x01", 7) << int(AT28_FRAME_TICKS)
                                          << true << QList<int>{2};
}

// What a host that went quiet leaves behind: a frame is dropped, anything
// else ends at 9600 and classic.
void TestFirmwareProtocol::quietOfEachState() {
    QFETCH(QByteArray, sent);
    QFETCH(int, limit);
    QFETCH(bool, fastAfter);
    QFETCH(QList<int>, rates);
    FastBoard board;
    board.send(sent);
    QCOMPARE(int(at28_protocol_quiet_limit(&board.p)), limit);
    if (limit == 0)
        return;
    at28_protocol_abandon(&board.p);
    QCOMPARE(board.rates, rates);
    QCOMPARE(board.p.state == AT28_FAST, fastAfter);
    QCOMPARE(board.send(fastAfter ? frame('Q') : QByteArray("c")), fastAfter ? QByteArray("K\0", 2) : QByteArray("c"));
    QVERIFY(board.chip.writes.empty());
}

void TestFirmwareProtocol::olderHostsFramesAreNeverTaken_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");

    const QByteArray page = frame('P', char(3) + QByteArray(64, '\x01'));  // no letter among its bytes
    const QByteArray read = frame('R', QByteArray("\x02\x01", 2));
    QTest::newRow("a page, short of a byte") << page << QByteArray();
    QTest::newRow("a read, short of a byte") << read << QByteArray();
    // The next frame's letter ends each: its CRC holds for none.
    QTest::newRow("two pages") << page + page << QByteArray("C\x03\x01");
    QTest::newRow("a read, then a page") << read + page.left(1) << QByteArray("CR");
}

// A host of version 1 meeting a board of version 2 (it did not look at the
// version) sends one byte fewer in each numbered frame: no chip byte is read
// out or written for it, and the board stays in fast mode.
// What is left of a frame after the one the CRC refused gets "?" at most.
void TestFirmwareProtocol::olderHostsFramesAreNeverTaken() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    FastBoard board;
    board.enter();
    const QByteArray out = board.send(sent);
    QCOMPARE(out.left(replies.size()), replies);
    QCOMPARE(out.mid(replies.size()), QByteArray(out.size() - replies.size(), '?'));
    QVERIFY(board.chip.writes.empty());
    QVERIFY(board.p.state == AT28_FAST);
}

QTEST_APPLESS_MAIN(TestFirmwareProtocol)
#include "tst_firmwareprotocol.moc"
