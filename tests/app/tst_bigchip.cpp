// The window with a chip past 64 KB chosen (the flash chips are described
// but not offered in the menu yet, so the test chooses one through the
// window's own entry point): its grids, loads across the whole chip, their
// status panels and checksum lines, and the refusals that name its top.

#include "appfixture.h"
#include "chip/chips.h"

#include <QtTest>

#include <random>

using namespace at28;
using namespace at28test;

namespace {

// These codes are looked up by chip::byCode in chooseChip; the AT28C256 appears further down as a
// plain 4.
constexpr std::uint8_t kSst39sf010aCode = 5;
constexpr std::uint8_t kSst39sf040Code = 7;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low 8 bits of one generator output.
QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

// Formats a byte as the hex grid shows it, two upper-case digits: 0x0A becomes "a", then "0a",
// then "0A".
QByteArray hex2(std::uint8_t v)
{
    return QByteArray::number(v, 16).rightJustified(2, '0').toUpper();
}

// QVERIFY keeps a null chip from being dereferenced, but it returns from this helper only: the
// calling test still runs on.
void chooseChip(WindowFixture& f, std::uint8_t code)
{
    const chip::Chip* c = chip::byCode(code);
    QVERIFY(c);
    f.window->seleccionarChip(*c);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Each test builds its own WindowFixture, so no chip or file carries over.
class TestBigChip : public QObject {
    Q_OBJECT
private slots:
    void gridsOfTheChip_data();
    void gridsOfTheChip();
    void wholeChipBinary();
    void extendedAddressFile();
    void fileAboveTheImageIsRefused_data();
    void fileAboveTheImageIsRefused();
};

// A row holds 16 bytes: 128 KB is 131072 / 16 = 8192 rows, the last starting at 131072 - 16 =
// 1FFF0.
void TestBigChip::gridsOfTheChip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("lastAddress");
    QTest::newRow("SST39SF010A") << int(kSst39sf010aCode) << 8192 << QByteArray("1FFF0");
    QTest::newRow("SST39SF040") << int(kSst39sf040Code) << 32768 << QByteArray("7FFF0");
}

void TestBigChip::gridsOfTheChip()
{
    QFETCH(int, code);
    QFETCH(int, rows);
    QFETCH(QByteArray, lastAddress);
    WindowFixture f;
    QCOMPARE(f.editor().fgdir()->Rows(), 4096);
    chooseChip(f, std::uint8_t(code));
    for (FlexGrid* g : {f.editor().fgdir(), f.editor().fghex(), f.editor().fgascii()})
        QCOMPARE(g->Rows(), rows);
    QCOMPARE(f.editor().addressCell(rows - 1), lastAddress);
    QCOMPARE(f.editor().chipSize(), rows * 16);

    chooseChip(f, 4);  // the AT28C256: its 4096 rows of four digits again
    QCOMPARE(f.editor().fgascii()->Rows(), 4096);
    QCOMPARE(f.editor().addressCell(4095), QByteArray("FFF0"));
}

// A 512 KB binary fills the 512 KB chip's grids to the last byte; panel 2
// and the checksum line speak of the whole chip.
void TestBigChip::wholeChipBinary()
{
    WindowFixture f;
    chooseChip(f, kSst39sf040Code);
    const QByteArray chip = randomBytes(524288, 7);
    // Taken after the chip is chosen, so only lines logged by the load are counted.
    const int from = f.logSize();
    f.load(f.write("flash.bin", chip));
    QVERIFY(f.dialogs.messages.isEmpty());
    // The panel gives the last address, 524287, not the size of 524288.
    QCOMPARE(f.window->panelText(2), "524287 Bytes = 7FFFF Hexa");
    // Both ends, a middle address and the two sides of the 64 KB boundary: an address cut to 16
    // bits would turn 0x10000 into 0.
    for (int a : {0, 0xFFFF, 0x10000, 0x5A5A5, 0x7FFFF}) {
        QCOMPARE(f.hex(a / 16, a % 16), hex2(std::uint8_t(chip[a])));
        QCOMPARE(f.chr(a / 16, a % 16), chip.mid(a, 1));
    }
    const QStringList lines = f.linesSince(from);
    QVERIFY2(lines.size() == 2 && lines[1].endsWith("(00000-7FFFF)"), qPrintable(lines.join('|')));
    QVERIFY(lines[0].endsWith("Tamaño = 524287 Bytes = 7FFFF Hexa"));
}

// Type 04 and 02 records and S2 records place their bytes at full addresses.
void TestBigChip::extendedAddressFile()
{
    WindowFixture f;
    chooseChip(f, kSst39sf040Code);
    // Type 04 with 0004 sets the base 0x40000, so 1230 lands at 0x41230. Type 02 with 6000 then
    // replaces that base with 0x6000 * 16 = 0x60000, and 0010 lands at 0x60010.
    f.loadText(hexRecord(0, QByteArray::fromHex("0004"), 4) + hexRecord(0x1230, QByteArray::fromHex("A1A2"))
               + hexRecord(0, QByteArray::fromHex("6000"), 2) + hexRecord(0x0010, QByteArray::fromHex("B1"))
               + kEndRecord);
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.hex(0x41230 / 16, 0), QByteArray("A1"));
    QCOMPARE(f.hex(0x41230 / 16, 1), QByteArray("A2"));
    QCOMPARE(f.hex(0x60010 / 16, 0), QByteArray("B1"));
    // Still blank: the record's bare 16-bit address must not be written.
    QCOMPARE(f.hex(0x1230 / 16, 0), QByteArray("FF"));
    QCOMPARE(f.window->panelText(2), "393232 Bytes = 60010 Hexa");

    // Blank beforehand, so the A1 found below can only come from the S2 file.
    QCOMPARE(f.hex(0x41234 / 16, 4), QByteArray("FF"));
    f.load(f.write("wide.s28", "S206041234A1A26C\r\nS804000000FB\r\n"));
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.hex(0x41234 / 16, 4), QByteArray("A1"));
    QCOMPARE(f.hex(0x41234 / 16, 5), QByteArray("A2"));
    QCOMPARE(f.hex(0x1234 / 16, 4), QByteArray("FF"));
}

void TestBigChip::fileAboveTheImageIsRefused_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("top");
    // Base 0x80000 puts the single byte one address past 7FFFF; 0001 below does the same for FFFF.
    const QByteArray past512K = hexRecord(0, QByteArray::fromHex("0008"), 4) + hexRecord(0, "x") + kEndRecord;
    const QByteArray past64K = hexRecord(0, QByteArray::fromHex("0001"), 4) + hexRecord(0, "x") + kEndRecord;
    QTest::newRow("flash chip, past 7FFFF") << int(kSst39sf040Code) << past512K << "7FFFF";
    QTest::newRow("AT28C256, past FFFF as always") << 4 << past64K << "FFFF";
}

void TestBigChip::fileAboveTheImageIsRefused()
{
    QFETCH(int, code);
    QFETCH(QByteArray, file);
    QFETCH(QString, top);
    WindowFixture f;
    chooseChip(f, std::uint8_t(code));
    f.loadText(file);
    // Checked before messages[0] is read, since a failed QCOMPARE leaves the test.
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text.split("\r\n"),
             (QStringList{"El archivo tiene datos en direcciones por encima de " + top, "y no ha sido cargado"}));
    QVERIFY(f.lines().last().endsWith("(direcciones por encima de " + top + ")"));
}

QTEST_MAIN(TestBigChip)
#include "tst_bigchip.moc"
