// The firmware's protocol, compiled for the host, told which chip is in the
// socket: the chip frame and its answers, and what each chip changes in the
// exchanges after it (where addresses wrap, how far erase and blank check
// go, which chips have protection sequences). The fake chip is the largest
// of the family, so a firmware that wraps too late or too early shows.

#include "firmware/protocol.h"
#include "src/chip/chips.h"

#include <QTest>

#include <vector>

namespace {

constexpr int kLargest = 32768;

struct Write {
    int address;
    int n;
};

struct Board {
    explicit Board(bool canProtect = true) {
        ops = {this, read, writeBlock, canProtect ? protect : nullptr, nullptr, nullptr, nullptr};
        link = {this, [](void* c, std::uint8_t b) { static_cast<Board*>(c)->out += char(b); },
                [](void*, std::uint8_t) {}};
        at28_protocol_init(&p, &ops);
        at28_protocol_set_link(&p, &link);
        memory.fill(0xFF);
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

    std::array<std::uint8_t, kLargest> memory;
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

QByteArray writeBlock(int address, const QByteArray& data) {
    QByteArray bytes("w");
    bytes += char(data.size());
    bytes += char(address >> 8);
    bytes += char(address & 0xFF);
    bytes += char(0);
    return bytes + data;
}

const at28::chip::Chip& named(const char* name) { return *at28::chip::find(name); }

}  // namespace

Q_DECLARE_METATYPE(const at28::chip::Chip*)

class TestFirmwareChips : public QObject {
    Q_OBJECT

private slots:
    void chipFrameAnswers_data();
    void chipFrameAnswers();
    void eachChipWrapsAtItsSize_data();
    void eachChipWrapsAtItsSize();
    void eraseAndBlankCheckCoverTheChip_data();
    void eraseAndBlankCheckCoverTheChip();
    void protectionOnlyForChipsThatHaveIt_data();
    void protectionOnlyForChipsThatHaveIt();
    void withoutTheFrameTheChipIsTheDefault();
    void olderFirmwareAnswersEveryByteOfTheFrame();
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
    for (const at28::chip::Chip* chip : at28::chip::offered())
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
    const int last = std::min(blocks, 256) - 1;  // one byte of block number
    QCOMPARE(board.send(frame('P', char(last) + page)), status('K', last));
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

void TestFirmwareChips::eraseAndBlankCheckCoverTheChip_data() {
    QTest::addColumn<const at28::chip::Chip*>("chip");
    for (const at28::chip::Chip* chip : at28::chip::offered())
        QTest::addRow("%s", chip->name.data()) << chip;
}

void TestFirmwareChips::eraseAndBlankCheckCoverTheChip() {
    QFETCH(const at28::chip::Chip*, chip);
    Board board;
    board.memory.fill(0x00);
    board.enter();
    board.send(choose(chip->code));
    const int blocks = int(chip->bytes / AT28_PAGE_SIZE);
    QByteArray progress;
    for (int page = 0; page < blocks; ++page)
        progress += char(AT28_ERASED_PAGE | (page & 0x7F));
    QCOMPARE(board.send(frame('E')), progress + status('K', 0));
    QCOMPARE(int(board.writes.size()), blocks);
    // Everything past the chip's top is left alone, and counted by no one.
    const int past = int(chip->bytes) % kLargest;
    QByteArray blank("B\0\0\xFF\xFF\xFF", 6);
    if (past != 0) {
        QCOMPARE(board.memory[std::size_t(past)], std::uint8_t(0x00));
    }
    QCOMPARE(board.send(frame('B')), withCrc(blank));
    const int lastAddress = int(chip->bytes) - 1;
    board.memory[std::size_t(lastAddress)] = 0x12;
    board.memory[7] = 0x34;
    QByteArray two("B\0\x02\0\x07\x34", 6);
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
    QCOMPARE(board.send(frame('P', QByteArray(1, '\0') + QByteArray(AT28_PAGE_SIZE, 'x'))),
             status(has ? 'K' : 'F', 0));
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

QTEST_APPLESS_MAIN(TestFirmwareChips)
#include "tst_firmwarechips.moc"
