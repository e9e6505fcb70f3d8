// The chip model as an AT28C64B, and the 74HC595 pair, driven pin by pin as
// the firmware drives them, with time in hand.

#include "sim/avr/chipmodel.h"
#include "sim/avr/shiftregister.h"

#include <QTest>

#include <algorithm>
#include <functional>

using at28::avr::ChipModel;
using at28::avr::ControlPins;
using at28::avr::Nanos;
using at28::avr::ShiftRegisterPair;

namespace {

constexpr Nanos kUs = 1000;
constexpr Nanos kMs = 1000 * kUs;
constexpr ControlPins kIdle{true, true, true};
constexpr ControlPins kSelected{false, true, true};
constexpr ControlPins kWriting{false, true, false};
constexpr ControlPins kReading{false, false, true};

// A controller on the chip's pins: byte loads with /CE low and /WE pulsed,
// reads with /CE and /OE low. Starts after the power-on delay.
class Controller {
public:
    ChipModel chip;
    Nanos t = 10 * kMs;

    // A byte load that starts `after` the previous one started.
    void load(std::uint16_t address, std::uint8_t value, Nanos after = 10 * kUs) {
        t = m_lastLoad + after > t ? m_lastLoad + after : t;
        m_lastLoad = t;
        chip.setAddress(address, t);
        chip.setControllerBus(value, 0xFF, t);
        chip.setControl(kSelected, t);
        chip.setControl(kWriting, t + 100);
        chip.setControl(kSelected, t + 200);
        chip.setControllerBus(0, 0, t + 250);
        chip.setControl(kIdle, t + 300);
        t += 300;
    }

    void loadPage(std::uint16_t address, const QByteArray& bytes) {
        for (int i = 0; i < bytes.size(); ++i)
            load(std::uint16_t(address + i), std::uint8_t(bytes[i]));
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

    // Past the load window and the longest write cycle.
    void waitForWrite() { wait(200 * kUs + 10 * kMs); }

    QByteArray memory(std::uint16_t address, int n) const {
        return QByteArray(reinterpret_cast<const char*>(chip.memory().data()) + address, n);
    }

private:
    Nanos m_lastLoad = 0;
};

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

}  // namespace

class TestChipModel : public QObject {
    Q_OBJECT

private slots:
    void readsOnlyWithCeAndOeLow_data();
    void readsOnlyWithCeAndOeLow();
    void outputValidAfterTheLastAccessTime_data();
    void outputValidAfterTheLastAccessTime();
    void pageWriteLandsAfterItsCycle();
    void pollingDuringTheWriteCycle_data();
    void pollingDuringTheWriteCycle();
    void byteLoadWindow_data();
    void byteLoadWindow();
    void writeDuringTheCycleIsDroppedAndCounted();
    void pageCrossingIsCounted();
    void busContentionCountedOncePerClash();
    void writesInsidePowerOnDelayAreDropped();
    void softwareDataProtection_data();
    void softwareDataProtection();
    void shiftRegistersLatchOnRclk();
    void shiftRegistersWithTiedClocksRunOneBehind();
    void shiftRegistersTakeSpiBytes();
};

void TestChipModel::readsOnlyWithCeAndOeLow_data() {
    QTest::addColumn<bool>("ce");
    QTest::addColumn<bool>("oe");
    QTest::addColumn<bool>("we");
    QTest::addColumn<bool>("drives");

    QTest::newRow("read") << false << false << true << true;
    QTest::newRow("deselected") << true << false << true << false;
    QTest::newRow("output disabled") << false << true << true << false;
    QTest::newRow("write enable low inhibits output") << false << false << false << false;
}

void TestChipModel::readsOnlyWithCeAndOeLow() {
    QFETCH(bool, ce);
    QFETCH(bool, oe);
    QFETCH(bool, we);
    QFETCH(bool, drives);
    ChipModel chip;
    chip.memory()[0x0123] = 0x5A;
    chip.setAddress(0xE123, 1);  // A13..A15 are not there
    chip.setControl({ce, oe, we}, 2);
    QCOMPARE(chip.drivesBus(), drives);
    if (drives)
        QCOMPARE(chip.output(), std::uint8_t(0x5A));
}

void TestChipModel::outputValidAfterTheLastAccessTime_data() {
    QTest::addColumn<int>("addressAt");  // ns
    QTest::addColumn<int>("ceAt");
    QTest::addColumn<int>("oeAt");
    QTest::addColumn<int>("validAt");

    QTest::newRow("address last: tACC") << 1000 << 500 << 500 << 1150;
    QTest::newRow("/CE last: tCE") << 500 << 1000 << 500 << 1150;
    QTest::newRow("/OE last: tOE") << 500 << 500 << 1000 << 1070;
    QTest::newRow("/OE shortly after /CE: tCE still rules") << 500 << 1000 << 1050 << 1150;
}

// A read that samples the pins before this sees the bus as it was.
void TestChipModel::outputValidAfterTheLastAccessTime() {
    QFETCH(int, addressAt);
    QFETCH(int, ceAt);
    QFETCH(int, oeAt);
    QFETCH(int, validAt);
    ChipModel chip;
    struct Edge {
        int at;
        std::function<void()> apply;
    };
    ControlPins pins = kIdle;
    std::vector<Edge> edges = {
        {addressAt, [&] { chip.setAddress(0x0155, Nanos(addressAt)); }},
        {ceAt, [&] { pins.ce = false; chip.setControl(pins, Nanos(ceAt)); }},
        {oeAt, [&] { pins.oe = false; chip.setControl(pins, Nanos(oeAt)); }},
    };
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    for (const Edge& edge : edges)
        edge.apply();
    QVERIFY(chip.drivesBus());
    QCOMPARE(chip.outputValidAt(), Nanos(validAt));
}

// Nothing reaches the memory before the load window closes; afterwards the
// whole page load is written in one write cycle, and the rest of the page
// keeps its contents.
void TestChipModel::pageWriteLandsAfterItsCycle() {
    Controller c;
    int changes = 0;
    c.chip.onMemoryChanged = [&] { ++changes; };
    const QByteArray data = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    c.loadPage(0x0120, data);
    QCOMPARE(c.memory(0x0120, 16), QByteArray(16, char(0xFF)));
    QVERIFY(c.chip.writing());
    c.waitForWrite();
    QVERIFY(!c.chip.writing());
    QCOMPARE(c.memory(0x0120, 16), data);
    QCOMPARE(c.memory(0x0100, 32), QByteArray(32, char(0xFF)));
    QCOMPARE(c.read(0x012F), std::uint8_t(16));
    QCOMPARE(c.chip.writeCycles(), 1L);
    QCOMPARE(c.chip.longestLoadGap(), 10 * kUs);
    QCOMPARE(changes, 1);
    QCOMPARE(c.chip.violations().total(), 0L);
}

void TestChipModel::pollingDuringTheWriteCycle_data() {
    QTest::addColumn<int>("last");

    QTest::newRow("last byte with I/O7 low") << 0x3C;
    QTest::newRow("last byte with I/O7 high") << 0xC3;
}

// DATA polling reads I/O7 complemented until the cycle ends; I/O6 toggles on
// every read; then the true data comes back.
void TestChipModel::pollingDuringTheWriteCycle() {
    QFETCH(int, last);
    Controller c;
    c.load(0x0400, 0x11);
    c.load(0x0401, std::uint8_t(last));
    c.wait(200 * kUs);
    const std::uint8_t first = c.read(0x0401);
    const std::uint8_t second = c.read(0x0401);
    QCOMPARE(first & 0x80, ~last & 0x80);
    QCOMPARE(second & 0x80, ~last & 0x80);
    QVERIFY((first ^ second) & 0x40);
    c.wait(9 * kMs);
    QVERIFY(c.chip.writing());
    c.wait(1 * kMs);
    QCOMPARE(c.read(0x0401), std::uint8_t(last));
}

void TestChipModel::byteLoadWindow_data() {
    QTest::addColumn<int>("gapUs");  // from one byte load's start to the next
    QTest::addColumn<bool>("bothWritten");

    QTest::newRow("well inside tBLC") << 20 << true;
    QTest::newRow("just inside tBLC") << 149 << true;
    QTest::newRow("just late") << 151 << false;
    QTest::newRow("much later, during the write cycle") << 5000 << false;
}

// A byte that comes after the window closed finds the chip writing: it is
// dropped and counted, and the page holds the earlier byte alone.
void TestChipModel::byteLoadWindow() {
    QFETCH(int, gapUs);
    QFETCH(bool, bothWritten);
    Controller c;
    c.load(0x0200, 0xA1);
    c.load(0x0201, 0xA2, Nanos(gapUs) * kUs);
    c.waitForWrite();
    QCOMPARE(c.memory(0x0200, 2), bothWritten ? bytes({0xA1, 0xA2}) : bytes({0xA1, 0xFF}));
    QCOMPARE(c.chip.violations().latePageByte, bothWritten ? 0L : 1L);
    QCOMPARE(c.chip.violations().total(), c.chip.violations().latePageByte);
    QCOMPARE(c.chip.writeCycles(), 1L);
}

void TestChipModel::writeDuringTheCycleIsDroppedAndCounted() {
    Controller c;
    c.load(0x0010, 0x01);
    c.wait(2 * kMs);
    c.load(0x0800, 0x02);  // no polling before it
    c.waitForWrite();
    c.load(0x0801, 0x03);  // after the cycle: fine
    c.waitForWrite();
    QCOMPARE(c.memory(0x0800, 2), bytes({0xFF, 0x03}));
    QCOMPARE(c.chip.violations().latePageByte, 1L);
    QCOMPARE(c.chip.violationLog().size(), std::size_t(1));
    QVERIFY(c.chip.violationLog().front().find("0800") != std::string::npos);
}

// All bytes of a page load belong to the page of the first; one that does not
// is counted (where it lands is the datasheet's "undefined").
void TestChipModel::pageCrossingIsCounted() {
    Controller c;
    c.load(0x003E, 0x01);
    c.load(0x003F, 0x02);
    c.load(0x0040, 0x03);
    c.load(0x0041, 0x04);
    c.waitForWrite();
    QCOMPARE(c.chip.violations().pageCrossing, 2L);
    QCOMPARE(c.memory(0x003E, 2), bytes({0x01, 0x02}));
}

void TestChipModel::busContentionCountedOncePerClash() {
    ChipModel chip;
    chip.setControllerBus(0x00, 0x01, 1);  // one pin left as output
    chip.setControl(kReading, 2);
    chip.setAddress(0x0001, 3);
    chip.setControllerBus(0x00, 0xFF, 4);  // still the same clash
    chip.setControl(kIdle, 5);
    QCOMPARE(chip.violations().busContention, 1L);
    chip.setControl(kReading, 6);  // a second clash
    chip.setControllerBus(0x00, 0x00, 7);
    chip.setControl(kIdle, 8);
    chip.setControl(kReading, 9);  // a clean read
    QCOMPARE(chip.violations().busContention, 2L);
}

void TestChipModel::writesInsidePowerOnDelayAreDropped() {
    Controller c;
    c.t = 1 * kMs;
    c.load(0x0000, 0x42);
    c.wait(12 * kMs);
    c.load(0x0001, 0x43);
    c.waitForWrite();
    QCOMPARE(c.memory(0x0000, 2), bytes({0xFF, 0x43}));
    QCOMPARE(c.chip.violations().powerOnWrite, 1L);
}

void TestChipModel::softwareDataProtection_data() {
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<QByteArray>("command");  // address high, low, value triples
    QTest::addColumn<bool>("dataWritten");
    QTest::addColumn<bool>("lockedAfter");

    const QByteArray none;
    const QByteArray on = bytes({0x15, 0x55, 0xAA, 0x0A, 0xAA, 0x55, 0x15, 0x55, 0xA0});
    const QByteArray off = bytes({0x15, 0x55, 0xAA, 0x0A, 0xAA, 0x55, 0x15, 0x55, 0x80,
                                  0x15, 0x55, 0xAA, 0x0A, 0xAA, 0x55, 0x15, 0x55, 0x20});
    const QByteArray wrongOff = bytes({0x15, 0x55, 0xAA, 0x0A, 0xAA, 0x55, 0x15, 0x55, 0x80,
                                       0x15, 0x55, 0xAA, 0x0A, 0xAA, 0x55, 0x15, 0x55, 0x21});
    QTest::newRow("unprotected, plain write") << false << none << true << false;
    QTest::newRow("locked, plain write is ignored") << true << none << false << true;
    QTest::newRow("locked, unlocked write") << true << on << true << true;
    QTest::newRow("unprotected, protected write locks") << false << on << true << true;
    QTest::newRow("locked, disable then write") << true << off << true << false;
    QTest::newRow("locked, wrong disable sequence") << true << wrongOff << false << true;
}

// The command and the data go in one page load; the write that follows the
// disable command is a separate cycle in the firmware, here in the same load.
void TestChipModel::softwareDataProtection() {
    QFETCH(bool, lockedBefore);
    QFETCH(QByteArray, command);
    QFETCH(bool, dataWritten);
    QFETCH(bool, lockedAfter);
    Controller c;
    c.chip.setProtected(lockedBefore);
    for (int i = 0; i + 2 < command.size(); i += 3)
        c.load(std::uint16_t(std::uint8_t(command[i]) << 8 | std::uint8_t(command[i + 1])),
               std::uint8_t(command[i + 2]));
    c.load(0x0300, 0x5A);
    c.waitForWrite();
    QCOMPARE(c.memory(0x0300, 1), dataWritten ? bytes({0x5A}) : bytes({0xFF}));
    QCOMPARE(c.chip.protectedWrites(), lockedAfter);
    QCOMPARE(c.chip.violations().total(), 0L);
}

void TestChipModel::shiftRegistersLatchOnRclk() {
    ShiftRegisterPair pair;
    std::vector<std::uint16_t> latched;
    pair.onLatch = [&](std::uint16_t v) { latched.push_back(v); };
    const std::uint16_t address = 0x1A5C;
    for (int bit = 15; bit >= 0; --bit) {
        const bool ser = (address >> bit) & 1;
        pair.setPins(ser, false, false);
        pair.setPins(ser, true, false);
        pair.setPins(ser, false, false);
    }
    QCOMPARE(pair.outputs(), std::uint16_t(0));
    pair.setPins(false, false, true);
    QCOMPARE(pair.outputs(), address);
    pair.setPins(false, false, true);  // no edge
    pair.setPins(false, false, false);
    QCOMPARE(latched, std::vector<std::uint16_t>{address});
}

void TestChipModel::shiftRegistersWithTiedClocksRunOneBehind() {
    ShiftRegisterPair pair;
    for (int i = 0; i < 3; ++i) {
        pair.setPins(true, true, true);
        pair.setPins(true, false, false);
    }
    QCOMPARE(pair.outputs(), std::uint16_t(0b011));
}

// The controller's SPI clocks whole bytes in, the high one first; the
// outputs still move only on RCLK's rising edge, and a third byte pushes the
// first one out of the chain.
void TestChipModel::shiftRegistersTakeSpiBytes() {
    ShiftRegisterPair pair;
    std::vector<std::uint16_t> latched;
    pair.onLatch = [&](std::uint16_t v) { latched.push_back(v); };
    pair.shiftByte(0x1A);
    pair.shiftByte(0x5C);
    QCOMPARE(pair.outputs(), std::uint16_t(0));
    pair.setLatchClock(true);
    QCOMPARE(pair.outputs(), std::uint16_t(0x1A5C));
    pair.shiftByte(0x77);
    pair.setLatchClock(true);  // no edge
    QCOMPARE(pair.outputs(), std::uint16_t(0x1A5C));
    pair.setLatchClock(false);
    pair.setLatchClock(true);
    QCOMPARE(pair.outputs(), std::uint16_t(0x5C77));
    QCOMPARE(latched, (std::vector<std::uint16_t>{0x1A5C, 0x5C77}));
}

QTEST_APPLESS_MAIN(TestChipModel)
#include "tst_chipmodel.moc"
