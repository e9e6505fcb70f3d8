// The board model in-process: the command set, the chip and the fault modes;
// with a flash chip in the socket, the chip operations the protocol gets.

#include "sim/boardmodel.h"
#include "exchangecases.h"

#include <QTest>

using at28::sim::BoardModel;
using at28::sim::Fault;
using at28::sim::FaultConfig;

Q_DECLARE_METATYPE(at28::sim::Fault)

namespace {

FaultConfig faultFrom(const QString& text) {
    FaultConfig config;
    if (!text.isEmpty() && !at28::sim::parseFault(text.toStdString(), config))
        qFatal("bad fault in test table: %s", qPrintable(text));
    return config;
}

QByteArray send(BoardModel& model, const QByteArray& bytes) {
    QByteArray replies;
    for (char byte : bytes)
        replies += QByteArray::fromStdString(model.receive(std::uint8_t(byte)).bytes);
    return replies;
}

QByteArray withCrc(const QByteArray& bytes) {
    const std::uint16_t crc =
        at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

const at28::chip::Chip& named(const char* name) { return *at28::chip::find(name); }

// The flash rows are in the table, not yet offered to the user.
const at28::chip::Chip& flashChip(const char* name) {
    for (const at28::chip::Chip& part : at28::chip::kChips)
        if (part.name == name)
            return part;
    qFatal("no chip %s", name);
}

QByteArray chipAt(const BoardModel& model, int address, int count) {
    return QByteArray(reinterpret_cast<const char*>(model.chip().data()) + address, count);
}

}  // namespace

class TestBoardModel : public QObject {
    Q_OBJECT

private slots:
    void exchanges_data();
    void exchanges();
    void timingFaults_data();
    void timingFaults();
    void writeBlocks_data();
    void writeBlocks();
    void hostQuietDropsAnOpenBlock();
    void parseFault_data();
    void parseFault();
    void firmwareChipAgainstTheSocketsChip_data();
    void firmwareChipAgainstTheSocketsChip();
    void flashChipOperations_data();
    void flashChipOperations();
    void flashPagesThroughTheFrames();
};

void TestBoardModel::exchanges_data() {
    addExchangeColumns();
    addProtocolRows();
    addFaultRows();
}

void TestBoardModel::exchanges() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, replies);
    QCOMPARE(sent.size(), replies.size());

    BoardModel model(faultFrom(fault));
    QByteArrayList got;
    for (char byte : sent) {
        const auto reply = model.receive(static_cast<std::uint8_t>(byte));
        QVERIFY(!reply.late);
        got.append(QByteArray::fromStdString(reply.bytes));
    }
    QCOMPARE(got, replies);
    QVERIFY(!model.hungUp());
    QCOMPARE(model.bytesReceived(), long(sent.size()));
}

// Replies marked late, and the byte from which the device is gone.
void TestBoardModel::timingFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QList<bool>>("late");
    QTest::addColumn<int>("goneAt");  // index of the byte that hangs up, -1: never

    QTest::newRow("late from 1") << "late" << QByteArray("cc") << QByteArrayList{"c", "c"}
                                 << QList<bool>{true, true} << -1;
    // A late reply is still the right one: the block goes on underneath.
    QTest::newRow("late from 3") << "late:3" << bytes({'r', 1, 0, 0, 0, 0})
                                 << echoes(bytes({'r', 1, 0, 0, 0, 0xFF}))
                                 << QList<bool>{false, false, true, true, true, true} << -1;
    QTest::newRow("late once at 2") << "late-once:2" << QByteArray("ccc") << QByteArrayList{"c", "c", "c"}
                                    << QList<bool>{false, true, false} << -1;
    QTest::newRow("hang-up at once") << "hang-up" << QByteArray("cc") << QByteArrayList{"", ""}
                                     << QList<bool>{false, false} << 0;
    QTest::newRow("hang-up after 2") << "hang-up:2" << QByteArray("cccc") << QByteArrayList{"c", "c", "", ""}
                                     << QList<bool>{false, false, false, false} << 2;
}

void TestBoardModel::timingFaults() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, replies);
    QFETCH(QList<bool>, late);
    QFETCH(int, goneAt);

    BoardModel model(faultFrom(fault));
    for (int i = 0; i < sent.size(); ++i) {
        const auto reply = model.receive(static_cast<std::uint8_t>(sent[i]));
        QCOMPARE(QByteArray::fromStdString(reply.bytes), replies[i]);
        QCOMPARE(reply.late, late[i]);
        QCOMPARE(model.hungUp(), goneAt >= 0 && i >= goneAt);
    }
}

// What the chip holds after the host's bytes, and when the board says a write
// block is complete (the simulator saves the chip file then).
void TestBoardModel::writeBlocks_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("blocks");

    QTest::newRow("one block") << QString() << bytes({'w', 4, 0x01, 0x20, 0, 1, 2, 3, 4}) << 0x120 << bytes({1, 2, 3, 4}) << 1;
    QTest::newRow("two blocks") << QString() << bytes({'w', 1, 0, 0, 0, 0xAA, 'w', 1, 0, 1, 0, 0xBB}) << 0
                                << bytes({0xAA, 0xBB}) << 2;
    QTest::newRow("wrapping block") << QString() << bytes({'w', 3, 0x1F, 0xFF, 0, 7, 8, 9}) << 0 << bytes({8, 9}) << 1;
    QTest::newRow("count 0") << QString() << bytes({'w', 0, 0, 0, 0}) << 0 << bytes({0xFF}) << 1;
    // The firmware writes a page when the page or the block ends: the bytes of
    // an unfinished page never reach the chip, a page already ended does.
    QTest::newRow("unfinished block") << QString() << bytes({'w', 3, 0, 0, 0, 5, 6}) << 0 << bytes({0xFF, 0xFF, 0xFF}) << 0;
    QTest::newRow("unfinished block past a page")
        << QString() << bytes({'w', 3, 0, 0x3F, 0, 5, 6}) << 0x3F << bytes({5, 0xFF, 0xFF}) << 0;
    QTest::newRow("block across pages")
        << QString() << bytes({'w', 3, 0, 0x3F, 0, 5, 6, 7}) << 0x3F << bytes({5, 6, 7}) << 1;
    // Still a complete write block for the host that persists the chip.
    QTest::newRow("address record") << QString() << bytes({'w', 2, 0, 0, 0x02, 0x10, 0x00}) << 0
                                    << bytes({0xFF, 0xFF}) << 1;
    QTest::newRow("read changes nothing") << QString() << bytes({'r', 2, 0, 0, 0, 0x12, 0x34}) << 0 << bytes({0xFF, 0xFF}) << 0;
    QTest::newRow("silent board still writes")
        << "silent" << bytes({'w', 1, 0, 0, 0, 0x42}) << 0 << bytes({0x42}) << 1;
}

void TestBoardModel::writeBlocks() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, sent);
    QFETCH(int, address);
    QFETCH(QByteArray, expected);
    QFETCH(int, blocks);

    BoardModel model(faultFrom(fault));
    int completed = 0;
    int lastByteIndex = -1;
    model.onWriteBlock = [&] {
        ++completed;
        lastByteIndex = int(model.bytesReceived()) - 1;
    };
    for (char byte : sent)
        model.receive(static_cast<std::uint8_t>(byte));
    QCOMPARE(completed, blocks);
    QCOMPARE(chipAt(model, address, expected.size()), expected);
    // Called on the block's last byte, not later.
    if (blocks > 0)
        QCOMPARE(lastByteIndex, int(sent.size()) - 1);
}

// The host's quiet second: the unfinished block's bytes are not written and
// the next byte is a command again; between commands it changes nothing.
void TestBoardModel::hostQuietDropsAnOpenBlock() {
    BoardModel model;
    model.hostQuiet();
    for (char byte : bytes({'w', 4, 0, 0, 0, 1, 2}))
        model.receive(static_cast<std::uint8_t>(byte));
    model.hostQuiet();
    QCOMPARE(QByteArray::fromStdString(model.receive('c').bytes), QByteArray("c"));
    for (char byte : bytes({'w', 1, 0, 3, 0, 9}))
        model.receive(static_cast<std::uint8_t>(byte));
    QCOMPARE(chipAt(model, 0, 4), bytes({0xFF, 0xFF, 0xFF, 9}));
}

void TestBoardModel::parseFault_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Fault>("mode");
    QTest::addColumn<int>("n");

    QTest::newRow("none") << "none" << true << Fault::None << 0;
    QTest::newRow("silent") << "silent" << true << Fault::Silent << 0;
    QTest::newRow("silent-after") << "silent-after" << true << Fault::SilentAfter << 0;
    QTest::newRow("silent-after:5") << "silent-after:5" << true << Fault::SilentAfter << 5;
    QTest::newRow("wrong-echo") << "wrong-echo" << true << Fault::WrongEcho << 1;
    QTest::newRow("wrong-echo:700") << "wrong-echo:700" << true << Fault::WrongEcho << 700;
    QTest::newRow("upper-c") << "upper-c" << true << Fault::UpperC << 0;
    QTest::newRow("two-c") << "two-c" << true << Fault::TwoCs << 0;
    QTest::newRow("late") << "late" << true << Fault::Late << 1;
    QTest::newRow("late:3") << "late:3" << true << Fault::Late << 3;
    QTest::newRow("late-once") << "late-once" << true << Fault::LateOnce << 1;
    QTest::newRow("late-once:2113") << "late-once:2113" << true << Fault::LateOnce << 2113;
    QTest::newRow("late-once:0") << "late-once:0" << false << Fault::None << 0;
    QTest::newRow("hang-up") << "hang-up" << true << Fault::HangUp << 0;
    QTest::newRow("hang-up:12") << "hang-up:12" << true << Fault::HangUp << 12;

    QTest::newRow("wrong-echo:0") << "wrong-echo:0" << false << Fault::None << 0;
    QTest::newRow("late:0") << "late:0" << false << Fault::None << 0;
    QTest::newRow("late:-1") << "late:-1" << false << Fault::None << 0;
    QTest::newRow("late:2x") << "late:2x" << false << Fault::None << 0;
    QTest::newRow("late:") << "late:" << false << Fault::None << 0;
    QTest::newRow("huge count") << "late:99999999999" << false << Fault::None << 0;
    QTest::newRow("count on silent") << "silent:3" << false << Fault::None << 0;
    QTest::newRow("upper case") << "Silent" << false << Fault::None << 0;
    QTest::newRow("unknown") << "noisy" << false << Fault::None << 0;
    QTest::newRow("empty") << "" << false << Fault::None << 0;
}

void TestBoardModel::parseFault() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(Fault, mode);
    QFETCH(int, n);

    // A refused text leaves what was there.
    FaultConfig config{Fault::None, 0};
    QCOMPARE(at28::sim::parseFault(text.toStdString(), config), ok);
    QCOMPARE(config.mode, mode);
    QCOMPARE(config.n, n);
}

void TestBoardModel::firmwareChipAgainstTheSocketsChip_data() {
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QString>("named");  // the chip the host names to the firmware
    QTest::addColumn<int>("address");    // a classic read here
    QTest::addColumn<int>("reaches");    // reads this byte of the socket's chip

    // A13 and A14 reach nothing on an 8 KB chip: the upper 24 KB mirror it.
    QTest::newRow("28C256 named, 28C64B in the socket") << "AT28C64B" << "AT28C256" << 0x7F00 << 0x1F00;
    QTest::newRow("28C256 named and in the socket") << "AT28C256" << "AT28C256" << 0x7F00 << 0x7F00;
    // The firmware masks to the chip it was told: a 28C16 named over a
    // 28C256 never reaches past 2 KB.
    QTest::newRow("28C16 named, 28C256 in the socket") << "AT28C256" << "AT28C16" << 0x7F00 << 0x0700;
    QTest::newRow("nothing named, 28C256 in the socket") << "AT28C256" << "" << 0x7F00 << 0x1F00;
}

void TestBoardModel::firmwareChipAgainstTheSocketsChip() {
    QFETCH(QString, socket);
    QFETCH(QString, named);
    QFETCH(int, address);
    QFETCH(int, reaches);
    BoardModel model({}, ::named(socket.toLatin1().constData()));
    for (std::size_t a = 0; a < model.chip().size(); ++a)
        model.chip()[a] = std::uint8_t(a ^ (a >> 8));
    if (!named.isEmpty()) {
        const int code = ::named(named.toLatin1().constData()).code;
        QCOMPARE(send(model, QByteArray("F\x03\xFC\x55\x5A", 5)), QByteArray("F\x03K\xA5\x03", 5));
        QCOMPARE(send(model, withCrc(QByteArray(1, AT28_CHOOSE) + char(code))), QByteArray(1, 'K') + char(code));
        QCOMPARE(send(model, withCrc("Q")), QByteArray("K\0", 2));
    }
    const QByteArray header = QByteArray("r\x04", 2) + char(address >> 8) + char(address & 0xFF) + char(0);
    QCOMPARE(send(model, header + QByteArray(4, '\0')).mid(5), chipAt(model, reaches, 4));
}

void TestBoardModel::flashChipOperations_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");    // for a program
    QTest::addColumn<int>("returns");
    QTest::addColumn<int>("firstChanged");   // the bytes now FF or programmed, -1: none
    QTest::addColumn<int>("changed");

    QTest::newRow("ID of the 010A") << "SST39SF010A" << "id" << 0 << QByteArray() << 0xBFB5 << -1 << 0;
    QTest::newRow("ID of the 040") << "SST39SF040" << "id" << 0 << QByteArray() << 0xBFB7 << -1 << 0;
    QTest::newRow("sector erase, inside the top sector")
        << "SST39SF040" << "sector" << 0x7FFFE << QByteArray() << 1 << 0x7F000 << 4096;
    QTest::newRow("sector erase, its first byte")
        << "SST39SF020A" << "sector" << 0x21000 << QByteArray() << 1 << 0x21000 << 4096;
    QTest::newRow("chip erase") << "SST39SF010A" << "chip" << 0 << QByteArray() << 1 << 0 << 131072;
    QTest::newRow("program clears bits past 64 KB")
        << "SST39SF040" << "program" << 0x6543F << QByteArray("\x40\x01", 2) << 1 << 0x6543F << 2;
    // The chip holds 55 there: 0x0F would need bits made 1 again.
    QTest::newRow("program needing an erase")
        << "SST39SF010A" << "program" << 0x100 << QByteArray("\x0F", 1) << 0 << -1 << 0;
}

// Each operation against a chip holding 55 everywhere: what it returns and
// which bytes it changed; a program never asks a 0 bit to become 1.
void TestBoardModel::flashChipOperations() {
    QFETCH(QString, part);
    QFETCH(QString, operation);
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    QFETCH(int, returns);
    QFETCH(int, firstChanged);
    QFETCH(int, changed);
    BoardModel model({}, flashChip(part.toLatin1().constData()));
    std::fill(model.chip().begin(), model.chip().end(), std::uint8_t(0x55));
    const at28_chip_ops ops = at28::sim::flashChipOps(model);
    int result = 0;
    if (operation == "id")
        result = ops.read_id(ops.context);
    else if (operation == "sector")
        result = ops.erase_sector(ops.context, std::uint32_t(address));
    else if (operation == "chip")
        result = ops.erase_chip(ops.context);
    else
        result = ops.write_page(ops.context, std::uint32_t(address),
                                reinterpret_cast<const std::uint8_t*>(data.constData()), std::uint8_t(data.size()));
    QCOMPARE(result, returns);
    const std::uint8_t now = operation == "program" ? 0 : 0xFF;
    for (std::size_t a = 0; a < model.chip().size(); ++a) {
        const bool inside = firstChanged >= 0 && a >= std::size_t(firstChanged) &&
                            a < std::size_t(firstChanged + changed);
        const std::uint8_t expected = inside ? (operation == "program" ? std::uint8_t(data[int(a) - firstChanged]) : now)
                                             : std::uint8_t(0x55);
        if (model.chip()[a] != expected)
            QFAIL(qPrintable(QString("byte %1 is %2").arg(a, 5, 16).arg(model.chip()[a], 2, 16)));
    }
    QCOMPARE(model.flash().zeroToOnePrograms(), 0L);
}

// The protocol over a flash chip: a page of byte programs goes in, and the
// same page again with bits to be made 1 is refused without a program.
void TestBoardModel::flashPagesThroughTheFrames() {
    BoardModel model({}, flashChip("SST39SF020A"));
    const int code = model.part().code;
    QCOMPARE(send(model, QByteArray("F\x03\xFC\x55\x5A", 5)), QByteArray("F\x03K\xA5\x03", 5));
    QCOMPARE(send(model, withCrc(QByteArray(1, AT28_CHOOSE) + char(code))), QByteArray(1, 'K') + char(code));
    QByteArray page(AT28_PAGE_SIZE, '\0');
    for (int i = 0; i < page.size(); ++i)
        page[i] = char(0x80 >> (i % 8));
    // Page numbers in two bytes: page 0809 lies above 64 KB.
    const QByteArray number("\x08\x09", 2);
    QCOMPARE(send(model, withCrc(QByteArray(1, AT28_PROGRAM) + number + page)), QByteArray("K") + number);
    QCOMPARE(chipAt(model, 0x809 * AT28_PAGE_SIZE, AT28_PAGE_SIZE), page);
    const long programs = model.flash().programs();
    QCOMPARE(programs, long(AT28_PAGE_SIZE));
    const QByteArray other(AT28_PAGE_SIZE, char(0x01));
    QCOMPARE(send(model, withCrc(QByteArray(1, AT28_PROGRAM) + number + other)), QByteArray("F") + number);
    QCOMPARE(chipAt(model, 0x809 * AT28_PAGE_SIZE, AT28_PAGE_SIZE).left(7), page.left(7));
    QCOMPARE(model.flash().zeroToOnePrograms(), 0L);
}

QTEST_APPLESS_MAIN(TestBoardModel)
#include "tst_boardmodel.moc"
