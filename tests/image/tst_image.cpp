// The memory image: hexadecimal, the two readers, the format choice, the
// display walk and the lines of a chip read.

#include "imagecheck.h"
#include "image/codepages.h"
#include "image/imagedisplay.h"
#include "image/intelhexline.h"
#include "image/memoryimage.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace at28;

namespace {

// Bytes in a read of the whole chip, so its last address is 8191, or 1FFF.
constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip
// One Intel HEX line is built per block, so a full chip read makes 8192 / 16 = 512 lines.
constexpr int kChipBlocks = kChipSize / kBlockSize;

// Every cell of an image before a read: what an earlier, longer file left.
constexpr int kStale = 77;

// Fills the cells with 77 and sets a length that no load in these tests ends at, so a cell or
// length the reader did not write can be told from one it did.
std::unique_ptr<MemoryImage> staleImage()
{
    auto image = std::make_unique<MemoryImage>();
    std::fill(image->vector.begin(), image->vector.end(), kStale);
    image->largovector = 30000;
    return image;
}

// The text is copied by length, so NUL bytes inside it reach the reader as part of the file.
std::unique_ptr<MemoryImage> imageOf(const QByteArray& text)
{
    auto image = staleImage();
    image->textoarchivo = text.toStdString();
    return image;
}

// The cell at `last` is included: called with largovector it also returns the end cell, and for an
// image that is nothing but an end cell it returns a list of one.
QList<int> cellsUpTo(const MemoryImage& image, int last)
{
    QList<int> cells;
    for (int i = 0; i <= last; ++i)
        cells << image.vector[i];
    return cells;
}

// The step 37 is odd, so the low byte does not repeat within 256 bytes and a swapped or shifted
// byte shows up. With seed 0x41 the bytes start 41, 66, 8B.
std::vector<int> pattern(int count, int seed)
{
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back((seed + 37 * i) & 0xFF);
    return bytes;
}

// Values must lie in 0 to 255: hexPadded pads but does not cut, so a larger value would add a
// third digit and shift the rest of the record.
std::string digitsOf(const std::vector<int>& bytes)
{
    std::string digits;
    for (int b : bytes)
        digits += hexPadded(b, 2);
    return digits;
}

// The plain sum, not cut to a byte; both record builders mask it when they form their checksum.
int sumOf(const std::vector<int>& bytes)
{
    int sum = 0;
    for (int b : bytes)
        sum += b;
    return sum;
}

// One Intel HEX line with a correct checksum, the two's complement of the low byte of the sum. FF
// 00 at 0010 sums to 02 + 10 + FF = 111, so the checksum is 100 - 11 = EF. The outer mask matters
// when the low byte is 0: 100 would print as three digits instead of 00. The address must fit in
// 16 bits.
std::string hexRecord(int address, const std::vector<int>& bytes, int type = 0)
{
    const int n = static_cast<int>(bytes.size());
    const int sum = n + (address >> 8) + (address & 0xFF) + type + sumOf(bytes);
    return ":" + hexPadded(n, 2) + hexPadded(address, 4) + hexPadded(type, 2)
        + digitsOf(bytes) + hexPadded((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}

// One S1 line with a correct checksum. The count takes in two address bytes and the checksum
// itself, hence the 3, and the checksum is the one's complement of the sum. AA BB at 0010: 05 + 10
// + AA + BB = 17A, and the inverse of 7A is 85, which gives S1050010AABB85.
std::string srecRecord(int address, const std::vector<int>& bytes)
{
    const int count = static_cast<int>(bytes.size()) + 3;
    const int sum = count + (address >> 8) + (address & 0xFF) + sumOf(bytes);
    return "S1" + hexPadded(count, 2) + hexPadded(address, 4) + digitsOf(bytes)
        + hexPadded(~sum & 0xFF, 2) + "\r\n";
}

// Count 00 and type 01; the sum is 1, so the checksum is FF.
const std::string kHexEnd = ":00000001FF\r\n";
// The S9 record has a count of 3 and no data; the inverse of 03 is FC.
const std::string kSrecEnd = "S9030000FC\r\n";

// The QByteArray form is what the data columns and imageOf take.
QByteArray bytesOf(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// What one display walk handed out, in the order it did so. The two lists run in parallel, and
// `size` is the walk's return value: the address of the last byte of the last data record, not a
// byte count, and -1 when there was none.
struct Display {
    QList<int> addresses;
    QByteArray bytes;
    int size = 0;
};

// Records each call of the walk instead of writing into a grid, so a byte shown twice or out of
// order stays visible to the comparison.
Display display(const MemoryImage& image)
{
    Display shown;
    shown.size = mostrarvector(image, [&](int address, std::uint8_t value) {
        shown.addresses << address;
        shown.bytes.append(static_cast<char>(value));
    });
    return shown;
}

// Consecutive numbers from `first`, used for expected addresses and also for data cells that count
// upwards.
QList<int> range(int first, int count)
{
    QList<int> addresses;
    for (int i = 0; i < count; ++i)
        addresses << first + i;
    return addresses;
}

// Which entry point a case goes through. The enum is unscoped so that it converts to the int
// columns of the data tables; the tests cast it back with Reader().
enum Reader { Hex, Srec, Choice };

// Choice leaves the switch and goes through ponerenvector, which picks the reader from the text;
// the other two call their reader directly, whatever the text starts with.
ReadOutcome readWith(Reader reader, MemoryImage& image)
{
    switch (reader) {
    case Hex:
        return cargarhex(image);
    case Srec:
        return cargarmotorola(image);
    case Choice:
        break;
    }
    return ponerenvector(image);
}

// `cells` lists the image from cell 0 up to and including the end cell, so it needs at least one
// entry, and its last index must equal largovector: 11 entries mean 10. A failed check returns
// from this helper alone, so a caller should have nothing after it that relies on success.
void expectLoaded(Reader reader, const QByteArray& text, const QList<int>& cells)
{
    auto image = imageOf(text);
    QCOMPARE(readWith(reader, *image), ReadOutcome::Loaded);
    const int end = static_cast<int>(cells.size()) - 1;
    QCOMPARE(int(image->largovector), end);
    QCOMPARE(cellsUpTo(*image, end), cells);
    // The cell after the end cell must still be stale, which shows that the reader wrote nothing
    // past the end.
    QCOMPARE(int(image->vector[end + 1]), kStale);
    QVERIFY(check::walkEndsInside(*image));
}

// A refusal must leave the image as the earlier file left it: same length and the same value in
// each cell, even when good records came before the one that was refused.
void expectRefused(Reader reader, const QByteArray& text, ReadOutcome outcome)
{
    auto image = imageOf(text);
    // A second stale image serves as the reference, since the reader works on the first one in
    // place.
    const auto before = staleImage();
    QCOMPARE(readWith(reader, *image), outcome);
    QCOMPARE(int(image->largovector), int(before->largovector));
    QVERIFY(image->vector == before->vector);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name has a _data
// partner runs once for each row that partner adds. A new test therefore needs its declaration
// here, and a table needs the exact name plus _data.
class TestImage : public QObject {
    Q_OBJECT

private slots:
    void hexadecimal_data();
    void hexadecimal();
    void hexTexts_data();
    void hexTexts();
    void hexDigitRule();

    void codePageGlyphs_data();
    void codePageGlyphs();
    void codePagesRoundTrip();

    void recordWalk_data();
    void recordWalk();

    void cargarhexCells_data();
    void cargarhexCells();
    void cargarhexRefuses_data();
    void cargarhexRefuses();
    void cargarmotorolaCells_data();
    void cargarmotorolaCells();
    void cargarmotorolaRefuses_data();
    void cargarmotorolaRefuses();
    void cellCapacity_data();
    void cellCapacity();
    void textSizeLimit_data();
    void textSizeLimit();
    void shorterFileLeavesOlderCellsUnwalked();

    void ponerenvectorChoosesByFirstCharacter_data();
    void ponerenvectorChoosesByFirstCharacter();

    void mostrarvectorWalk_data();
    void mostrarvectorWalk();
    void reportTexts_data();
    void reportTexts();

    void intelHexLineLayout_data();
    void intelHexLineLayout();
    void savedChipReadLoadsBack();
};

void TestImage::hexadecimal_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QByteArray>("decimal");

    QTest::newRow("1F") << QByteArray("1F") << QByteArray("31");
    QTest::newRow("0A") << QByteArray("0A") << QByteArray("10");
    QTest::newRow("FFFF") << QByteArray("FFFF") << QByteArray("65535");
    // A character that is no digit still takes its place: 1 * 16 + 0 = 16.
    QTest::newRow("G is a zero digit in its place") << QByteArray("1G") << QByteArray("16");
    QTest::newRow("lower case counts as zero") << QByteArray("a0") << QByteArray("0");
    // With S counting as zero, the two characters of a record's start read as the bare type
    // number.
    QTest::newRow("S1 record type") << QByteArray("S1") << QByteArray("1");
    QTest::newRow("S0 record type") << QByteArray("S0") << QByteArray("0");
    QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("0");
    QTest::newRow("empty") << QByteArray("") << QByteArray("0");
    // The explicit length 2 keeps the NUL; built from the literal alone, the array would end
    // before it.
    QTest::newRow("NUL takes a place") << QByteArray("1\0", 2) << QByteArray("16");
    QTest::newRow("largest 32-bit") << QByteArray("7FFFFFFF") << QByteArray("2147483647");
    // Fifteen F digits are 16^15 - 1, which still fits a signed 64-bit number.
    QTest::newRow("15 digits fit") << QByteArray("FFFFFFFFFFFFFFF")
                                   << QByteArray("1152921504606846975");
    // The leading 1 lies outside the last 15 digits and is dropped; the zeros and the A that
    // remain give 10.
    QTest::newRow("longer keeps its last 15") << QByteArray("1000000000000000A")
                                              << QByteArray("10");
}

void TestImage::hexadecimal()
{
    QFETCH(QByteArray, digits);
    QFETCH(QByteArray, decimal);
    // The view is built with its length, so the row with a NUL passes both characters. It points
    // into `digits`, which has to outlive it.
    const std::string_view text(digits.constData(), static_cast<std::size_t>(digits.size()));
    // The namespace is needed: inside this class the plain name finds the test slot of the same
    // name first.
    QCOMPARE(QByteArray::fromStdString(at28::hexadecimal(text)), decimal);
    QCOMPARE(hexValue(text), decimal.toLong());
}

// `bare` is the text without leading zeros and `padded` the one filled up to `width`.
void TestImage::hexTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("bare");
    QTest::addColumn<QByteArray>("padded");

    QTest::newRow("zero") << 0 << 2 << QByteArray("0") << QByteArray("00");
    QTest::newRow("below 16") << 10 << 2 << QByteArray("A") << QByteArray("0A");
    QTest::newRow("byte") << 255 << 2 << QByteArray("FF") << QByteArray("FF");
    QTest::newRow("address") << 0x122 << 4 << QByteArray("122") << QByteArray("0122");
    QTest::newRow("chip size") << 8191 << 4 << QByteArray("1FFF") << QByteArray("1FFF");
    // The width is a minimum: five digits asked for in four come back whole, not cut.
    QTest::newRow("wider than asked") << 0x12345 << 4 << QByteArray("12345")
                                      << QByteArray("12345");
}

void TestImage::hexTexts()
{
    QFETCH(int, value);
    QFETCH(int, width);
    QFETCH(QByteArray, bare);
    QFETCH(QByteArray, padded);
    QCOMPARE(QByteArray::fromStdString(hexText(value)), bare);
    QCOMPARE(QByteArray::fromStdString(hexPadded(value, width)), padded);
}

// The one digit rule every reader, the editor's hex box and the grids use:
// upper case only, and every digit written is one that reads back.
void TestImage::hexDigitRule()
{
    // The position of a character in this string is its value, so a failed search (-1) marks a
    // non-digit, which must be refused by isHexDigit and count as 0 in hexDigitValue.
    const QByteArray digits("0123456789ABCDEF");
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        const int value = digits.indexOf(ch);
        QCOMPARE(isHexDigit(ch), value >= 0);
        QCOMPARE(hexDigitValue(ch), std::max(value, 0));
    }
    // Values above 15 are included to show that the low four bits alone choose the digit: 1A gives
    // A, which reads back as 10.
    for (unsigned v = 0; v < 32; ++v)
        QCOMPARE(hexDigitValue(hexDigit(v)), int(v & 0xF));
}

// Each row is checked both ways, byte to Unicode code point and back. The rows pick places where
// the pages differ from plain ASCII: the graphics that page 437 has for control codes, and the 80
// to 9F range of Windows-1252.
void TestImage::codePageGlyphs_data()
{
    QTest::addColumn<bool>("oem");  // code page 437, else Windows-1252
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("glyph");
    QTest::newRow("437 0 blank") << true << 0x00 << 0x0020;
    QTest::newRow("437 1 smiley") << true << 0x01 << 0x263A;
    QTest::newRow("437 10 inverse circle") << true << 0x0A << 0x25D9;
    QTest::newRow("437 A") << true << 0x41 << 0x0041;
    QTest::newRow("437 127 house") << true << 0x7F << 0x2302;
    QTest::newRow("437 128 C cedilla") << true << 0x80 << 0x00C7;
    QTest::newRow("437 176 light shade") << true << 0xB0 << 0x2591;
    QTest::newRow("437 225 sharp s") << true << 0xE1 << 0x00DF;
    QTest::newRow("437 255 no-break space") << true << 0xFF << 0x00A0;
    QTest::newRow("1252 A") << false << 0x41 << 0x0041;
    QTest::newRow("1252 euro") << false << 0x80 << 0x20AC;
    // A byte with no character of its own in the page keeps its number as the code point, so it
    // can still be turned back into the same byte.
    QTest::newRow("1252 undefined 81") << false << 0x81 << 0x0081;
    QTest::newRow("1252 ellipsis") << false << 0x85 << 0x2026;
    QTest::newRow("1252 Y diaeresis") << false << 0x9F << 0x0178;
    QTest::newRow("1252 no-break space") << false << 0xA0 << 0x00A0;
    QTest::newRow("1252 e acute") << false << 0xE9 << 0x00E9;
}

void TestImage::codePageGlyphs()
{
    QFETCH(bool, oem);
    QFETCH(int, byte);
    QFETCH(int, glyph);
    const auto b = std::uint8_t(byte);
    const auto g = char16_t(glyph);
    QCOMPARE(int(oem ? cp437Char(b) : cp1252Char(b)), glyph);
    // A blank is bytes 0 and 32 of code page 437 alike; it reads back as 32.
    const int back = oem && byte == 0 ? 0x20 : byte;
    QCOMPARE(int(oem ? cp437ByteOf(g) : cp1252ByteOf(g)), back);
}

void TestImage::codePagesRoundTrip()
{
    QSet<int> glyphs;
    // Starts at 1 because byte 0 of page 437 shares the blank with byte 32 and could not come back
    // as itself.
    for (int b = 1; b < 256; ++b) {
        glyphs << cp437Char(std::uint8_t(b));
        QCOMPARE(int(cp437ByteOf(cp437Char(std::uint8_t(b)))), b);
        QCOMPARE(int(cp1252ByteOf(cp1252Char(std::uint8_t(b)))), b);
    }
    // The set drops duplicates, so 255 entries prove that no two of these bytes share a glyph.
    QCOMPARE(glyphs.size(), 255);
    // Characters a page cannot hold become '?'.
    for (char16_t c : {u'\u4E00', u'\u0142', u'\u0080'})
        QCOMPARE(int(cp1252ByteOf(c)), int('?'));
    // The euro sign has a byte in Windows-1252, 80, but none in page 437. That is also why U+0080
    // has no byte in the other page.
    for (char16_t c : {u'\u4E00', u'\u20AC'})
        QCOMPARE(int(cp437ByteOf(c)), int('?'));
}

// The record layout on a fixture of two records (data at 0120, an address
// record at 1234) and the end cell: where the walk goes and where it stops.
void TestImage::recordWalk_data()
{
    QTest::addColumn<int>("cells");
    // The last cell at which a record may start, that cell included: 8 still admits the record at
    // cell 8, 7 does not. The rows with -1 set no such limit.
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("stopAtFirst");
    QTest::addColumn<QList<int>>("visited");
    QTest::newRow("to the end cell") << 16 << -1 << false << QList<int>{0, 8};
    QTest::newRow("bound on the second count cell") << 16 << 8 << false << QList<int>{0, 8};
    QTest::newRow("bound before it") << 16 << 7 << false << QList<int>{0};
    // The second record needs cells 8 to 14; with 13 cells the last one is 12, so it is not handed
    // out at all rather than in part.
    QTest::newRow("second frame cut short") << 13 << -1 << false << QList<int>{0};
    QTest::newRow("visit says stop") << 16 << -1 << true << QList<int>{0};
    // The six frame cells alone do not fit in five, so nothing is visited.
    QTest::newRow("no room for one frame") << 5 << -1 << false << QList<int>{};
}

void TestImage::recordWalk()
{
    QFETCH(int, cells);
    QFETCH(int, bound);
    QFETCH(bool, stopAtFirst);
    QFETCH(QList<int>, visited);
    // Each record is count, address high, address low, type, data, checksum, separator. The first
    // takes 2 + 6 = 8 cells, the second 1 + 6 = 7 from cell 8, and cell 15 is the end cell.
    const std::vector<int> fixture{2, 0x01, 0x20, 0, 0xAA, 0xBB, 0x85, 0,
                                   1, 0x12, 0x34, 4, 0x07, 0xB4, 0, 0};
    QList<ImageRecord> seen;
    // at() throws on an index outside the fixture, so a walk that reads past its 16 cells fails
    // the test.
    walkRecordCells(cells, bound, [&](int i) { return fixture.at(std::size_t(i)); },
                    [&](const ImageRecord& r) {
                        seen << r;
                        // True asks the walk to go on, false to stop after this record.
                        return !stopAtFirst;
                    });
    QList<int> starts;
    for (const ImageRecord& r : seen)
        starts << r.cell;
    QCOMPARE(starts, visited);
    // The row with no room for a frame has no record to look into.
    if (seen.isEmpty())
        return;
    const ImageRecord& data = seen.first();
    QCOMPARE(data.count, 2);
    QCOMPARE(data.address, 0x0120);
    QVERIFY(data.isData());
    // Data starts after the four cells of count, address and type: two bytes sit in cells 4 and 5,
    // then come checksum and separator, and the next record starts at 8.
    QCOMPARE(data.firstDataCell(), 4);
    QCOMPARE(data.lastBlockCell(), 5);
    QCOMPARE(data.nextCell(), 8);
    if (seen.size() < 2)
        return;
    const ImageRecord& address = seen.at(1);
    QCOMPARE(address.address, 0x1234);
    // Type 4 is an address record. The walk hands it out like the others, so it is up to the
    // visitor to pass over it by asking isData().
    QVERIFY(!address.isData());
    QCOMPARE(address.lastBlockCell(), 12);
    QCOMPARE(address.nextCell(), 15);
}

void TestImage::cargarhexCells_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("cells");  // 0 to largovector, the end cell last

    // One record as cells: count 4, address 0000, type 0, four bytes, checksum F2 = 242, and a 0
    // for the line break. The expected lists are put together from such blocks, with a 0 after
    // them for the end cell.
    const QList<int> one = {4, 0, 0, 0, 1, 2, 3, 4, 242, 0};
    const QList<int> second = {4, 0, 16, 0, 5, 6, 7, 8, 210, 0};
    const QByteArray rec1 = ":0400000001020304F2";
    const QByteArray rec2 = ":0400100005060708D2";

    QTest::newRow("record and end record")
        << rec1 + "\r\n:00000001FF\r\n" << one + QList<int>{0};
    QTest::newRow("address 0120") << QByteArray(":0401200001020304CD\r\n:00000001FF\r\n")
                                  << QList<int>{4, 1, 32, 0, 1, 2, 3, 4, 205, 0, 0};
    QTest::newRow("end record first") << QByteArray(":00000001FF\r\n") << QList<int>{0};
    // The empty line leaves a single 0 where the next count is expected. A walk takes it for the
    // end cell, yet the reader carries on and stores the second record behind it.
    QTest::newRow("empty line stops the walk, later records still read")
        << rec1 + "\r\n\r\n" + rec2 + "\r\n:00000001FF\r\n"
        << one + QList<int>{0} + second + QList<int>{0};
    // With bare LF breaks the end record is stored with its own six cells and an end cell follows.
    // Its count of 0 still stops a walk there.
    QTest::newRow("LF breaks: records line up, end record stored")
        << rec1 + "\n" + rec2 + "\n:00000001FF\n"
        << one + second + QList<int>{0, 0, 0, 1, 255, 0, 0};
    // The count 00 ends the file whatever the type says, so the good record after it is not
    // stored.
    QTest::newRow("count 00 in the middle ends the reading")
        << rec1 + "\r\n:00001000F0\r\n" + rec2 + "\r\n:00000001FF\r\n" << one + QList<int>{0};
    QTest::newRow("no end record gets an end cell") << rec1 + "\r\n" << one + QList<int>{0};
    QTest::newRow("no line break before the end of the text")
        << rec1 << one + QList<int>{0};
    QTest::newRow("end record right after the checksum")
        << rec1 + ":00000001FF\r\n" << one + QList<int>{0};
    // The count promises 16 bytes and the text stops after two. The load still succeeds with the
    // records before it.
    QTest::newRow("last record cut short is left out")
        << rec1 + "\r\n:10001000FFFF" << one + QList<int>{0};
    // Eight bytes are promised but two are there; taking the rest from the following line would
    // turn the end record into data.
    QTest::newRow("record whose count overruns the end record is left out")
        << rec1 + "\r\n:08001000FFFF\r\n:00000001FF\r\n" << one + QList<int>{0};
    // An upper address of 0 moves nothing, so the file is accepted, and the record keeps its cells
    // with type 4.
    QTest::newRow("extended linear address 0000 stays a record")
        << ":020000040000FA\r\n" + rec1 + "\r\n:00000001FF\r\n"
        << QList<int>{2, 0, 0, 4, 0, 0, 250, 0} + one + QList<int>{0};
    // Types 3 and 5 carry a start address. Their nonzero bytes must not be taken for an upper
    // address and get the file refused.
    QTest::newRow("start addresses are not extended addresses")
        << QByteArray(":0400000300001000E9\r\n:04000005000012349F\r\n:00000001FF\r\n")
        << QList<int>{4, 0, 0, 3, 0, 0, 16, 0, 233, 0, 4, 0, 0, 5, 0, 0, 18, 52, 159, 0, 0};
    // Traced by pairs: ab is 0, 1a is 1 * 16 + 0 = 16, 0C is 12 and 0d is 0.
    QTest::newRow("lower-case digits are zero digits")
        << QByteArray(":04000000ab1a0C0dF2\r\n:00000001FF\r\n")
        << QList<int>{4, 0, 0, 0, 0, 16, 12, 0, 242, 0, 0};
}

void TestImage::cargarhexCells()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, cells);
    expectLoaded(Hex, text, cells);
}

void TestImage::cargarhexRefuses_data()
{
    QTest::addColumn<QByteArray>("text");

    const QByteArray data = ":0400000001020304F2\r\n:00000001FF\r\n";
    QTest::newRow("linear address 0001") << ":020000040001F9\r\n" + data;
    QTest::newRow("linear address 0100") << ":020000040100F9\r\n" + data;
    // A segment counts in steps of 16 bytes: 1000 * 10 in hexadecimal is 10000, the first address
    // past FFFF.
    QTest::newRow("segment address 1000") << ":020000021000EC\r\n" + data;
    // The first 21 characters are the data record of 19 and its CR LF. The file is refused
    // although no data follows the upper address.
    QTest::newRow("upper address after the data") << data.left(21) + ":020000040001F9\r\n";
}

void TestImage::cargarhexRefuses()
{
    QFETCH(QByteArray, text);
    expectRefused(Hex, text, ReadOutcome::AboveFFFF);
}

void TestImage::cargarmotorolaCells_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("cells");

    // The same layout as an Intel HEX record: the S1 count 05 is stored as 5 - 3 = 2 data bytes,
    // and the type cell is 0. The checksum cell keeps the S-record's own value, 85 = 133.
    const QList<int> first = {2, 0, 16, 0, 170, 187, 133, 0};
    const QList<int> second = {2, 0, 32, 0, 204, 221, 67, 0};
    const QByteArray rec1 = "S1050010AABB85";
    const QByteArray rec2 = "S1050020CCDD43";

    QTest::newRow("record and S9") << rec1 + "\r\nS9030000FC\r\n" << first + QList<int>{0};
    // The count 13 is 19, less the three address and checksum bytes is 16; with the six frame
    // cells that makes 22, and the end cell follows.
    QTest::newRow("16 data bytes make 22 cells")
        << QByteArray("S1130000000102030405060708090A0B0C0D0E0F74\r\nS9030000FC\r\n")
        << QList<int>{16, 0, 0, 0} + range(0, 16) + QList<int>{0x74, 0, 0};
    QTest::newRow("S0 header passed over")
        << "S00F000068656C6C6F202020202000003C\r\n" + rec1 + "\r\nS9030000FC\r\n"
        << first + QList<int>{0};
    // The header line is 10 characters and one LF, an odd length, so a reader stepping in pairs
    // from the start would be out of step for the records after it.
    QTest::newRow("odd header line and LF breaks")
        << "S0030000FC\n" + rec1 + "\n" + rec2 + "\nS9030000FC\n"
        << first + second + QList<int>{0};
    QTest::newRow("lone CR breaks") << rec1 + "\r" + rec2 + "\r" << first + second + QList<int>{0};
    QTest::newRow("mixed breaks") << rec1 + "\n" + rec2 + "\r\n" << first + second + QList<int>{0};
    // 2 - 3 = -1 is stored as it is: the frame cells follow with no data cell between them.
    QTest::newRow("byte count 02 gives count -1")
        << QByteArray("S1020010ED\r\nS9030000FC\r\n") << QList<int>{-1, 0, 16, 0, 237, 0, 0};
    QTest::newRow("S5 and S6 passed over")
        << rec1 + "\r\nS5030001FB\r\nS6040000010A\r\n" + rec2 + "\r\n"
        << first + second + QList<int>{0};
    QTest::newRow("S7 ends the reading") << rec1 + "\r\nS70500000000FA\r\n" + rec2 + "\r\n"
                                         << first + QList<int>{0};
    QTest::newRow("S8 ends the reading") << rec1 + "\r\nS804000000FB\r\n" + rec2 + "\r\n"
                                         << first + QList<int>{0};
    // Three address bytes, so the data count is 6 - 4 = 2. The upper byte is 0 and is not stored,
    // which leaves the cells of an S1 record.
    QTest::newRow("S2 inside 64 KB") << QByteArray("S206000010AABB84\r\nS804000000FB\r\n")
                                     << QList<int>{2, 0, 16, 0, 170, 187, 132, 0, 0};
    // Four address bytes: 7 - 5 = 2 data bytes, at FF10.
    QTest::newRow("S3 inside 64 KB") << QByteArray("S3070000FF10AABB74\r\n")
                                     << QList<int>{2, 255, 16, 0, 170, 187, 116, 0, 0};
    QTest::newRow("no end record gets an end cell") << rec1 + "\r\n" << first + QList<int>{0};
    QTest::newRow("no line break before the end of the text") << rec1 << first + QList<int>{0};
    // The record promises 16 bytes and breaks off in its first ones; the record before it is kept.
    QTest::newRow("last record cut short is left out") << rec1 + "\r\nS113002001"
                                                        << first + QList<int>{0};
    QTest::newRow("empty line stops the walk, later records still read")
        << rec1 + "\r\n\r\n" + rec2 + "\r\nS9030000FC\r\n"
        << first + QList<int>{0} + second + QList<int>{0};
    QTest::newRow("lower-case digits are zero digits") << QByteArray("S1050010aabb85\r\n")
                                                       << QList<int>{2, 0, 16, 0, 0, 0, 133, 0, 0};
}

void TestImage::cargarmotorolaCells()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, cells);
    expectLoaded(Srec, text, cells);
}

void TestImage::cargarmotorolaRefuses_data()
{
    QTest::addColumn<QByteArray>("text");

    // The rows for S2 and S3 put a single 1 in different address bytes above the low 16 bits; each
    // of them must be noticed.
    QTest::newRow("S2 above 64 KB") << QByteArray("S206010010AABB83\r\nS9030000FC\r\n");
    QTest::newRow("S3 above 64 KB") << QByteArray("S30701000010AABB83\r\n");
    QTest::newRow("S3 with a bit in the third byte") << QByteArray("S30700010010AABB83\r\n");
    // A valid record in front does not save the file: it is refused whole and its cells are not
    // left behind.
    QTest::newRow("after good records") << QByteArray("S1050010AABB85\r\nS206010010AABB83\r\n");
}

void TestImage::cargarmotorolaRefuses()
{
    QFETCH(QByteArray, text);
    expectRefused(Srec, text, ReadOutcome::AboveFFFF);
}

// The cells of `vector` hold 4096 records of 16 bytes (22 cells each): 4095
// of them and a last one of 16 bytes fill every record cell, one of 17 bytes
// is one cell too many. The chip's 8192 bytes as one- or two-byte records,
// the smallest records a tool writes, fit with room to spare.
void TestImage::cellCapacity_data()
{
    QTest::addColumn<int>("reader");
    // Full records before the last one, which has `lastBytes` bytes and so decides whether the
    // file fits.
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("recordBytes");
    QTest::addColumn<int>("lastBytes");
    QTest::addColumn<bool>("fits");

    QTest::newRow("Intel HEX, every cell") << int(Hex) << 4095 << 16 << 16 << true;
    QTest::newRow("Intel HEX, one cell too many") << int(Hex) << 4095 << 16 << 17 << false;
    QTest::newRow("S-records, every cell") << int(Srec) << 4095 << 16 << 16 << true;
    QTest::newRow("S-records, one cell too many") << int(Srec) << 4095 << 16 << 17 << false;
    QTest::newRow("Intel HEX, 8 KB in one-byte records") << int(Hex) << 8191 << 1 << 1 << true;
    QTest::newRow("Intel HEX, 8 KB in two-byte records") << int(Hex) << 4095 << 2 << 2 << true;
    QTest::newRow("S-records, 8 KB in one-byte records") << int(Srec) << 8191 << 1 << 1 << true;
}

void TestImage::cellCapacity()
{
    QFETCH(int, reader);
    QFETCH(int, records);
    QFETCH(int, recordBytes);
    QFETCH(int, lastBytes);
    QFETCH(bool, fits);

    // The lambda ignores a third parameter so that both sides of the choice become the same kind
    // of function pointer. Default arguments are lost through a pointer, so the calls below pass
    // the type 0 themselves.
    const auto record = reader == Hex ? hexRecord : [](int a, const std::vector<int>& b, int) {
        return srecRecord(a, b);
    };
    std::string text;
    for (int r = 0; r < records; ++r)
        text += record(recordBytes * r, pattern(recordBytes, r), 0);
    // The last record starts right behind the others, in the 16-byte rows at 16 * 4095 = FFF0,
    // which still fits the four address digits.
    text += record(recordBytes * records, pattern(lastBytes, 9), 0) + (reader == Hex ? kHexEnd : kSrecEnd);

    if (!fits) {
        expectRefused(Reader(reader), bytesOf(text), ReadOutcome::TooLarge);
        return;
    }
    auto image = imageOf(bytesOf(text));
    QCOMPARE(readWith(Reader(reader), *image), ReadOutcome::Loaded);
    // For the full Intel HEX row: 4095 * 22 + 16 + 6 = 90112, the index of the end cell. For
    // one-byte records: 8191 * 7 + 7 = 57344.
    const int cells = records * (recordBytes + kRecordFrameCells) + lastBytes + kRecordFrameCells;
    QCOMPARE(int(image->largovector), cells);
    QCOMPARE(int(image->vector[std::size_t(cells)]), 0);
    QVERIFY(check::walkEndsInside(*image));
}

void TestImage::textSizeLimit_data()
{
    QTest::addColumn<int>("reader");
    // Bytes beyond kMaxFileBytes: 0 is the largest text accepted, 1 the smallest refused.
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("fits");

    QTest::newRow("Intel HEX of 16 MiB") << int(Hex) << 0 << true;
    QTest::newRow("Intel HEX of 16 MiB + 1") << int(Hex) << 1 << false;
    QTest::newRow("S-records of 16 MiB") << int(Srec) << 0 << true;
    QTest::newRow("S-records of 16 MiB + 1") << int(Srec) << 1 << false;
    QTest::newRow("format choice, 16 MiB") << int(Choice) << 0 << true;
    QTest::newRow("format choice, 16 MiB + 1") << int(Choice) << 1 << false;
}

// The end record comes first, so only the size can refuse the text.
void TestImage::textSizeLimit()
{
    QFETCH(int, reader);
    QFETCH(int, extra);
    QFETCH(bool, fits);

    // Choice gets the Intel HEX end record, whose colon sends ponerenvector to that reader.
    std::string text = reader == Srec ? kSrecEnd : kHexEnd;
    // The filler is not valid in either format, but it comes after the end record, where reading
    // has already stopped.
    text.resize(kMaxFileBytes + static_cast<std::size_t>(extra), 'x');
    auto image = staleImage();
    image->textoarchivo = text;
    const ReadOutcome outcome = readWith(Reader(reader), *image);
    if (fits) {
        QCOMPARE(outcome, ReadOutcome::Loaded);
        // An end record by itself leaves just the end cell, at index 0, and it must have replaced
        // the stale 77.
        QCOMPARE(int(image->largovector), 0);
        QCOMPARE(int(image->vector[0]), 0);
    } else {
        QCOMPARE(outcome, ReadOutcome::TooLarge);
        QVERIFY(image->vector == staleImage()->vector);
    }
}

// Loads a long file and then a short one into the same image, without clearing it in between.
void TestImage::shorterFileLeavesOlderCellsUnwalked()
{
    std::string longer;
    for (int r = 0; r < 100; ++r)
        longer += hexRecord(16 * r, pattern(16, r));
    auto image = staleImage();
    image->textoarchivo = longer + kHexEnd;
    QCOMPARE(ponerenvector(*image), ReadOutcome::Loaded);
    QCOMPARE(int(image->largovector), 2200);
    // A copy of the cells, taken before the second load overwrites the front of them.
    const auto first = image->vector;

    image->textoarchivo = hexRecord(0x400, pattern(16, 50)) + hexRecord(0x410, pattern(16, 51))
        + kHexEnd;
    QCOMPARE(ponerenvector(*image), ReadOutcome::Loaded);
    QCOMPARE(int(image->largovector), 44);
    // Cell 44 held the count 16 of the long file's third record. Had the shorter load not written
    // its end cell there, a walk would run on into the old records.
    QCOMPARE(int(image->vector[44]), 0);
    QVERIFY(std::equal(first.begin() + 45, first.end(), image->vector.begin() + 45));
    const Display shown = display(*image);
    QCOMPARE(shown.addresses, range(0x400, 32));
    // The last byte of the second record is at 0410 + 15 = 041F.
    QCOMPARE(shown.size, 0x41F);
}

void TestImage::ponerenvectorChoosesByFirstCharacter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("reader");  // the reader whose cells the image must hold

    const QByteArray hex = ":0400000001020304F2\r\n:00000001FF\r\n";
    const QByteArray srec = "S1050010AABB85\r\nS9030000FC\r\n";
    const int none = -1;
    QTest::newRow("colon: Intel HEX") << hex << int(ReadOutcome::Loaded) << int(Hex);
    QTest::newRow("S: S-records") << srec << int(ReadOutcome::Loaded) << int(Srec);
    QTest::newRow("lower-case s") << srec.toLower() << int(ReadOutcome::UnknownFormat) << none;
    QTest::newRow("leading space") << " " + hex << int(ReadOutcome::UnknownFormat) << none;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + hex << int(ReadOutcome::UnknownFormat)
                                     << none;
    // The NUL is built by count, as a string literal would end at it.
    QTest::newRow("NUL first") << QByteArray(1, '\0') + hex << int(ReadOutcome::UnknownFormat)
                               << none;
    QTest::newRow("empty") << QByteArray() << int(ReadOutcome::Empty) << none;
}

void TestImage::ponerenvectorChoosesByFirstCharacter()
{
    QFETCH(QByteArray, text);
    QFETCH(int, outcome);
    QFETCH(int, reader);

    auto image = imageOf(text);
    auto expected = imageOf(text);
    // The expected image is filled by calling the named reader directly. With no reader it stays
    // stale, so the same comparisons below also prove that a refused text changes nothing.
    if (reader != -1)
        readWith(Reader(reader), *expected);
    QCOMPARE(int(ponerenvector(*image)), outcome);
    QCOMPARE(int(image->largovector), int(expected->largovector));
    QVERIFY(image->vector == expected->vector);
}

void TestImage::mostrarvectorWalk_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("addresses");  // in the order written
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size");

    // The size is the last address: 0120 + 3 = 0123, which is 291.
    QTest::newRow("4 bytes at 0120") << QByteArray(":0401200001020304CD\r\n:00000001FF\r\n")
                                     << range(0x120, 4) << QByteArray("\1\2\3\4") << 291;
    QTest::newRow("16 bytes at 0008 run into the next row")
        << bytesOf(hexRecord(0x8, pattern(16, 0x41)) + kHexEnd) << range(8, 16)
        << QByteArray::fromHex(bytesOf(digitsOf(pattern(16, 0x41)))) << 23;
    // The highest address shown is 010F, yet the size is 15, because the record at 0000 comes
    // later in the file.
    QTest::newRow("the last record in file order gives the size")
        << bytesOf(hexRecord(0x100, std::vector<int>(16, 0x41))
                   + hexRecord(0, std::vector<int>(16, 0)) + kHexEnd)
        << range(0x100, 16) + range(0, 16) << QByteArray(16, 'A') + QByteArray(16, '\0') << 15;
    // The type 5 record comes after the data and does not move the size, which stays at 0011.
    QTest::newRow("address records are passed over")
        << bytesOf(":020000040000FA\r\n" + hexRecord(0x10, {0xFF, 0x00})
                   + ":04000005000012349F\r\n" + kHexEnd)
        << range(0x10, 2) << QByteArray("\xFF\0", 2) << 0x11;
    // Eight of the sixteen bytes lie in FFF8 to FFFF and are shown. The size still counts the
    // whole record, FFF8 + 15, and the rest does not wrap to 0000.
    QTest::newRow("bytes past FFFF are not shown")
        << bytesOf(hexRecord(0xFFF8, std::vector<int>(16, 0x5A)) + kHexEnd)
        << range(0xFFF8, 8) << QByteArray(8, 'Z') << 0xFFF8 + 15;
    QTest::newRow("negative count shows nothing")
        << QByteArray("S1020010ED\r\nS9030000FC\r\n") << QList<int>() << QByteArray() << -1;
    QTest::newRow("end record only") << bytesOf(kHexEnd) << QList<int>() << QByteArray() << -1;
    // The second record is in the cells but behind the 0 of the empty line, so the size is that of
    // the first, address 0.
    QTest::newRow("walk stops at an empty line")
        << bytesOf(hexRecord(0, {1}) + "\r\n" + hexRecord(1, {2}) + kHexEnd) << range(0, 1)
        << QByteArray("\1") << 0;
    QTest::newRow("S-record after a header")
        << QByteArray("S00600004844521B\nS1050010AABB85\n") << range(0x10, 2)
        << QByteArray("\xAA\xBB") << 0x11;
}

void TestImage::mostrarvectorWalk()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, addresses);
    QFETCH(QByteArray, bytes);
    QFETCH(int, size);

    auto image = imageOf(text);
    QCOMPARE(ponerenvector(*image), ReadOutcome::Loaded);
    const Display shown = display(*image);
    QCOMPARE(shown.addresses, addresses);
    QCOMPARE(shown.bytes, bytes);
    QCOMPARE(shown.size, size);
}

// The size given here is what mostrarvector returns, so a full chip is reported by its last
// address, 8191, in decimal and in hexadecimal.
void TestImage::reportTexts_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("full chip") << 8191 << QByteArray("8191 Bytes = 1FFF Hexa");
    QTest::newRow("record at 0120") << 291 << QByteArray("291 Bytes = 123 Hexa");
    QTest::newRow("one row") << 15 << QByteArray("15 Bytes = F Hexa");
    QTest::newRow("one byte at 0") << 0 << QByteArray("0 Bytes = 0 Hexa");
}

void TestImage::reportTexts()
{
    QFETCH(int, size);
    QFETCH(QByteArray, status);
    QCOMPARE(QByteArray::fromStdString(sizeText(size)), status);
    // The report is the file name and the same size text behind fixed words. Both sides are
    // decoded from UTF-8, which the ñ needs.
    QCOMPARE(QString::fromStdString(loadReportText("prog.hex", size)),
             QString::fromUtf8("... Archivo = prog.hex      Tamaño = ") + QString::fromUtf8(status));
}

void TestImage::intelHexLineLayout_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("line");

    const QByteArray erased(16, '\xFF');
    // The sum is 10 + 16 * FF = 1000, low byte 0, so the checksum is 00. The next two rows add
    // their address bytes: 10 gives F0, and 1F + F0 = 10F gives F1.
    QTest::newRow("erased, first block")
        << 0 << erased << QByteArray(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n");
    QTest::newRow("erased, second block")
        << 0x10 << erased << QByteArray(":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n");
    QTest::newRow("erased, last block")
        << 0x1FF0 << erased << QByteArray(":101FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF1\r\n");
    QTest::newRow("00 to 0F at 0120")
        << 0x120 << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")
        << QByteArray(":10012000000102030405060708090A0B0C0D0E0F57\r\n");
    QTest::newRow("silent board") << 0 << QByteArray(16, 'E')
                                  << QByteArray(":1000000045454545454545454545454545454545A0\r\n");
    // 10 + F0 = 100: the low byte is 0 and the checksum must print as 00, not as the three digits
    // 100.
    QTest::newRow("sum a multiple of 256")
        << 0 << QByteArray::fromHex("F0000000000000000000000000000000")
        << QByteArray(":10000000F000000000000000000000000000000000\r\n");
}

void TestImage::intelHexLineLayout()
{
    QFETCH(int, address);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, line);
    const std::string built =
        intelHexLine(address, reinterpret_cast<const std::uint8_t*>(bytes.constData()));
    // intelHexLine gets a bare pointer and no length, so each row has to supply a full block of 16
    // bytes.
    QCOMPARE(QByteArray::fromStdString(built), line);
    // 1 colon, 2 count, 4 address, 2 type, 32 data and 2 checksum characters plus CR LF make 45.
    QCOMPARE(int(built.size()), kIntelLineChars);
}

// A chip read saved (the read text plus one CR LF) and loaded again shows
// every byte of the chip at its address; the extra CR LF ends the walk.
void TestImage::savedChipReadLoadsBack()
{
    std::vector<std::uint8_t> chip(kChipSize);
    // a * 7 by itself repeats every 256 bytes; adding a / 256 makes each page of 256 differ, so a
    // block loaded at the wrong page would be noticed.
    for (int a = 0; a < kChipSize; ++a)
        chip[a] = static_cast<std::uint8_t>((a * 7 + a / 256) & 0xFF);
    std::string saved;
    for (int block = 0; block < kChipBlocks; ++block)
        saved += intelHexLine(block * kBlockSize, chip.data() + block * kBlockSize);
    // 512 lines of 45 characters, 23040 in all.
    QCOMPARE(int(saved.size()), kChipBlocks * kIntelLineChars);
    saved += "\r\n";

    auto image = staleImage();
    image->textoarchivo = saved;
    QCOMPARE(ponerenvector(*image), ReadOutcome::Loaded);
    // 512 records of 22 cells fill cells 0 to 11263, so the 0 that stops the walk must be at
    // 11264.
    QCOMPARE(int(image->vector[kChipBlocks * 22]), 0);
    QVERIFY(check::walkEndsInside(*image));
    const Display shown = display(*image);
    QCOMPARE(shown.addresses, range(0, kChipSize));
    QCOMPARE(shown.bytes, QByteArray(reinterpret_cast<const char*>(chip.data()), kChipSize));
    QCOMPARE(shown.size, kChipSize - 1);
}

// Runs the slots without creating an application object, as nothing here needs an event loop. The
// include below brings in the moc code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_APPLESS_MAIN(TestImage)
#include "tst_image.moc"
