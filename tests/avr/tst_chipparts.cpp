// The chip model as each chip of the table, driven pin by pin with time in
// hand: the page chips' load rule over their own page lines, the byte-write
// chips' one byte per cycle found by DATA polling, each chip's own
// protection sequence and the writes it refuses while locked.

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

// A controller on the chip's pins, starting after the power-on delay.
struct Controller {
    explicit Controller(const Chip& part) : chip(part) {}

    void load(std::uint16_t address, std::uint8_t value, Nanos gap = 10 * kUs) {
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

    std::uint8_t read(std::uint16_t address) {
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
};

void TestChipParts::sizeAndAddressLines_data() {
    QTest::addColumn<const Chip*>("part");
    for (const Chip* part : at28::chip::offered())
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

QTEST_APPLESS_MAIN(TestChipParts)
#include "tst_chipparts.moc"
