// The image of a chip past 64 KB (the SST39SF flash chips): extended
// addresses read to their full value, raw binaries and one-byte records
// covering the whole chip, the saves with their wide records read back by
// srec_cat, the checksums across the chip; and the AT28 chips beside them,
// whose files keep what they always meant.

#include "image/binaryfile.h"
#include "image/checksum.h"
#include "image/imagedisplay.h"
#include "image/imagewriters.h"
#include "image/programcheck.h"

#include <QProcess>
#include <QtTest>

#include <map>
#include <memory>
#include <random>

using namespace at28;

namespace {

// The AT28 sizes fit a 16-bit address, while the flash sizes are 2 and 8 times 64 KB, so reaching
// their upper bytes takes extended addresses: 1FFFF and 7FFFF are their last ones.
constexpr int kAt28C64B = 8192;
constexpr int kAt28C256 = 32768;
constexpr int kSst39sf010a = 131072;
constexpr int kSst39sf040 = 524288;

using Shown = std::map<int, int>;  // address -> byte, as the grids would get them

// The same size and seed give the same bytes on every run, since the standard fixes the sequence
// of mt19937, so a failing comparison can be repeated.
QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

// One Intel HEX record with its checksum (the two's complement of the sum).
QByteArray intelRecord(int address, int type, const QByteArray& data)
{
    // Just the low 16 bits of the address are written; a caller past 64 KB must put an upperRecord
    // in front. Address 2340 with data 11223344 gives :0423400011223344EF.
    QByteArray line = ":" + QByteArray::number(data.size(), 16).rightJustified(2, '0')
                      + QByteArray::number(address & 0xFFFF, 16).rightJustified(4, '0')
                      + QByteArray::number(type, 16).rightJustified(2, '0') + data.toHex();
    // The sum takes the same two address bytes as the text, not the whole address. For the record
    // at 2340 it is 04 + 23 + 40 + 00 + AA = 111, and 100 - 11 = EF.
    int sum = int(data.size()) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    for (char c : data)
        sum += std::uint8_t(c);
    // The outer mask matters when the low byte of the sum is 0: 0x100 would otherwise print as
    // three digits instead of 00.
    return line.toUpper() + QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0').toUpper()
           + "\r\n";
}

QByteArray upperRecord(int type, int value)
{
    // The value is padded to four digits so that the data is two bytes, high byte first; it must
    // not exceed FFFF. Type 4 with value 1 gives :020000040001F9.
    return intelRecord(0, type, QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(4, '0')));
}

// One S-record of type 1, 2 or 3 (address bytes 2, 3, 4), checksum the ones'
// complement of the sum from the count on.
QByteArray sRecord(int type, long address, const QByteArray& data)
{
    // The count covers address, data and checksum, hence the extra 1. Type 1 at 0100 with data
    // 1122 has a count of 2 + 2 + 1 = 5, and the sum 05 + 01 + 00 + 11 + 22 = 39 gives the
    // checksum C6.
    const int width = type + 1;
    QByteArray bytes;
    bytes += char(width + data.size() + 1);
    for (int b = width - 1; b >= 0; --b)
        bytes += char((address >> (8 * b)) & 0xFF);
    bytes += data;
    int sum = 0;
    for (char c : bytes)
        sum += std::uint8_t(c);
    bytes += char(~sum & 0xFF);
    return "S" + QByteArray::number(type) + bytes.toHex().toUpper() + "\r\n";
}

constexpr char kIntelEnd[] = ":00000001FF\r\n";
constexpr char kSrecEnd[] = "S9030000FC\r\n";

// The text may equally be the raw bytes of a binary: toStdString keeps embedded zeros because it
// copies by length. The binary tests pass a .bin name and load through readProgramFile, the others
// leave the name empty or without an extension.
std::unique_ptr<MemoryImage> imageOf(const QByteArray& text, int chipBytes, const char* name = "")
{
    auto image = std::make_unique<MemoryImage>(chipBytes);
    image->textoarchivo = text.toStdString();
    image->nombrearchivo = name;
    return image;
}

// Comparing two of these maps finds missing and surplus addresses as well as wrong bytes. The
// order of the visits is lost, and if an address comes twice the later byte stays.
Shown shownOf(const MemoryImage& image)
{
    Shown shown;
    mostrarvector(image, [&](int address, std::uint8_t v) { shown[address] = v; });
    return shown;
}

// Addresses run on without wrapping at 64 KB; a row that expects a wrap builds its two pieces
// separately and joins them.
Shown bytesFrom(int address, const QByteArray& bytes)
{
    Shown shown;
    for (int i = 0; i < bytes.size(); ++i)
        shown[address + i] = std::uint8_t(bytes[i]);
    return shown;
}

// The first map is taken by value, so the caller's stays as it was; where both hold an address,
// the second one wins.
Shown joined(Shown a, const Shown& b)
{
    for (const auto& [address, v] : b)
        a[address] = v;
    return a;
}

// The chip's bytes from the image, address by address; a byte the file does
// not give stays 0.
QByteArray chipOf(const MemoryImage& image, int chipBytes)
{
    QByteArray chip(chipBytes, '\0');
    mostrarvector(image, [&](int address, std::uint8_t v) {
        // An image can span more than the chip, so bytes above the chip's top do arrive here and
        // must be dropped before they index past the array.
        if (address < chipBytes)
            chip[address] = char(v);
    });
    return chip;
}

// A full chip as lectura leaves its read image (the Intel HEX text aside,
// which a chip past 64 KB does not save from).
std::unique_ptr<ReadImage> readImageOf(const QByteArray& chip)
{
    // The chip must not be larger than vectorleido, as the loop does not check it;
    // sizesFollowTheChip tests that the sizes used here fit.
    auto read = std::make_unique<ReadImage>();
    for (int a = 0; a < chip.size(); ++a)
        read->vectorleido[std::size_t(a)] = std::uint8_t(chip[a]);
    return read;
}

bool haveSrecCat()
{
    return !QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty();
}

// srec_cat reading `input` (standard input, "-") and writing a raw binary of
// the bytes from address 0 on; a failed run returns an empty array.
QByteArray srecCatBinary(const QByteArray& input, const QString& format)
{
    QProcess process;
    process.start(QStringLiteral("srec_cat"), {"-", format, "-o", "-", "-binary"});
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // Closing the channel gives srec_cat its end of input. Without it the program would go on
    // waiting for more, and the wait below, which has no time limit, would not return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crash is tested first. The
    // empty array returned then differs from the full chip it is compared with, so the test fails
    // rather than passes.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("srec_cat: %s", process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

}  // namespace

// Qt Test runs the private slots in order of declaration and calls a test once for each row of the
// slot with the same name plus _data. The tests build their own images and share no state, so
// their order is free.
class TestBigImage : public QObject {
    Q_OBJECT

private slots:
    void sizesFollowTheChip_data();
    void sizesFollowTheChip();
    void extendedAddresses_data();
    void extendedAddresses();
    void lineThatIsNoRecord_data();
    void lineThatIsNoRecord();
    void oneByteRecordsCoverTheChip_data();
    void oneByteRecordsCoverTheChip();
    void binaryCoversTheChip_data();
    void binaryCoversTheChip();
    void savesPast64KBReadBack_data();
    void savesPast64KBReadBack();
    void savesOfAnAt28ChipStayNarrow();
    void checksumsAcrossTheChip();
};

// The column names and types must match the QFETCH lines of the test. The SST39SF010A row expects
// a span of 524288 although the chip has 131072 bytes.
void TestBigImage::sizesFollowTheChip_data()
{
    QTest::addColumn<int>("chipBytes");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("digits");
    QTest::newRow("AT28C16") << 2048 << 65536 << 4;
    QTest::newRow("AT28C64B") << kAt28C64B << 65536 << 4;
    QTest::newRow("AT28C256") << kAt28C256 << 65536 << 4;
    QTest::newRow("SST39SF010A") << kSst39sf010a << kSst39sf040 << 5;
    QTest::newRow("SST39SF040") << kSst39sf040 << kSst39sf040 << 5;
}

// An AT28 chip's image is the one every file was always read into; a
// flash chip's spans the largest chip, so bytes above a smaller one's top
// are still seen where they land.
void TestBigImage::sizesFollowTheChip()
{
    QFETCH(int, chipBytes);
    QFETCH(int, span);
    QFETCH(int, digits);
    const MemoryImage image(chipBytes);
    QCOMPARE(image.span, span);
    QCOMPARE(addressDigits(chipBytes), digits);
    QVERIFY(image.cells() >= kVectorCells);
    // An image built without a size must have as many cells as one built for the AT28C64B.
    if (chipBytes == kAt28C64B)
        QCOMPARE(image.cells(), MemoryImage().cells());
    // ReadImage takes no chip size, so its one buffer has to hold the largest chip as well.
    QVERIFY(int(ReadImage().vectorleido.size()) >= chipBytes);
}

void TestBigImage::extendedAddresses_data()
{
    QTest::addColumn<int>("chipBytes");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<Shown>("shown");

    const QByteArray a = QByteArray::fromHex("11223344");
    const QByteArray b = QByteArray::fromHex("A1A2");
    const auto loaded = int(ReadOutcome::Loaded);
    const auto above = int(ReadOutcome::AboveFFFF);

    const QByteArray linear1 = upperRecord(4, 0x0001) + intelRecord(0x2340, 0, a) + kIntelEnd;
    // A type 04 record supplies the upper 16 bits of the address: 0001 and 2340 make 12340. The
    // next row gives the same text to a chip whose image ends at FFFF.
    QTest::newRow("04: the second 64 KB") << kSst39sf010a << linear1 << loaded << bytesFrom(0x12340, a);
    QTest::newRow("04 on an AT28C256: refused as always") << kAt28C256 << linear1 << above << Shown{};
    QTest::newRow("04 0000 on an AT28C64B: as without it")
        << kAt28C64B << upperRecord(4, 0) + intelRecord(0x1FF0, 0, a) + kIntelEnd << loaded << bytesFrom(0x1FF0, a);
    // The second 04 record replaces the first base instead of adding to it, so the bytes of b land
    // at 0010 and not at 70010.
    QTest::newRow("04: up, then back to the first 64 KB")
        << kSst39sf040
        << upperRecord(4, 7) + intelRecord(0xFFF0, 0, a) + upperRecord(4, 0) + intelRecord(0x0010, 0, b) + kIntelEnd
        << loaded << joined(bytesFrom(0x7FFF0, a), bytesFrom(0x10, b));
    // The four bytes go to 1FFFE through 20001. The carry goes into the next 64 KB, and the last
    // two bytes lie above the chip's top but still within the 512 KB image.
    QTest::newRow("04: a record runs on past its 64 KB")
        << kSst39sf010a << upperRecord(4, 1) + intelRecord(0xFFFE, 0, a) + kIntelEnd << loaded
        << bytesFrom(0x1FFFE, a);
    // Base 0008 is address 80000, the first one past the 512 KB span.
    QTest::newRow("04: past the largest chip") << kSst39sf040 << upperRecord(4, 8) + intelRecord(0, 0, a) + kIntelEnd
                                               << above << Shown{};
    QTest::newRow("04: above a smaller chip's top, still seen")
        << kSst39sf010a << upperRecord(4, 3) + intelRecord(0x0100, 0, b) + kIntelEnd << loaded
        << bytesFrom(0x30100, b);

    // A type 02 value counts in steps of 16 bytes: 1000 times 16 is 10000, plus the offset 0004.
    QTest::newRow("02: segment times 16") << kSst39sf010a
                                          << upperRecord(2, 0x1000) + intelRecord(0x0004, 0, a) + kIntelEnd << loaded
                                          << bytesFrom(0x10004, a);
    // In contrast to type 04, the offset stays within 16 bits: two bytes go to 1FFFE and 1FFFF,
    // then it returns to 0000 and the other two go to 10000 and 10001.
    QTest::newRow("02: the offset wraps inside the segment")
        << kSst39sf010a << upperRecord(2, 0x1000) + intelRecord(0xFFFE, 0, a) + kIntelEnd << loaded
        << joined(bytesFrom(0x1FFFE, a.left(2)), bytesFrom(0x10000, a.mid(2)));
    // A segment of 0 adds nothing to the address but still selects the wrapping, so a reader must
    // not treat this record as if it were absent.
    QTest::newRow("02 0000: the offset wraps to 0000")
        << kSst39sf010a << upperRecord(2, 0) + intelRecord(0xFFFE, 0, a) + kIntelEnd << loaded
        << joined(bytesFrom(0xFFFE, a.left(2)), bytesFrom(0, a.mid(2)));
    // On the 64 KB image the two bytes past FFFF are dropped, not wrapped to 0000, and the file
    // still counts as loaded.
    QTest::newRow("02 0000 on an AT28C64B: cut at FFFF as always")
        << kAt28C64B << upperRecord(2, 0) + intelRecord(0xFFFE, 0, a) + kIntelEnd << loaded
        << bytesFrom(0xFFFE, a.left(2));
    // If the two bases added up, the bytes would land at 70001; the expected 50001 shows that the
    // 04 record cancels the 02 before it.
    QTest::newRow("02 then 04: the last one counts")
        << kSst39sf040 << upperRecord(2, 0x2000) + upperRecord(4, 0x0005) + intelRecord(0x0001, 0, b) + kIntelEnd
        << loaded << bytesFrom(0x50001, b);
    // The address would be 0100 times 16, that is 1000, which lies inside the chip. The refusal is
    // therefore for the nonzero segment itself, whatever the outcome's name suggests.
    QTest::newRow("02 on an AT28C64B: refused as always")
        << kAt28C64B << upperRecord(2, 0x0100) + intelRecord(0, 0, a) + kIntelEnd << above << Shown{};

    QTest::newRow("S2 past FFFF") << kSst39sf010a << sRecord(2, 0x012345, a) + kSrecEnd << loaded
                                  << bytesFrom(0x12345, a);
    // The two bytes fill 7FFFE and 7FFFF, the last addresses of the largest chip, so this is the
    // upper edge that must still load.
    QTest::newRow("S3 past FFFF") << kSst39sf040 << sRecord(3, 0x0007FFFE, b) + kSrecEnd << loaded
                                  << bytesFrom(0x7FFFE, b);
    QTest::newRow("S2 crossing 64 KB runs on") << kSst39sf010a << sRecord(2, 0x00FFFE, a) + kSrecEnd << loaded
                                               << bytesFrom(0xFFFE, a);
    // The last S1 follows an S2 with upper byte 04 and must land at 0200, not 40200: an S-record's
    // address carries nothing over to the next.
    QTest::newRow("S1, S2, S1: each at its own address")
        << kSst39sf040 << sRecord(1, 0x0100, a) + sRecord(2, 0x040100, b) + sRecord(1, 0x0200, b) + kSrecEnd << loaded
        << joined(joined(bytesFrom(0x100, a), bytesFrom(0x40100, b)), bytesFrom(0x200, b));
    // The record type alone is no reason to refuse: a three-byte address loads on the small chip
    // as long as its value fits.
    QTest::newRow("S2 below FFFF on an AT28C64B") << kAt28C64B << sRecord(2, 0x001234, a) + kSrecEnd << loaded
                                                  << bytesFrom(0x1234, a);
    QTest::newRow("S2 past FFFF on an AT28C256: refused as always")
        << kAt28C256 << sRecord(2, 0x010000, a) + kSrecEnd << above << Shown{};
    // The one bit set is in the highest of the four address bytes. A reader that dropped that byte
    // would see address 0 and load the file.
    QTest::newRow("S3 past the largest chip") << kSst39sf040 << sRecord(3, 0x01000000, a) + kSrecEnd << above
                                              << Shown{};
}

void TestBigImage::extendedAddresses()
{
    QFETCH(int, chipBytes);
    QFETCH(QByteArray, text);
    QFETCH(int, outcome);
    QFETCH(Shown, shown);
    auto image = imageOf(text, chipBytes);
    const ProgramRead read = readProgramText(*image);
    // The refused rows must pass this check too: their records are well formed, and the refusal
    // has to come from the outcome.
    QVERIFY2(read.check.ok(), describeProgramFault(read.check).c_str());
    QCOMPARE(int(read.outcome), outcome);
    // After a refusal the image's content is not compared, so the empty Shown in those rows is a
    // placeholder and not an expectation.
    if (read.outcome == ReadOutcome::Loaded)
        QCOMPARE(shownOf(*image), shown);
}

void TestBigImage::lineThatIsNoRecord_data()
{
    QTest::addColumn<int>("chipBytes");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<Shown>("shown");
    const QByteArray data = QByteArray::fromHex("1122");
    QTest::newRow("AT28C64B: its cells stay data") << kAt28C64B << int(ReadOutcome::Loaded) << bytesFrom(0x100, data);
    // Read as a type 04 record, 000A would be base A0000, beyond 7FFFF, so the flash chip refuses
    // the file. The AT28C64B takes no base from that line and shows the two bytes at 0100.
    QTest::newRow("SST39SF040: a base past the chip") << kSst39sf040 << int(ReadOutcome::AboveFFFF) << Shown{};
}

// The S-record reader takes a line without "S" as cells, as it always has;
// the first line here reads as a type 04 record of 000A. Only the format
// choice itself is asked, as a caller without the check in front would.
void TestBigImage::lineThatIsNoRecord()
{
    QFETCH(int, chipBytes);
    QFETCH(int, outcome);
    QFETCH(Shown, shown);
    auto image = imageOf("S0030000FC\r\n02000004000AF0\r\nS10501001122C6\r\nS9030000FC\r\n", chipBytes);
    QCOMPARE(int(ponerenvector(*image)), outcome);
    if (outcome == int(ReadOutcome::Loaded))
        QCOMPARE(shownOf(*image), shown);
}

void TestBigImage::oneByteRecordsCoverTheChip_data()
{
    QTest::addColumn<int>("chipBytes");
    QTest::addColumn<bool>("srecords");
    QTest::newRow("Intel HEX, AT28C256") << kAt28C256 << false;
    QTest::newRow("S-records, AT28C256") << kAt28C256 << true;
    QTest::newRow("Intel HEX, SST39SF040") << kSst39sf040 << false;
    QTest::newRow("S-records, SST39SF040") << kSst39sf040 << true;
}

// The most cells a file of the chip's bytes can take: one record a byte.
void TestBigImage::oneByteRecordsCoverTheChip()
{
    QFETCH(int, chipBytes);
    QFETCH(bool, srecords);
    const QByteArray chip = randomBytes(chipBytes, unsigned(chipBytes));
    QByteArray text;
    for (int a = 0; a < chipBytes; ++a) {
        const QByteArray byte = chip.mid(a, 1);
        if (srecords) {
            // An S1 address has two bytes, which is enough for the AT28C256; the larger chip needs
            // the three of S2 throughout.
            text += sRecord(chipBytes > 65536 ? 2 : 1, a, byte);
            continue;
        }
        // A new base is due at each multiple of 64 KB, before the record that needs it: at byte
        // 65536 comes base 0001, and intelRecord then writes that byte's address as 0000.
        if (a % 65536 == 0 && chipBytes > 65536)
            text += upperRecord(4, a / 65536);
        text += intelRecord(a, 0, byte);
    }
    text += srecords ? QByteArray(kSrecEnd) : QByteArray(kIntelEnd);
    auto image = imageOf(text, chipBytes);
    QCOMPARE(readProgramText(*image).outcome, ReadOutcome::Loaded);
    // A record lost on the way would leave a 0 in the chip, which the random bytes make very
    // likely to show.
    QCOMPARE(chipOf(*image, chipBytes), chip);
}

void TestBigImage::binaryCoversTheChip_data()
{
    QTest::addColumn<int>("chipBytes");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("outcome");
    const auto loaded = int(ReadOutcome::Loaded);
    const auto tooLarge = int(ReadOutcome::TooLarge);
    QTest::newRow("512 KB on the 512 KB chip") << kSst39sf040 << kSst39sf040 << loaded;
    // That is 66539 bytes, past 64 KB but short of the chip's 131072, and no multiple of a power
    // of two, so a partial last record must load as well.
    QTest::newRow("an odd size past 64 KB") << kSst39sf010a << 65536 + 1000 + 3 << loaded;
    QTest::newRow("a byte past 512 KB") << kSst39sf040 << kSst39sf040 + 1 << tooLarge;
    QTest::newRow("past 64 KB on an AT28C256") << kAt28C256 << 65536 + 16 << tooLarge;
}

void TestBigImage::binaryCoversTheChip()
{
    QFETCH(int, chipBytes);
    QFETCH(int, size);
    QFETCH(int, outcome);
    const QByteArray bytes = randomBytes(size, 40);
    auto image = imageOf(bytes, chipBytes, "flash.bin");
    QCOMPARE(int(readProgramFile(*image, std::nullopt)), outcome);
    if (outcome != int(ReadOutcome::Loaded))
        return;
    // The comparison takes the file's size, not the chip's, since a file may be shorter than the
    // chip.
    QCOMPARE(chipOf(*image, size), bytes);
    // The walk must return the last address of the file, so that nothing counts beyond it: 66538
    // for the file of 66539 bytes.
    QCOMPARE(mostrarvector(*image, [](int, std::uint8_t) {}), size - 1);
}

void TestBigImage::savesPast64KBReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("srecCatFormat");
    QTest::newRow("Intel HEX") << int(FileFormat::IntelHex) << "-intel";
    QTest::newRow("S-records") << int(FileFormat::SRecord) << "-motorola";
    QTest::newRow("binary") << int(FileFormat::Binary) << "-binary";
}

// Every save of a 512 KB read is the chip's bytes to srec_cat, and to the
// program's own readers with the chip chosen.
void TestBigImage::savesPast64KBReadBack()
{
    QFETCH(int, format);
    QFETCH(QString, srecCatFormat);
    const QByteArray chip = randomBytes(kSst39sf040, 39);
    const QByteArray saved = QByteArray::fromStdString(savedText(*readImageOf(chip), FileFormat(format), kSst39sf040));

    // The binary save needs the .bin name and goes through readProgramFile; the two text formats
    // go straight to readProgramText.
    auto image = imageOf(saved, kSst39sf040, format == int(FileFormat::Binary) ? "back.bin" : "back");
    const ReadOutcome outcome = format == int(FileFormat::Binary) ? readProgramFile(*image, std::nullopt)
                                                                  : readProgramText(*image).outcome;
    QCOMPARE(outcome, ReadOutcome::Loaded);
    QCOMPARE(chipOf(*image, kSst39sf040), chip);

    // The skip comes after the check with the program's own readers, so that half still runs on a
    // machine without srec_cat.
    if (!haveSrecCat())
        QSKIP("srec_cat (package srecord) is not installed");
    QCOMPARE(srecCatBinary(saved, srecCatFormat), chip);
}

// Up to 64 KB the saves are the records they always were; past it, a type 04
// record before each 64 KB, S2 records and the S8 end.
void TestBigImage::savesOfAnAt28ChipStayNarrow()
{
    // The read holds 128 KB in both halves of the test; the size passed to the save alone decides
    // between narrow and wide records.
    const auto read = readImageOf(randomBytes(kSst39sf010a, 5));
    const QByteArray narrowHex = QByteArray::fromStdString(intelHexSave(*read, kAt28C256));
    const QByteArray narrowSrec = QByteArray::fromStdString(sRecordSave(*read, kAt28C256));
    QVERIFY(!narrowHex.contains(":02000004"));
    QVERIFY(!narrowSrec.contains("\nS2"));
    QVERIFY(narrowSrec.endsWith(kSrecEnd));

    const QByteArray wideHex = QByteArray::fromStdString(intelHexSave(*read, kSst39sf010a));
    const QByteArray wideSrec = QByteArray::fromStdString(sRecordSave(*read, kSst39sf010a));
    // 131072 / 65536 = 2 bases, the first of them 0000, which is written although it adds nothing.
    QCOMPARE(wideHex.count(":02000004"), 2);
    QVERIFY(wideHex.startsWith(":020000040000FA\r\n"));
    // The second base must stand directly before its first data record, 16 bytes at offset 0000; a
    // record in between would land in the wrong 64 KB.
    QVERIFY(wideHex.contains(":020000040001F9\r\n:10000000"));
    QVERIFY(wideHex.endsWith(kIntelEnd));
    // One S2 record is expected per block. The search includes the line break, so the count comes
    // out right only if another line precedes the first S2.
    QCOMPARE(wideSrec.count("\nS2"), kSst39sf010a / kBlockSize);
    QVERIFY(!wideSrec.contains("\nS1"));
    // S8 ends a file with three-byte addresses: count 04, address 000000, and FB as the complement
    // of 04.
    QVERIFY(wideSrec.endsWith("S804000000FB\r\n"));
}

void TestBigImage::checksumsAcrossTheChip()
{
    const QByteArray chip = randomBytes(kSst39sf040, 12);
    const auto read = readImageOf(chip);
    const Checksum ofRead = checksumOfRead(*read, kSst39sf040);
    QCOMPARE(ofRead.count, kSst39sf040);
    QCOMPARE(ofRead.last, kSst39sf040 - 1);

    auto image = imageOf(chip, kSst39sf040, "flash.bin");
    QCOMPARE(readProgramFile(*image, std::nullopt), ReadOutcome::Loaded);
    // The same bytes taken from a loaded file and from a chip read must agree in both CRC and sum,
    // as this is how the two are compared.
    const Checksum ofFile = checksumOfFile(*image, kSst39sf040);
    QCOMPARE(ofFile.crc, ofRead.crc);
    QCOMPARE(ofFile.sum, ofRead.sum);
    // The range runs from 0 to the chip's last address in five digits; it is printed for an empty
    // checksum too, with the words for no byte in front.
    QVERIFY(QByteArray::fromStdString(checksumText(ofFile, kSst39sf040)).endsWith("(00000-7FFFF)"));
    QVERIFY(QByteArray::fromStdString(checksumText(Checksum{}, kSst39sf040)).endsWith("(ningun Byte en 00000-7FFFF)"));

    // A file for the larger chip loaded with the smaller one chosen: only
    // the chip's own bytes count.
    auto smaller = imageOf(chip, kSst39sf010a, "flash.bin");
    QCOMPARE(readProgramFile(*smaller, std::nullopt), ReadOutcome::Loaded);
    // All 524288 bytes load, because the smaller flash chip's image also spans 512 KB; the
    // checksum must then stop at the chip's 131072.
    QCOMPARE(checksumOfFile(*smaller, kSst39sf010a).count, kSst39sf010a);
}

// This main sets up a QCoreApplication, so the test runs without a display. The moc include below
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBigImage)
#include "tst_bigimage.moc"
