// The check in front of the readers: what the standards allow loads as the
// file means it, what they forbid refuses the file with the line it is on.

#include "image/imagedisplay.h"
#include "image/memoryimage.h"
#include "image/programcheck.h"

#include <QtTest>

#include <map>
#include <memory>

using namespace at28;

namespace {

using Shown = std::map<int, int>;  // address -> byte the display writes there

// What the window would show of a file, or nothing when the check refuses it.
Shown load(const QByteArray& text, ProgramCheck* check = nullptr)
{
    auto image = std::make_unique<MemoryImage>();
    image->textoarchivo = text.toStdString();
    // The whole result is kept, since a refusal by the check and an outcome other than Loaded are
    // separate things, though both give an empty map.
    const ProgramRead read = readProgramText(*image);
    // Copied out before the early return, so a caller learns the fault and its line when the file
    // is refused.
    if (check)
        *check = read.check;
    Shown shown;
    if (!read.check.ok() || read.outcome != ReadOutcome::Loaded)
        return shown;
    // The map keeps the last value for an address, so a cell shown twice goes unnoticed here;
    // expectShown in tst_imagefiles.cpp counts the writes.
    mostrarvector(*image, [&](int address, std::uint8_t value) { shown[address] = value; });
    return shown;
}

Shown bytesAt(int address, const QByteArray& bytes)
{
    Shown s;
    for (int i = 0; i < bytes.size(); ++i)
        s[address + i] = std::uint8_t(bytes[i]);
    return s;
}

Shown operator+(Shown a, const Shown& b)
{
    // insert leaves a key that is already there alone, so the two parts should not overlap: the
    // left one would win silently.
    a.insert(b.begin(), b.end());
    return a;
}

// The last byte brings the sum of all bytes to 00 modulo 256: 04+00+00+00+01+02+03+04 is 0E, and
// 0E+F2 is 100.
const QByteArray kRecord0 = ":0400000001020304F2";  // 01 02 03 04 at 0000
const QByteArray kRecordA = ":04012000AABBCCDDCD";    // AA BB CC DD at 0120
const QByteArray kRecordB = ":020200001122C9";        // 11 22 at 0200
const QByteArray kEnd = ":00000001FF";
// An S-record counts address, data and checksum together, so 07 is 2+4+1. Its checksum is the
// inverted low byte of the sum: 07+01+20+AA+BB+CC+DD is 336, and 36 inverted is C9.
const QByteArray kSA = "S1070120AABBCCDDC9";          // AA BB CC DD at 0120
const QByteArray kSB = "S10502001122C5";              // 11 22 at 0200
const QByteArray kS9 = "S9030000FC";

}  // namespace

// The first two pairs are tables of files to accept and to refuse, both going through load(). The
// last three slots call readProgramText themselves, as they look at the image that load() throws
// away.
class TestProgramCheck : public QObject {
    Q_OBJECT
private slots:
    void allowedFormsLoadAsMeant_data();
    void allowedFormsLoadAsMeant();
    void faultsRefuseNamingTheLine_data();
    void faultsRefuseNamingTheLine();
    void refusalLeavesTheImageUntouched();
    void fileTextIsKeptAsRead();
    void otherFormatsAreLeftToTheFormatChoice();
};

void TestProgramCheck::allowedFormsLoadAsMeant_data()
{
    QTest::addColumn<QByteArray>("file");
    // The Intel records A and B and the S-records SA and SB describe the same six bytes, so one
    // expected map serves nearly every row.
    const Shown both = bytesAt(0x120, QByteArray::fromHex("AABBCCDD")) + bytesAt(0x200, QByteArray::fromHex("1122"));
    QTest::addColumn<Shown>("shown");
    const QByteArray crlf = "\r\n";
    QTest::newRow("plain") << kRecordA + crlf + kRecordB + crlf + kEnd + crlf << both;
    QTest::newRow("lower-case digits") << kRecordA.toLower() + crlf + kRecordB + crlf + kEnd + crlf << both;
    QTest::newRow("blank line") << kRecordA + crlf + crlf + kRecordB + crlf + kEnd + crlf << both;
    QTest::newRow("trailing space") << kRecordA + " " + crlf + kRecordB + crlf + kEnd + crlf << both;
    QTest::newRow("trailing tab") << kRecordA + crlf + kRecordB + "\t\t" + crlf + kEnd + crlf << both;
    QTest::newRow("no break at the end") << kRecordA + crlf + kRecordB + crlf + kEnd << both;
    QTest::newRow("no end record, no break") << kRecordA + crlf + kRecordB << both;
    QTest::newRow("LF breaks") << kRecordA + "\n" + kRecordB + "\n" + kEnd + "\n" << both;
    QTest::newRow("CR breaks") << kRecordA + "\r" + kRecordB + "\r" + kEnd + "\r" << both;
    // Count, address, type and checksum are all 00, which is a valid sum for a record that stores
    // nothing.
    QTest::newRow("zero-length data record") << kRecordA + crlf + ":0000000000" + crlf + kRecordB + crlf + kEnd << both;
    // The padding is built with a size because a string literal would end at its first NUL.
    QTest::newRow("NUL padding line") << kRecordA + crlf + QByteArray(4, '\0') + crlf + kRecordB + crlf + kEnd << both;
    QTest::newRow("anything after the end record")
        << kRecordA + crlf + kRecordB + crlf + kEnd + crlf + "\x1A garbage" << both;
    QTest::newRow("S-records") << kSA + crlf + kSB + crlf + kS9 + crlf << both;
    // toLower also turns the mark into a small s, which otherFormatsAreLeftToTheFormatChoice shows
    // is not checked as an S-record. The replace touches only the mark, since s is no hex digit.
    QTest::newRow("S lower-case digits") << kSA.toLower().replace('s', 'S') + crlf + kSB + crlf + kS9 + crlf << both;
    QTest::newRow("S blank line, trailing space")
        << kSA + crlf + "  " + crlf + kSB + " " + crlf + kS9 << both;
    QTest::newRow("S LF breaks") << kSA + "\n" + kSB + "\n" + kS9 + "\n" << both;
    QTest::newRow("S zero-length data record") << kSA + crlf + "S1030000FC" + crlf + kSB + crlf + kS9 << both;
    // The header has address 0000 and the data 48 44 52. None of it may be shown, so `both` has
    // nothing at 0000.
    QTest::newRow("S0 header first") << QByteArray("S00600004844521B") + crlf + kSA + crlf + kSB + crlf + kS9 << both;
    QTest::newRow("record at 0000") << kRecord0 + crlf + kEnd << bytesAt(0, QByteArray::fromHex("01020304"));
}

void TestProgramCheck::allowedFormsLoadAsMeant()
{
    QFETCH(QByteArray, file);
    QFETCH(Shown, shown);
    ProgramCheck check;
    // Every row expects at least one byte, so the empty map of a refused file cannot pass. A row
    // that expects nothing would need its outcome tested too.
    QCOMPARE(load(file, &check), shown);
    QVERIFY(check.ok());
}

void TestProgramCheck::faultsRefuseNamingTheLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("description");
    const QByteArray crlf = "\r\n";
    const auto row = [&](const char* name, const QByteArray& file, ProgramFault f, int line, const char* text) {
        QTest::newRow(name) << file << int(f) << line << QString::fromUtf8(text);
    };
    // The record matches kRecordB but for its last byte: the sum 37 needs C9, and CA leaves 01.
    row("bad checksum", kRecordA + crlf + ":020200001122CA" + crlf + kEnd, ProgramFault::BadChecksum, 2,
        "linea 2: la suma de verificacion del registro no coincide");
    // Both length and checksum are wrong here: a count of 03 makes the sum 38, which needs C8. The
    // expected fault fixes that the length is reported first.
    row("count says more bytes", kRecordA + crlf + ":030200001122C9" + crlf + kEnd, ProgramFault::BadLength, 2,
        "linea 2: la longitud del registro no coincide con sus digitos");
    row("odd digits", ":04012000AABBCCDDCD0" + crlf + kEnd, ProgramFault::BadLength, 1,
        "linea 1: la longitud del registro no coincide con sus digitos");
    row("letter G", kRecordA + crlf + crlf + ":0202000011G2C9" + crlf + kEnd, ProgramFault::NotHexDigit, 3,
        "linea 3: tiene un caracter que no es un digito hexadecimal");
    // Blanks are accepted after a record, as the rows above show, but not between its digits.
    row("space inside", ":04012000AABB CCDDCD" + crlf + kEnd, ProgramFault::NotHexDigit, 1,
        "linea 1: tiene un caracter que no es un digito hexadecimal");
    row("line without a mark", kRecordA + crlf + "020200001122C9" + crlf + kEnd, ProgramFault::NoRecordMark, 2,
        "linea 2: no es un registro del formato del archivo");
    row("bad end record", kRecordA + crlf + ":00000001FE", ProgramFault::BadChecksum, 2,
        "linea 2: la suma de verificacion del registro no coincide");
    row("S bad checksum", kSA + crlf + "S10502001122C6" + crlf + kS9, ProgramFault::BadChecksum, 2,
        "linea 2: la suma de verificacion del registro no coincide");
    // Six bytes are announced and five follow. The checksum no longer fits either (3B needs C4),
    // so here too the length comes first.
    row("S count disagrees", kSA + crlf + "S10602001122C5" + crlf + kS9, ProgramFault::BadLength, 2,
        "linea 2: la longitud del registro no coincide con sus digitos");
    // Only the type differs from kSB, and the type is not part of the sum, so the checksum still
    // fits and cannot be the cause.
    row("S unknown type", kSA + crlf + "S40502001122C5" + crlf + kS9, ProgramFault::NoRecordMark, 2,
        "linea 2: no es un registro del formato del archivo");
}

void TestProgramCheck::faultsRefuseNamingTheLine()
{
    QFETCH(QByteArray, file);
    QFETCH(int, fault);
    QFETCH(int, line);
    QFETCH(QString, description);
    ProgramCheck check;
    QVERIFY(load(file, &check).empty());
    QCOMPARE(int(check.fault), fault);
    QCOMPARE(check.line, line);
    QCOMPARE(QString::fromStdString(describeProgramFault(check)), description);
}

void TestProgramCheck::refusalLeavesTheImageUntouched()
{
    auto image = std::make_unique<MemoryImage>();
    std::fill(image->vector.begin(), image->vector.end(), 77);
    image->largovector = 5;
    image->textoarchivo = (kRecordA + "\r\n:020200001122CA\r\n").toStdString();
    const ProgramRead read = readProgramText(*image);
    QVERIFY(!read.check.ok());
    QCOMPARE(image->largovector, 5);
    QVERIFY(std::all_of(image->vector.begin(), image->vector.end(), [](std::int16_t c) { return c == 77; }));
}

void TestProgramCheck::fileTextIsKeptAsRead()
{
    auto image = std::make_unique<MemoryImage>();
    // Small letters, a trailing space and an empty line are things the check tolerates, and it
    // must do so without tidying them in the image's own text.
    const std::string file = (kRecordA.toLower() + " \n\n" + kEnd).toStdString();
    image->textoarchivo = file;
    QCOMPARE(readProgramText(*image).outcome, ReadOutcome::Loaded);
    QCOMPARE(image->textoarchivo, file);
}

void TestProgramCheck::otherFormatsAreLeftToTheFormatChoice()
{
    // The second and third texts are well-formed records but for a small s and a leading space.
    // Such files get no fault, even "hello", and the outcome is left to ponerenvector.
    for (const char* text : {"", "s1050010AABB85\r\n", " :0400000001020304F2\r\n", "hello"}) {
        auto image = std::make_unique<MemoryImage>();
        image->textoarchivo = text;
        const ProgramRead read = readProgramText(*image);
        QVERIFY2(read.check.ok(), text);
        // read.outcome was stored before this second run on the same image, so the two results are
        // really compared with each other.
        QCOMPARE(read.outcome, ponerenvector(*image));
    }
}

QTEST_APPLESS_MAIN(TestProgramCheck)
#include "tst_programcheck.moc"
