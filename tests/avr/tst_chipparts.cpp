// The chip model as each chip of the table, driven pin by pin with time in
// hand: the page chips' load rule over their own page lines, the byte-write
// chips' one byte per cycle found by DATA polling, each chip's own
// protection sequence and the writes it refuses while locked; the flash
// chips' command sequences (software ID, byte program, sector and chip
// erase), their times and the rules the model counts when broken.

#include "sim/avr/chipmodel.h"

#include <QTest>

using at28::avr::ChipModel;
using at28::avr::ControlPins;
using at28::avr::Nanos;
using at28::chip::Chip;

Q_DECLARE_METATYPE(const at28::chip::Chip*)

namespace {

constexpr Nanos kUs = 1000;
constexpr Nanos kMs = 1000 * kUs;
constexpr ControlPins kIdle{true, true, true};
constexpr ControlPins kSelected{false, true, true};
constexpr ControlPins kWriting{false, true, false};
constexpr ControlPins kReading{false, false, true};

const Chip& named(const char* name) { return *at28::chip::find(name); }

// The flash rows are in the table but not offered to the user yet.
const Chip& flash(const char* name) {
    for (const Chip& part : at28::chip::kChips)
        if (part.name == name)
            return part;
    qFatal("no chip %s", name);
}

constexpr const char* kFlashChips[] = {"SST39SF010A", "SST39SF020A", "SST39SF040"};

// A controller on the chip's pins, starting after the power-on delay.
struct Controller {
    explicit Controller(const Chip& part) : chip(part) {}

    void load(std::uint32_t address, std::uint8_t value, Nanos gap = 10 * kUs) {
        t += gap;
        chip.setAddress(address, t);
        chip.setControllerBus(value, 0xFF, t);
        chip.setControl(kSelected, t);
        chip.setControl(kWriting, t + 100);
        chip.setControl(kSelected, t + 200);
        chip.setControllerBus(0, 0, t + 250);
        chip.setControl(kIdle, t + 300);
        t += 300;
    }

    std::uint8_t read(std::uint32_t address) {
        chip.setAddress(address, t);
        chip.setControl(kReading, t + 10);
        chip.advance(t + 200);
        const std::uint8_t value = chip.output();
        chip.setControl(kIdle, t + 250);
        t += 300;
        return value;
    }

    void wait(Nanos d) {
        t += d;
        chip.advance(t);
    }
    // Past the load window and the chip's longest write cycle.
    void waitForWrite() { wait((chip.part().loadWindowUs + chip.part().writeUs) * kUs + 50 * kUs); }

    // The sequence at the chip's own addresses (or at another chip's).
    void sequence(const at28::chip::Protection& at, bool on) {
        load(at.a, 0xAA);
        load(at.b, 0x55);
        if (on) {
            load(at.a, 0xA0);
            return;
        }
        load(at.a, 0x80);
        load(at.a, 0xAA);
        load(at.b, 0x55);
        load(at.a, 0x20);
    }

    // A flash command: AA, 55 and the command byte at 5555/2AAA, at the
    // high lines of `at` (the chip looks at A14..A0 alone).
    void command(std::uint8_t byte, std::uint32_t at = 0) {
        const std::uint32_t base = at & ~0x7FFFu;
        load(base | 0x5555, 0xAA);
        load(base | 0x2AAA, 0x55);
        load(base | 0x5555, byte);
    }
    void program(std::uint32_t address, std::uint8_t value) {
        command(0xA0, address);
        load(address, value);
    }
    void erase(std::uint32_t address, std::uint8_t last) {
        command(0x80, address);
        load(0x5555, 0xAA);
        load(0x2AAA, 0x55);
        load(address, last);
    }

    ChipModel chip;
    Nanos t = 10 * kMs;
};

}  // namespace

class TestChipParts : public QObject {
    Q_OBJECT

private slots:
    void sizeAndAddressLines_data();
    void sizeAndAddressLines();
    void pageLoadRule_data();
    void pageLoadRule();
    void byteWritesEndByDataPolling_data();
    void byteWritesEndByDataPolling();
    void eachChipsOwnProtection_data();
    void eachChipsOwnProtection();
    void flashSoftwareId_data();
    void flashSoftwareId();
    void flashProgramClearsBitsOnly_data();
    void flashProgramClearsBitsOnly();
    void flashEraseKeepsOtherSectors_data();
    void flashEraseKeepsOtherSectors();
    void flashSequenceRules_data();
    void flashSequenceRules();
};

void TestChipParts::sizeAndAddressLines_data() {
    QTest::addColumn<const Chip*>("part");
    // The EEPROMs; the flash chips' byte programs and erases are tst_avrflash's.
    for (const Chip* part : at28::chip::offered(at28::chip::Kind::Eeprom))
        QTest::addRow("%s", part->name.data()) << part;
}

// The lines above the chip's top are not there: the address one past it is
// its first byte.
void TestChipParts::sizeAndAddressLines() {
    QFETCH(const Chip*, part);
    Controller c(*part);
    QCOMPARE(c.chip.memory().size(), std::size_t(part->bytes));
    c.chip.memory()[0] = 0x11;
    c.chip.memory()[part->bytes - 1] = 0x22;
    QCOMPARE(c.read(std::uint16_t(part->bytes)), std::uint8_t(0x11));
    QCOMPARE(c.read(std::uint16_t(part->bytes - 1)), std::uint8_t(0x22));
    QCOMPARE(c.read(0xFFFF), std::uint8_t(0x22));
}

void TestChipParts::pageLoadRule_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<Nanos>("gap");         // between two byte loads
    QTest::addColumn<bool>("secondTaken");  // in the same page write
    QTest::addColumn<long>("latePageBytes");

    for (const char* name : {"AT28C64B", "AT28C256"}) {
        const Chip* part = &named(name);
        QTest::addRow("%s, inside tBLC", name) << part << Nanos(140 * kUs) << true << 0L;
        QTest::addRow("%s, past tBLC", name) << part << Nanos(160 * kUs) << false << 1L;
    }
}

// The page is the chip's top one (A6 up to its last line): the bytes land
// there, and a byte after the window closed falls into the write cycle.
void TestChipParts::pageLoadRule() {
    QFETCH(const Chip*, part);
    QFETCH(Nanos, gap);
    QFETCH(bool, secondTaken);
    QFETCH(long, latePageBytes);
    Controller c(*part);
    const std::uint16_t page = std::uint16_t(part->bytes - part->pageBytes);
    c.load(page, 0x01);
    c.load(std::uint16_t(page + 1), 0x02, gap);
    c.waitForWrite();
    QCOMPARE(c.chip.memory()[page], std::uint8_t(0x01));
    QCOMPARE(c.chip.memory()[page + 1u], std::uint8_t(secondTaken ? 0x02 : 0xFF));
    QCOMPARE(c.chip.writeCycles(), 1L);
    QCOMPARE(c.chip.violations().latePageByte, latePageBytes);
    QCOMPARE(c.chip.violations().pageCrossing, 0L);
}

void TestChipParts::byteWritesEndByDataPolling_data() {
    QTest::addColumn<const Chip*>("part");
    for (const char* name : {"AT28C16", "AT28C64"})
        QTest::addRow("%s", name) << &named(name);
}

// Each byte starts its own write cycle as /WE rises; until it ends I/O7 reads
// as the complement of the byte and I/O6 stands still (no toggle bit); a
// byte loaded inside the cycle is dropped and counted.
void TestChipParts::byteWritesEndByDataPolling() {
    QFETCH(const Chip*, part);
    Controller c(*part);
    c.load(0x0123, 0x5A);
    QCOMPARE(c.chip.writeCycles(), 1L);
    const std::uint8_t first = c.read(0x0123);
    const std::uint8_t second = c.read(0x0123);
    QCOMPARE(first & 0x80, 0x80);
    QCOMPARE(first & 0x40, second & 0x40);
    c.wait(part->writeUs * kUs - 10 * kUs);
    QCOMPARE(c.read(0x0123) & 0x80, 0x80);
    c.load(0x0124, 0x77, 0);
    QCOMPARE(c.chip.violations().latePageByte, 1L);
    c.wait(20 * kUs);
    QCOMPARE(c.read(0x0123), std::uint8_t(0x5A));
    QCOMPARE(c.chip.memory()[0x0124], std::uint8_t(0xFF));
    // Two bytes in a row, each after the last one's cycle: both land, two
    // cycles, no page crossing for bytes of different pages.
    c.load(0x0040, 0x01);
    c.waitForWrite();
    c.load(0x0400, 0x02);
    c.waitForWrite();
    QCOMPARE(c.chip.memory()[0x0040], std::uint8_t(0x01));
    QCOMPARE(c.chip.memory()[0x0400], std::uint8_t(0x02));
    QCOMPARE(c.chip.writeCycles(), 3L);
    QCOMPARE(c.chip.violations().pageCrossing, 0L);
}

void TestChipParts::eachChipsOwnProtection_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<const Chip*>("sequenceOf");  // whose addresses are used
    QTest::addColumn<bool>("locks");
    QTest::addColumn<long>("pageCrossings");

    const Chip* c64b = &named("AT28C64B");
    const Chip* c256 = &named("AT28C256");
    QTest::newRow("AT28C64B at 1555/0AAA") << c64b << c64b << true << 0L;
    QTest::newRow("AT28C256 at 5555/2AAA") << c256 << c256 << true << 0L;
    // To the 28C256 those are three data bytes in two pages of one load.
    QTest::newRow("AT28C256 at the 64B's 1555/0AAA") << c256 << c64b << false << 1L;
}

// The enable sequence locks only at the chip's own addresses; locked, a plain
// page write runs its cycle and writes nothing; the disable sequence (its own
// write cycle) opens it again.
void TestChipParts::eachChipsOwnProtection() {
    QFETCH(const Chip*, part);
    QFETCH(const Chip*, sequenceOf);
    QFETCH(bool, locks);
    QFETCH(long, pageCrossings);
    Controller c(*part);
    c.sequence(sequenceOf->protection, true);
    c.waitForWrite();
    QCOMPARE(c.chip.protectedWrites(), locks);
    c.load(0x0300, 0x5A);
    c.waitForWrite();
    QCOMPARE(c.chip.memory()[0x0300], std::uint8_t(locks ? 0xFF : 0x5A));
    c.sequence(part->protection, false);
    c.waitForWrite();
    QVERIFY(!c.chip.protectedWrites());
    c.load(0x0301, 0xA5);
    c.waitForWrite();
    QCOMPARE(c.chip.memory()[0x0301], std::uint8_t(0xA5));
    QCOMPARE(c.chip.violations().pageCrossing, pageCrossings);
    QCOMPARE(c.chip.violations().total(), pageCrossings);
}

void TestChipParts::flashSoftwareId_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<std::uint8_t>("device");
    QTest::addColumn<bool>("longExit");  // AA 55 F0 at 5555/2AAA, else F0 alone

    const std::uint8_t devices[] = {0xB5, 0xB6, 0xB7};
    for (int i = 0; i < 3; ++i) {
        QTest::addRow("%s, F0 alone", kFlashChips[i]) << &flash(kFlashChips[i]) << devices[i] << false;
        QTest::addRow("%s, AA 55 F0", kFlashChips[i]) << &flash(kFlashChips[i]) << devices[i] << true;
    }
}

// ID entry: 0000 reads the maker (BF), 0001 the device; after either exit the
// same addresses read the array again.
void TestChipParts::flashSoftwareId() {
    QFETCH(const Chip*, part);
    QFETCH(std::uint8_t, device);
    QFETCH(bool, longExit);
    Controller c(*part);
    c.chip.memory()[0] = 0x12;
    c.chip.memory()[1] = 0x34;
    c.command(0x90);
    QVERIFY(c.chip.idMode());
    QCOMPARE(c.read(0), std::uint8_t(0xBF));
    QCOMPARE(c.read(1), device);
    if (longExit)
        c.command(0xF0);
    else
        c.load(0x1234, 0xF0);
    QVERIFY(!c.chip.idMode());
    QCOMPARE(c.read(0), std::uint8_t(0x12));
    QCOMPARE(c.read(1), std::uint8_t(0x34));
    QCOMPARE(c.chip.violations().total(), 0L);
}

void TestChipParts::flashProgramClearsBitsOnly_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<std::uint32_t>("address");
    QTest::addColumn<std::uint8_t>("before");
    QTest::addColumn<std::uint8_t>("value");
    QTest::addColumn<std::uint8_t>("after");
    QTest::addColumn<long>("zeroToOne");

    const Chip* c010 = &flash("SST39SF010A");
    const Chip* c040 = &flash("SST39SF040");
    QTest::newRow("erased byte") << c010 << std::uint32_t(0x00123) << std::uint8_t(0xFF) << std::uint8_t(0x5A)
                                 << std::uint8_t(0x5A) << 0L;
    QTest::newRow("more bits cleared") << c010 << std::uint32_t(0x1FFFF) << std::uint8_t(0x5A)
                                       << std::uint8_t(0x50) << std::uint8_t(0x50) << 0L;
    QTest::newRow("a 0 asked to be 1 stays 0") << c010 << std::uint32_t(0x00040) << std::uint8_t(0x0F)
                                               << std::uint8_t(0xF0) << std::uint8_t(0x00) << 1L;
    // A16..A18 select the byte; the command's 5555 and 2AAA do not care.
    QTest::newRow("above 256 KB, A18 high") << c040 << std::uint32_t(0x5ABCD) << std::uint8_t(0xFF)
                                            << std::uint8_t(0xA5) << std::uint8_t(0xA5) << 0L;
}

// Data# polling shows the complement of the byte's I/O7 and the toggle bit
// moves for the typical byte program time; then the byte reads as the
// chip's bits ANDed with it.
void TestChipParts::flashProgramClearsBitsOnly() {
    QFETCH(const Chip*, part);
    QFETCH(std::uint32_t, address);
    QFETCH(std::uint8_t, before);
    QFETCH(std::uint8_t, value);
    QFETCH(std::uint8_t, after);
    QFETCH(long, zeroToOne);
    Controller c(*part);
    c.chip.memory()[address] = before;
    c.program(address, value);
    const std::uint8_t first = c.read(address);
    const std::uint8_t second = c.read(address);
    QCOMPARE(first & 0x80, ~value & 0x80);
    QVERIFY((first ^ second) & 0x40);
    c.wait(at28::avr::ChipTiming{}.flashByteProgram - 2 * kUs);
    QCOMPARE(c.read(address) & 0x80, ~value & 0x80);
    c.wait(2 * kUs);
    QCOMPARE(c.read(address), after);
    QCOMPARE(c.chip.writeCycles(), 1L);
    QCOMPARE(c.chip.violations().zeroToOne, zeroToOne);
    QCOMPARE(c.chip.violations().total(), zeroToOne);
}

void TestChipParts::flashEraseKeepsOtherSectors_data() {
    QTest::addColumn<const Chip*>("part");
    QTest::addColumn<std::uint32_t>("at");    // where the erase's last byte goes
    QTest::addColumn<std::uint8_t>("last");   // 30: its sector, 10: the chip
    QTest::addColumn<std::uint32_t>("first"); // what it erases
    QTest::addColumn<std::uint32_t>("bytes");
    QTest::addColumn<Nanos>("time");          // typical, the model's

    const at28::avr::ChipTiming timing;
    for (const char* name : kFlashChips) {
        const Chip* part = &flash(name);
        QTest::addRow("%s, a sector inside", name)
            << part << std::uint32_t(0x3456) << std::uint8_t(0x30) << std::uint32_t(0x3000) << std::uint32_t(4096)
            << timing.flashSectorErase;
        QTest::addRow("%s, the top sector", name) << part << std::uint32_t(part->bytes - 1) << std::uint8_t(0x30)
                                                  << std::uint32_t(part->bytes - 4096) << std::uint32_t(4096)
                                                  << timing.flashSectorErase;
        QTest::addRow("%s, the chip", name) << part << std::uint32_t(0x5555) << std::uint8_t(0x10)
                                            << std::uint32_t(0) << part->bytes << timing.flashChipErase;
    }
}

// Every byte of what is erased reads FF once polling says it is done (I/O7
// reads 0 until then, at an address it erases); every other byte keeps its
// value.
void TestChipParts::flashEraseKeepsOtherSectors() {
    QFETCH(const Chip*, part);
    QFETCH(std::uint32_t, at);
    QFETCH(std::uint8_t, last);
    QFETCH(std::uint32_t, first);
    QFETCH(std::uint32_t, bytes);
    QFETCH(Nanos, time);
    Controller c(*part);
    auto& memory = c.chip.memory();
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = std::uint8_t(i % 251);
    const auto before = memory;
    c.erase(at, last);
    c.wait(time - 10 * kUs);
    QCOMPARE(c.read(first) & 0x80, 0);
    c.wait(10 * kUs);
    QCOMPARE(c.read(first), std::uint8_t(0xFF));
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const bool erased = i >= first && i < first + bytes;
        if (memory[i] != (erased ? 0xFF : before[i]))
            QFAIL(qPrintable(QString("byte %1 is %2").arg(i, 5, 16).arg(memory[i], 2, 16)));
    }
    QCOMPARE(c.chip.sectorErases() + c.chip.chipErases(), 1L);
    QCOMPARE(c.chip.violations().total(), 0L);
}

void TestChipParts::flashSequenceRules_data() {
    QTest::addColumn<int>("breach");
    QTest::addColumn<long>("brokenSequences");
    QTest::addColumn<long>("latePageBytes");
    QTest::addColumn<long>("readsWithoutData");
    QTest::addColumn<bool>("programmed");

    // Every write after the break fits nothing either: A0, then the data.
    QTest::newRow("55 at 2AAB") << 0 << 3L << 0L << 0L << false;
    QTest::newRow("a data byte with no command") << 1 << 1L << 0L << 0L << false;
    QTest::newRow("a byte load while the program runs") << 2 << 0L << 1L << 0L << true;
    QTest::newRow("a read elsewhere while the program runs") << 3 << 0L << 0L << 1L << true;
    QTest::newRow("a program in ID mode") << 4 << 2L << 0L << 0L << false;
    QTest::newRow("an ID read past 0001") << 5 << 0L << 0L << 1L << false;
}

// Each breach of the datasheet's sequences is counted; a broken sequence
// leaves the chip reading its array, so its program does nothing.
void TestChipParts::flashSequenceRules() {
    QFETCH(int, breach);
    QFETCH(long, brokenSequences);
    QFETCH(long, latePageBytes);
    QFETCH(long, readsWithoutData);
    QFETCH(bool, programmed);
    Controller c(flash("SST39SF020A"));
    constexpr std::uint32_t kAt = 0x2F00F;
    switch (breach) {
    case 0:
        c.load(0x5555, 0xAA);
        c.load(0x2AAB, 0x55);
        c.load(0x5555, 0xA0);
        c.load(kAt, 0x00);
        break;
    case 1:
        c.load(kAt, 0x00);
        break;
    case 2:
        c.program(kAt, 0x00);
        c.load(kAt + 1, 0x00, 0);
        break;
    case 3:
        c.program(kAt, 0x00);
        c.read(kAt + 1);
        break;
    case 4:
        c.command(0x90);
        c.program(kAt, 0x00);
        c.load(0, 0xF0);
        break;
    case 5:
        c.command(0x90);
        c.read(2);
        c.load(0, 0xF0);
        break;
    }
    c.wait(50 * kUs);
    QCOMPARE(c.chip.memory()[kAt], std::uint8_t(programmed ? 0x00 : 0xFF));
    QCOMPARE(c.chip.memory()[kAt + 1], std::uint8_t(0xFF));
    QCOMPARE(c.chip.violations().brokenSequence, brokenSequences);
    QCOMPARE(c.chip.violations().latePageByte, latePageBytes);
    QCOMPARE(c.chip.violations().readWithoutData, readsWithoutData);
}

QTEST_APPLESS_MAIN(TestChipParts)
#include "tst_chipparts.moc"
