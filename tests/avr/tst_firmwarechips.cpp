// The firmware's protocol, compiled for the host, told which chip is in the
// socket: the chip frame and its answers, and what each chip changes in the
// exchanges after it (where addresses wrap, how far erase and blank check
// go, which chips have protection sequences), the wide frames' numbers up to
// a 512 KB chip's, and the flash chips' frames. The fake chip is the largest
// of the family, so a firmware that wraps too late or too early shows.

#include "firmware/protocol.h"
#include "src/chip/chips.h"

#include <QTest>

#include <vector>

namespace {

constexpr int kLargest = 1 << AT28_ADDRESS_LINES;

struct Write {
    int address;
    int n;
    bool erased = false;  // through the chip's write onto erased bytes
};

struct Board {
    explicit Board(bool canProtect = true, bool flashOps = true) : memory(kLargest, 0xFF) {
        ops = {this, read, writeBlock, canProtect ? protect : nullptr, flashOps ? readId : nullptr,
               flashOps ? eraseSector : nullptr, flashOps ? eraseChip : nullptr, nullptr, flashOps ? writeErased : nullptr};
        link = {this, [](void* c, std::uint8_t b) { static_cast<Board*>(c)->out += char(b); },
                [](void*, std::uint8_t) {}};
        at28_protocol_init(&p, &ops);
        at28_protocol_set_link(&p, &link);
    }

    QByteArray send(const QByteArray& bytes) {
        out.clear();
        for (char byte : bytes)
            at28_protocol_receive(&p, std::uint8_t(byte));
        return out;
    }
    void enter() { send(QByteArray("F\x03\xFC\x55\x5A", 5)); }

    static std::uint8_t read(void* c, std::uint32_t address) {
        return static_cast<Board*>(c)->memory[address % kLargest];
    }
    static std::uint8_t writeBlock(void* c, std::uint32_t address, const std::uint8_t* data, std::uint8_t n) {
        auto* board = static_cast<Board*>(c);
        board->writes.push_back({int(address), n});
        if (board->locked)
            return 0;
        for (int i = 0; i < n; ++i)
            board->memory[(address + i) % kLargest] = data[i];
        return 1;
    }
    static void protect(void* c, std::uint8_t on) {
        auto* board = static_cast<Board*>(c);
        board->protects.push_back(on);
        board->locked = on;
    }

    // As writeBlock, told apart in `writes` by `erased`.
    static std::uint8_t writeErased(void* c, std::uint32_t address, const std::uint8_t* data, std::uint8_t n) {
        auto* board = static_cast<Board*>(c);
        const std::uint8_t ok = writeBlock(c, address, data, n);
        board->writes.back().erased = true;
        return ok;
    }
    static std::uint16_t readId(void*) { return 0xBFB7; }
    static std::uint8_t eraseSector(void* c, std::uint32_t address) {
        auto* board = static_cast<Board*>(c);
        board->erased.push_back(int(address));
        return board->eraseEnds;
    }
    static std::uint8_t eraseChip(void* c) {
        auto* board = static_cast<Board*>(c);
        board->erased.push_back(-1);
        return board->eraseEnds;
    }

    std::vector<std::uint8_t> memory;
    std::vector<int> erased;  // sector addresses, -1 for the whole chip
    std::uint8_t eraseEnds = 1;
    std::vector<Write> writes;
    std::vector<int> protects;
    bool locked = false;
    at28_chip_ops ops{};
    at28_link_ops link{};
    at28_protocol p{};
    QByteArray out;
};

QByteArray withCrc(const QByteArray& bytes) {
    const std::uint16_t crc =
        at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

QByteArray frame(char letter, const QByteArray& fields = {}) { return withCrc(letter + fields); }
QByteArray choose(int code) { return frame(AT28_CHOOSE, QByteArray(1, char(code))); }

QByteArray status(char letter, int argument) { return QByteArray(1, letter) + char(argument); }
QByteArray number(int n) { return QByteArray(1, char(n >> 8)) + char(n & 0xFF); }
QByteArray pageStatus(char letter, int page) { return letter + number(page); }

QByteArray writeBlock(int address, const QByteArray& data) {
    QByteArray bytes("w");
    bytes += char(data.size());
    bytes += char(address >> 8);
    bytes += char(address & 0xFF);
    bytes += char(0);
    return bytes + data;
}

const at28::chip::Chip& named(const char* name) { return *at28::chip::find(name); }
// The flash chips are in the board's table before the host offers them.
const at28_part& part(const char* name) {
    for (const at28::chip::Chip& chip : at28::chip::kChips)
        if (chip.name == name)
            return *at28_part_find(chip.code);
    return *at28_part_default();
}

}  // namespace

Q_DECLARE_METATYPE(const at28::chip::Chip*)

class TestFirmwareChips : public QObject {
    Q_OBJECT

private slots:
    void chipFrameAnswers_data();
    void chipFrameAnswers();
    void eachChipWrapsAtItsSize_data();
    void eachChipWrapsAtItsSize();
    void blockCountsArePowersOfTwo();
    void eraseAndBlankCheckCoverTheChip_data();
    void eraseAndBlankCheckCoverTheChip();
    void protectionOnlyForChipsThatHaveIt_data();
    void protectionOnlyForChipsThatHaveIt();
    void withoutTheFrameTheChipIsTheDefault();
    void olderFirmwareAnswersEveryByteOfTheFrame();
    void wideNumbers_data();
    void wideNumbers();
    void wideEraseAndBlankCount();
    void flashFrames_data();
    void flashFrames();
    void pagesOntoErasedBytes_data();
    void pagesOntoErasedBytes();
};

void TestFirmwareChips::chipFrameAnswers_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("chipAfter");

    const int byDefault = at28::chip::defaultChip().code;
    for (const at28::chip::Chip& chip : at28::chip::kChips)
        QTest::addRow("%s", chip.name.data()) << choose(chip.code) << status('K', chip.code) << int(chip.code);
    QTest::newRow("unknown code") << choose(0x66) << status('F', 0x66) << byDefault;
    const int past = int(std::size(at28::chip::kChips)) + 1;
    QTest::newRow("one past the table") << choose(past) << status('F', past) << byDefault;
    QByteArray spoilt = choose(named("AT28C256").code);
    spoilt[1] = char(named("AT28C16").code);
    QTest::newRow("bad CRC") << spoilt << status('C', 'S') << byDefault;
}

void TestFirmwareChips::chipFrameAnswers() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(int, chipAfter);
    Board board;
    board.enter();
    QCOMPARE(board.send(sent), answer);
    QCOMPARE(int(board.p.part->code), chipAfter);
    // The frame is whole: the next one is a frame again.
    QCOMPARE(board.send(frame('Q')), status('K', 0));
}

void TestFirmwareChips::eachChipWrapsAtItsSize_data() {
    QTest::addColumn<const at28::chip::Chip*>("chip");
    // The EEPROMs; the flash chips' byte programs and erases are tst_avrflash's.
    for (const at28::chip::Chip* chip : at28::chip::offered(at28::chip::Kind::Eeprom))
        QTest::addRow("%s", chip->name.data()) << chip;
}

// The chip's last block is read and written at its own place, and one block
// past its end lands on its first: A11..A14 reach a chip only where it has them.
void TestFirmwareChips::eachChipWrapsAtItsSize() {
    QFETCH(const at28::chip::Chip*, chip);
    Board board;
    board.enter();
    QCOMPARE(board.send(choose(chip->code)), status('K', chip->code));
    const int blocks = int(chip->bytes / AT28_PAGE_SIZE);
    QByteArray page(AT28_PAGE_SIZE, '\0');
    for (int i = 0; i < page.size(); ++i)
        page[i] = char(i * 3 + 1);
    const int last = blocks - 1;
    QCOMPARE(board.send(frame('P', number(last) + page)), pageStatus('K', last));
    QCOMPARE(board.writes.back().address, last * AT28_PAGE_SIZE);
    QCOMPARE(board.send(frame('Q')), status('K', 0));
    // A classic block straddling the chip's top goes on at its address 0.
    const int top = int(chip->bytes) - 2;
    QCOMPARE(board.send(writeBlock(top, "abcd")), QByteArray("w") + char(4) + char(top >> 8) + char(top & 0xFF) +
                                                      char(0) + "abcd");
    QCOMPARE(board.writes.back().address, 0);
    QCOMPARE(board.writes.back().n, 2);
    QCOMPARE(board.memory[std::size_t(top)], std::uint8_t('a'));
    QCOMPARE(board.memory[0], std::uint8_t('c'));
    QCOMPARE(board.memory[chip->bytes % kLargest], std::uint8_t(chip->bytes == kLargest ? 'c' : 0xFF));
}

// The board wraps a block number by a mask of the chip's count of blocks,
// which holds for a count that is a power of two alone.
void TestFirmwareChips::blockCountsArePowersOfTwo() {
    for (const at28::chip::Chip& chip : at28::chip::kChips) {
        const at28_part* board = at28_part_find(chip.code);
        QVERIFY2(board, chip.name.data());
        const std::uint32_t blocks = board->bytes / AT28_PAGE_SIZE;
        QVERIFY2(blocks > 0 && (blocks & (blocks - 1)) == 0, chip.name.data());
    }
}

void TestFirmwareChips::eraseAndBlankCheckCoverTheChip_data() {
    QTest::addColumn<const at28::chip::Chip*>("chip");
    // The EEPROMs; the flash chips' byte programs and erases are tst_avrflash's.
    for (const at28::chip::Chip* chip : at28::chip::offered(at28::chip::Kind::Eeprom))
        QTest::addRow("%s", chip->name.data()) << chip;
}

void TestFirmwareChips::eraseAndBlankCheckCoverTheChip() {
    QFETCH(const at28::chip::Chip*, chip);
    Board board;
    board.memory.assign(kLargest, 0x00);
    board.enter();
    board.send(choose(chip->code));
    const int blocks = int(chip->bytes / AT28_PAGE_SIZE);
    QByteArray progress;
    for (int page = 0; page < blocks; ++page)
        progress += pageStatus('e', page);
    QCOMPARE(board.send(frame('E')), progress + status('K', 0));
    QCOMPARE(int(board.writes.size()), blocks);
    // Everything past the chip's top is left alone, and counted by no one.
    const int past = int(chip->bytes) % kLargest;
    QByteArray blank("B\0\0\0\xFF\xFF\xFF\xFF", 8);
    if (past != 0) {
        QCOMPARE(board.memory[std::size_t(past)], std::uint8_t(0x00));
    }
    QCOMPARE(board.send(frame('B')), withCrc(blank));
    const int lastAddress = int(chip->bytes) - 1;
    board.memory[std::size_t(lastAddress)] = 0x12;
    board.memory[7] = 0x34;
    QByteArray two("B\0\0\x02\0\0\x07\x34", 8);
    QCOMPARE(board.send(frame('B')), withCrc(two));
}

void TestFirmwareChips::protectionOnlyForChipsThatHaveIt_data() {
    QTest::addColumn<const at28::chip::Chip*>("chip");
    for (const at28::chip::Chip* chip : at28::chip::offered())
        QTest::addRow("%s", chip->name.data()) << chip;
}

// A chip without the sequences would take them for three data bytes at
// 1555, 0AAA and 1555: they are never sent to it, neither asked for nor as
// the retry of a refused write.
void TestFirmwareChips::protectionOnlyForChipsThatHaveIt() {
    QFETCH(const at28::chip::Chip*, chip);
    const bool has = chip->protection.present();
    Board board;
    board.enter();
    board.send(choose(chip->code));
    QCOMPARE(board.send(frame('L')), has ? status('K', 0) : status('F', 'L'));
    QCOMPARE(board.send(frame('U')), has ? status('K', 0) : status('F', 'U'));
    const std::vector<int> lockThenUnlock{1, 0};
    QCOMPARE(board.protects, has ? lockThenUnlock : std::vector<int>());
    board.protects.clear();
    board.locked = true;
    QCOMPARE(board.send(frame('P', number(0) + QByteArray(AT28_PAGE_SIZE, 'x'))), pageStatus(has ? 'K' : 'F', 0));
    QCOMPARE(board.protects, has ? std::vector<int>(1, 0) : std::vector<int>());
}

void TestFirmwareChips::withoutTheFrameTheChipIsTheDefault() {
    Board board;
    QCOMPARE(int(board.p.part->code), int(at28::chip::defaultChip().code));
    const int top = int(at28::chip::defaultChip().bytes) - 1;
    board.send(writeBlock(top + 1, "z"));
    QCOMPARE(board.writes.back().address, 0);
}

// A board whose firmware predates the chip frame takes each of its bytes for
// the first of a frame: it answers "?" to all four, and none of them (a CRC
// byte that happened to be a letter) starts a frame of its own that the
// host's next frame would complete.
void TestFirmwareChips::olderFirmwareAnswersEveryByteOfTheFrame() {
    const QByteArray letters("RPEBLUQS");
    for (const at28::chip::Chip* chip : at28::chip::offered()) {
        const QByteArray sent = choose(chip->code);
        for (char byte : sent.mid(1))
            QVERIFY2(!letters.contains(byte), chip->name.data());
    }
}

void TestFirmwareChips::wideNumbers_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("block");  // as sent
    QTest::addColumn<int>("at");     // the chip address it names

    const int c256 = named("AT28C256").code;
    const int c040 = part("SST39SF040").code;
    QTest::newRow("AT28C256, block 256: the high byte counts") << c256 << 256 << 256 * 64;
    QTest::newRow("AT28C256, its last block") << c256 << 511 << 511 * 64;
    QTest::newRow("AT28C256, one past its last wraps") << c256 << 512 << 0;
    QTest::newRow("SST39SF040, its last block, 512 KB") << c040 << 8191 << 8191 * 64;
    QTest::newRow("SST39SF040, a block past 32 KB") << c040 << 0x1234 << 0x1234 * 64;
    QTest::newRow("SST39SF010A, one past its last wraps") << int(part("SST39SF010A").code) << 2048 << 0;
}

// A read and a page at one block number: each lands at the address the two
// bytes name, the read's CRC covering both of them.
void TestFirmwareChips::wideNumbers() {
    QFETCH(int, code);
    QFETCH(int, block);
    QFETCH(int, at);
    Board board;
    board.enter();
    board.send(choose(code));
    QByteArray page(AT28_PAGE_SIZE, '\0');
    for (int i = 0; i < page.size(); ++i)
        page[i] = char(i * 5 + 3);
    QCOMPARE(board.send(frame('P', number(block) + page)), pageStatus('K', block % int(board.p.part->bytes / 64)));
    QCOMPARE(board.writes.back().address, at);
    QCOMPARE(board.send(frame('R', number(block) + char(1))),
             'D' + page + withCrc(number(at / 64) + page).right(2));
}

// Progress past page 127 names its page (seven bits would wrap it to 0),
// and a count past 65535 and an address past 64 KB are told whole.
void TestFirmwareChips::wideEraseAndBlankCount() {
    Board board;
    board.enter();
    board.send(choose(named("AT28C256").code));
    board.memory.assign(kLargest, 0x00);
    const QByteArray erased = board.send(frame('E'));
    QCOMPARE(int(erased.size()), 512 * 3 + 2);
    QCOMPARE(erased.mid(128 * 3, 3), pageStatus('e', 128));
    QCOMPARE(erased.mid(511 * 3, 3), pageStatus('e', 511));
    board.send(choose(part("SST39SF040").code));
    board.memory.assign(kLargest, 0xFF);
    for (int a = 0x10000; a < 0x10000 + 0x10001 + 0x20; ++a)
        board.memory[std::size_t(a)] = 0x5A;
    QCOMPARE(board.send(frame('B')), withCrc(QByteArray("B\x01\0\x21\x01\0\0\x5A", 8)));
}

void TestFirmwareChips::flashFrames_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("flashOps");
    QTest::addColumn<bool>("eraseEnds");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<std::vector<int>>("erased");

    const QByteArray id = withCrc(QByteArray("I\xBF\xB7", 3));
    QTest::newRow("ID") << "SST39SF040" << true << true << frame('I') << id << std::vector<int>{};
    QTest::newRow("sector 3") << "SST39SF040" << true << true << frame('X', number(3)) << status('K', 0)
                              << std::vector<int>{3 * 4096};
    QTest::newRow("the last sector of 512 KB") << "SST39SF040" << true << true << frame('X', number(127))
                                               << status('K', 0) << std::vector<int>{127 * 4096};
    QTest::newRow("a sector past the chip's wraps") << "SST39SF010A" << true << true << frame('X', number(33))
                                                    << status('K', 0) << std::vector<int>{4096};
    QTest::newRow("sector erase too slow") << "SST39SF040" << true << false << frame('X', number(3))
                                           << status('F', 0) << std::vector<int>{3 * 4096};
    QTest::newRow("chip erase: no progress") << "SST39SF020A" << true << true << frame('E') << status('K', 0)
                                             << std::vector<int>{-1};
    QTest::newRow("chip erase too slow") << "SST39SF020A" << true << false << frame('E')
                                         << pageStatus('F', 0) << std::vector<int>{-1};
    for (const char* letter : {"I", "X", "E"}) {
        const QByteArray sent = letter[0] == 'X' ? frame('X', number(0)) : frame(letter[0]);
        QTest::addRow("%s, board without the flash operations", letter)
            << "SST39SF040" << false << true << sent << status('F', letter[0]) << std::vector<int>{};
    }
    QTest::newRow("ID of an EEPROM") << "AT28C256" << true << true << frame('I') << status('F', 'I')
                                     << std::vector<int>{};
    QTest::newRow("sector of an EEPROM") << "AT28C256" << true << true << frame('X', number(0))
                                         << status('F', 'X') << std::vector<int>{};
}

void TestFirmwareChips::flashFrames() {
    QFETCH(QString, chip);
    QFETCH(bool, flashOps);
    QFETCH(bool, eraseEnds);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(std::vector<int>, erased);
    Board board(true, flashOps);
    board.eraseEnds = eraseEnds;
    board.enter();
    const at28_part& chosen = part(chip.toLatin1().constData());
    QCOMPARE(board.send(choose(chosen.code)), status('K', chosen.code));
    QCOMPARE(board.send(sent), answer);
    QCOMPARE(board.erased, erased);
    QVERIFY(board.writes.empty());
    QCOMPARE(board.send(frame('Q')), status('K', 0));
}

// A page frame whose number has AT28_PAGE_ERASED goes to the chip's write
// onto erased bytes, a flash chip's alone; the bit takes no part in the
// address, and the status names the page without it.
void TestFirmwareChips::pagesOntoErasedBytes_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("flashOps");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("erased");
    QTest::newRow("flash, erased") << "SST39SF040" << true << (AT28_PAGE_ERASED | 0x1FFF) << 0x1FFF << true;
    QTest::newRow("flash, as ever") << "SST39SF040" << true << 0x1FFF << 0x1FFF << false;
    QTest::newRow("flash, erased, wrapped") << "SST39SF010A" << true << (AT28_PAGE_ERASED | 0x0801) << 1 << true;
    QTest::newRow("board without the write onto erased bytes")
        << "SST39SF040" << false << (AT28_PAGE_ERASED | 5) << 5 << false;
    QTest::newRow("an EEPROM ignores the bit") << "AT28C256" << true << (AT28_PAGE_ERASED | 3) << 3 << false;
}

void TestFirmwareChips::pagesOntoErasedBytes() {
    QFETCH(QString, chip);
    QFETCH(bool, flashOps);
    QFETCH(int, number);
    QFETCH(int, page);
    QFETCH(bool, erased);
    Board board(true, flashOps);
    board.enter();
    const at28_part& chosen = part(chip.toLatin1().constData());
    QCOMPARE(board.send(choose(chosen.code)), status('K', chosen.code));
    QByteArray data;
    for (int i = 0; i < AT28_PAGE_SIZE; ++i)
        data += char(i * 3);
    // The status goes out with the next reply: the one of the leave frame.
    QCOMPARE(board.send(frame(AT28_PROGRAM, ::number(number) + data) + frame('Q')),
             pageStatus('K', page) + status('K', 0));
    QCOMPARE(int(board.writes.size()), 1);
    QCOMPARE(board.writes[0].address, page * AT28_PAGE_SIZE);
    QCOMPARE(board.writes[0].erased, erased);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(board.memory.data()) + page * AT28_PAGE_SIZE, AT28_PAGE_SIZE),
             data);
}

QTEST_APPLESS_MAIN(TestFirmwareChips)
#include "tst_firmwarechips.moc"
