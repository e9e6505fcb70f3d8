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
        ops = {this, read, writePage, nullptr};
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
    at28_chip_ops ops;
    int fed = 0;

private:
    static std::uint8_t read(void* context, std::uint16_t address) {
        return static_cast<FakeChip*>(context)->memory[address];
    }

    static std::uint8_t writePage(void* context, std::uint16_t address, const std::uint8_t* data,
                                  std::uint8_t n) {
        auto* chip = static_cast<FakeChip*>(context);
        const int index = int(chip->writes.size());
        chip->writes.push_back({address, QByteArray(reinterpret_cast<const char*>(data), n), chip->fed});
        if (std::find(chip->failingPages.begin(), chip->failingPages.end(), index) != chip->failingPages.end())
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

QTEST_APPLESS_MAIN(TestFirmwareProtocol)
#include "tst_firmwareprotocol.moc"
