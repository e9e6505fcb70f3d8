// Raw binary images read in, and the read image saved as Intel HEX, S-records
// and binary: each checked against what srec_cat makes of the same bytes.

#include "imagecheck.h"
#include "image/binaryfile.h"
#include "image/imagedisplay.h"
#include "image/imagewriters.h"
#include "image/intelhexline.h"

#include <QtTest>

#include <memory>
#include <random>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip
constexpr int kChipBlocks = kChipSize / kBlockSize;

// The most bytes an Intel HEX file of 16-byte records can bring, as its
// reader counts cells in 16 bits: 1489 full records of 22 cells and one of 3
// bytes in the 9 cells left. A raw binary goes on to 64 KB.
constexpr int kOddSize = 1489 * 16 + 3;
constexpr int kLargestBinary = 65536;

QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

// srec_cat with `arguments`, fed `input` on standard input ("-" in the
// arguments); its standard output, or a failed check.
QByteArray srecCat(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("srec_cat"), arguments);
    if (!process.waitForStarted()) {
        qWarning("srec_cat: %s", qPrintable(process.errorString()));
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("srec_cat: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

std::unique_ptr<MemoryImage> imageOf(const QByteArray& text, const char* name = "")
{
    auto image = std::make_unique<MemoryImage>();
    std::fill(image->vector.begin(), image->vector.end(), 77);  // an earlier file the walk must not reach
    image->textoarchivo = text.toStdString();
    image->nombrearchivo = name;
    return image;
}

// The chip read as lectura leaves it: the read image and its Intel HEX text.
std::unique_ptr<ReadImage> readImageOf(const QByteArray& chip)
{
    auto read = std::make_unique<ReadImage>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chip.constData());
    for (int a = 0; a < kChipSize; ++a)
        read->vectorleido[std::size_t(a)] = bytes[a];
    for (int a = 0; a < kChipSize; a += kBlockSize)
        read->textoleido += intelHexLine(a, bytes + a);
    return read;
}

QByteArray bytesOf(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

}  // namespace

class TestBinaryFiles : public QObject {
    Q_OBJECT

private slots:
    void binaryIsTheImageOfItsIntelHex_data();
    void binaryIsTheImageOfItsIntelHex();
    void binaryRefused_data();
    void binaryRefused();
    void emptyBinary();
    void formatChoice_data();
    void formatChoice();
    void fileNames_data();
    void fileNames();
    void savesAreTheBytesSrecCatMakes();
    void savedSRecordReadsBack();
};

void TestBinaryFiles::binaryIsTheImageOfItsIntelHex_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("one short record") << 15;
    QTest::newRow("one full record") << 16;
    QTest::newRow("a byte into the second record") << 17;
    QTest::newRow("the chip") << kChipSize;
    QTest::newRow("an odd size past 16-bit cell counts") << kOddSize;
    QTest::newRow("a byte more") << kOddSize + 1;
    QTest::newRow("64 KB less a byte") << kLargestBinary - 1;
    QTest::newRow("64 KB") << kLargestBinary;
}

// The same bytes as a .bin and as the Intel HEX srec_cat writes of them (16
// bytes a line, CR LF, no address records) give the very same cells.
void TestBinaryFiles::binaryIsTheImageOfItsIntelHex()
{
    QFETCH(int, size);
    const QByteArray bytes = randomBytes(size, unsigned(size));
    const QByteArray hex = srecCat({"-", "-binary", "-o", "-", "-intel", "-obs=16", "-address-length=2", "-crlf"},
                                   bytes);
    QVERIFY(hex.startsWith(':'));

    auto fromBin = imageOf(bytes, "rom.bin");
    QCOMPARE(loadBinary(*fromBin), ReadOutcome::Loaded);
    const int records = (size + kBlockSize - 1) / kBlockSize;
    QCOMPARE(fromBin->largovector, size + records * kRecordFrameCells);
    QVERIFY(check::walkEndsInside(*fromBin));

    auto fromHex = imageOf(hex);
    // The text reader's cells reach 64 KB of 16-byte records too.
    QCOMPARE(cargarhex(*fromHex), ReadOutcome::Loaded);
    QCOMPARE(fromBin->largovector, fromHex->largovector);
    QVERIFY(std::equal(fromBin->vector.begin(), fromBin->vector.begin() + fromBin->largovector + 1,
                       fromHex->vector.begin()));

    QByteArray shown(kImageCells, '\0');
    const int t = mostrarvector(*fromBin, [&](int a, std::uint8_t v) { shown[a] = char(v); });
    QCOMPARE(t, size - 1);
    QCOMPARE(shown.left(size), bytes);
}

void TestBinaryFiles::binaryRefused_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a byte past 64 KB") << kLargestBinary + 1;
    QTest::newRow("a record past 64 KB") << kLargestBinary + kBlockSize;
    QTest::newRow("1 MB") << 1024 * 1024;
}

void TestBinaryFiles::binaryRefused()
{
    QFETCH(int, size);
    auto image = imageOf(randomBytes(size, 3), "big.bin");
    image->largovector = 1000;
    QCOMPARE(readProgramFile(*image, std::nullopt), ReadOutcome::TooLarge);
    QCOMPARE(int(image->largovector), 1000);
    QVERIFY(std::all_of(image->vector.begin(), image->vector.end(), [](std::int16_t c) { return c == 77; }));
}

void TestBinaryFiles::emptyBinary()
{
    auto image = imageOf(QByteArray(), "empty.bin");
    QCOMPARE(loadBinary(*image), ReadOutcome::Empty);
    QCOMPARE(int(image->vector[0]), 77);
}

void TestBinaryFiles::formatChoice_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("chosen");  // -1: no choice
    QTest::addColumn<int>("firstCount");  // cell 0 after the read
    QTest::addColumn<int>("outcome");

    // ":0401..." as raw bytes is a record of 16 bytes whose first byte is ':'.
    const QByteArray hex = ":0401200001020304D1\r\n:00000001FF\r\n";
    const int binary = int(FileFormat::Binary);
    QTest::newRow(".bin is raw") << hex << QByteArray("/tmp/x.bin") << -1 << 16 << int(ReadOutcome::Loaded);
    QTest::newRow(".ROM is raw") << hex << QByteArray("/tmp/X.ROM") << -1 << 16 << int(ReadOutcome::Loaded);
    QTest::newRow(".hex by its first character") << hex << QByteArray("x.hex") << -1 << 4 << int(ReadOutcome::Loaded);
    QTest::newRow(".obj by its first character") << hex << QByteArray("x.obj") << -1 << 4 << int(ReadOutcome::Loaded);
    QTest::newRow("binary chosen for a .hex") << hex << QByteArray("x.hex") << binary << 16 << int(ReadOutcome::Loaded);
    QTest::newRow("Intel HEX chosen for a .bin")
        << hex << QByteArray("x.bin") << int(FileFormat::IntelHex) << 4 << int(ReadOutcome::Loaded);
    QTest::newRow("a .dat without a choice keeps the first-character rule")
        << QByteArray("\x01\x02", 2) << QByteArray("x.dat") << -1 << 77 << int(ReadOutcome::UnknownFormat);
    QTest::newRow("the same .dat chosen as binary")
        << QByteArray("\x01\x02", 2) << QByteArray("x.dat") << binary << 2 << int(ReadOutcome::Loaded);
}

void TestBinaryFiles::formatChoice()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    QFETCH(int, chosen);
    QFETCH(int, firstCount);
    QFETCH(int, outcome);
    auto image = imageOf(text, name.constData());
    const auto choice = chosen < 0 ? std::nullopt : std::optional<FileFormat>(FileFormat(chosen));
    QCOMPARE(int(readProgramFile(*image, choice)), outcome);
    QCOMPARE(int(image->vector[0]), firstCount);
}

void TestBinaryFiles::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");  // -1: the name decides nothing
    QTest::newRow("bin") << "rom.bin" << int(FileFormat::Binary);
    QTest::newRow("rom, upper case") << "/a.b/ROM.Rom" << int(FileFormat::Binary);
    QTest::newRow("hex") << "x.hex" << int(FileFormat::IntelHex);
    QTest::newRow("ihx") << "x.IHX" << int(FileFormat::IntelHex);
    QTest::newRow("srec") << "x.srec" << int(FileFormat::SRecord);
    QTest::newRow("s19") << "x.s19" << int(FileFormat::SRecord);
    QTest::newRow("mot") << "x.mot" << int(FileFormat::SRecord);
    QTest::newRow("obj decides nothing") << "x.obj" << -1;
    QTest::newRow("no extension") << "rom" << -1;
    QTest::newRow("a dot in the folder only") << "/tmp/a.bin/rom" << -1;
}

void TestBinaryFiles::fileNames()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    const auto found = formatForFileName(name.toStdString());
    QCOMPARE(found ? int(*found) : -1, format);
}

// Every save holds the chip's bytes exactly as srec_cat reads them, and the
// S-record save is line for line what srec_cat writes of the Intel HEX save
// with the same header and start address (srec_cat ends lines with LF only).
void TestBinaryFiles::savesAreTheBytesSrecCatMakes()
{
    const QByteArray chip = randomBytes(kChipSize, 8192);
    const auto read = readImageOf(chip);
    const QByteArray intel = bytesOf(savedText(*read, FileFormat::IntelHex, kChipSize));
    const QByteArray srec = bytesOf(savedText(*read, FileFormat::SRecord, kChipSize));
    const QByteArray binary = bytesOf(savedText(*read, FileFormat::Binary, kChipSize));

    QCOMPARE(binary, chip);
    QCOMPARE(srecCat({"-", "-intel", "-o", "-", "-binary"}, intel), chip);
    QCOMPARE(srecCat({"-", "-motorola", "-o", "-", "-binary"}, srec), chip);

    const QByteArray expected = srecCat({"-", "-intel", "-header", "at28prog", "-execution-start-address", "0",
                                         "-o", "-", "-motorola", "-obs=16", "-disable=data-count"},
                                        intel);
    QByteArray lf = srec;
    lf.replace("\r\n", "\n");
    QCOMPARE(lf, expected);
    QCOMPARE(srec.count("\r\n"), 1 + kChipBlocks + 1);
}

// The program's own S-record save loads back as the chip it came from.
void TestBinaryFiles::savedSRecordReadsBack()
{
    const QByteArray chip = randomBytes(kChipSize, 28);
    auto image = imageOf(bytesOf(sRecordSave(*readImageOf(chip), kChipSize)), "back.srec");
    QCOMPARE(readProgramFile(*image, std::nullopt), ReadOutcome::Loaded);
    QByteArray shown(kImageCells, '\0');
    QCOMPARE(mostrarvector(*image, [&](int a, std::uint8_t v) { shown[a] = char(v); }), kChipSize - 1);
    QCOMPARE(shown.left(kChipSize), chip);
}

QTEST_GUILESS_MAIN(TestBinaryFiles)
#include "tst_binaryfiles.moc"
