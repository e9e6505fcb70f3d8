// Program files as the usual tools write them: every byte of the binary they
// were made from must be shown at its address, and nothing else.

#include "imagecheck.h"
#include "image/imagedisplay.h"
#include "image/memoryimage.h"

#include <QtTest>

#include <memory>
#include <random>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

// An unopened file reads as empty, the same as a file with no bytes, so keptFiles tests the size
// of what it gets before using it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QFile::write returns -1 on failure and may write less than asked, so comparing the count
    // with the size catches both.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Loads the text and checks the display shows exactly `binary` at `offset`.
void expectShown(const QByteArray& text, const QByteArray& binary, int offset)
{
    // A failed QCOMPARE or QVERIFY in here returns from this helper only, not from the test, so
    // both callers make it their last step.
    auto image = std::make_unique<MemoryImage>();
    std::fill(image->vector.begin(), image->vector.end(), 77);  // an earlier file the walk must not reach
    image->textoarchivo = text.toStdString();
    QCOMPARE(ponerenvector(*image), ReadOutcome::Loaded);
    // This has to come before the display runs: the callback below indexes its arrays with the
    // address it is handed and checks no bounds.
    QVERIFY(check::walkEndsInside(*image));

    QByteArray shown(kImageCells, '\0');
    // Counting the writes per address tells a 00 that was shown from a cell never shown, as both
    // leave a zero in `shown`.
    QList<int> writes(kImageCells, 0);
    const int size = mostrarvector(*image, [&](int address, std::uint8_t value) {
        shown[address] = static_cast<char>(value);
        ++writes[address];
    });
    int wrongAddress = -1;  // written twice, or written outside the binary, or missed
    for (int a = 0; a < kImageCells && wrongAddress < 0; ++a) {
        // For 300 bytes at 0x0800 the cells 0x0800 to 0x092B must be written once and the others
        // not at all.
        const bool inside = a >= offset && a < offset + binary.size();
        if (writes[a] != (inside ? 1 : 0))
            wrongAddress = a;
    }
    QCOMPARE(wrongAddress, -1);
    QCOMPARE(shown.mid(offset, binary.size()), binary);
    // What mostrarvector returns is compared with the last address, not a byte count: 300 bytes at
    // 0x1000 give 0x112B.
    QCOMPARE(size, offset + int(binary.size()) - 1);
}

// The cells and the length get known values first, so a refusal that had already stored part of
// the file would show as a changed cell or length.
void expectRefused(const QByteArray& text)
{
    auto image = std::make_unique<MemoryImage>();
    std::fill(image->vector.begin(), image->vector.end(), 77);
    image->largovector = 1000;
    image->textoarchivo = text.toStdString();
    QCOMPARE(ponerenvector(*image), ReadOutcome::AboveFFFF);
    QCOMPARE(int(image->largovector), 1000);
    QVERIFY(std::all_of(image->vector.begin(), image->vector.end(),
                        [](std::int16_t c) { return c == 77; }));
}

QByteArray randomChip()
{
    // The seed is fixed and the standard defines the output of mt19937, so each run tests the same
    // bytes and a failure can be repeated.
    std::mt19937 generator(8192);
    QByteArray chip(kChipSize, '\0');
    for (char& byte : chip)
        byte = static_cast<char>(generator() & 0xFF);
    return chip;
}

}  // namespace

// Qt Test runs a slot once for each row that its `_data` partner adds. One pair reads files stored
// in the data folder, the other has the installed tools write fresh ones.
class TestImageFiles : public QObject {
    Q_OBJECT

private slots:
    void keptFiles_data();
    void keptFiles();
    void filesWrittenNow_data();
    void filesWrittenNow();

private:
    QTemporaryDir m_dir;
};

void TestImageFiles::keptFiles_data()
{
    QTest::addColumn<QString>("name");
    // No real address is negative, so keptFiles can choose between the two helpers by the sign
    // alone.
    QTest::addColumn<int>("offset");  // -1: the file lies beyond 64 KB

    QTest::newRow("objcopy ihex, CR LF") << "objcopy.hex" << 0;
    QTest::newRow("objcopy ihex with start address") << "objcopy-at1000.hex" << 0x1000;
    QTest::newRow("objcopy srec, S0 header") << "objcopy.srec" << 0;
    QTest::newRow("objcopy srec, S3 and S7") << "objcopy-s3.srec" << 0;
    QTest::newRow("srec_cat intel, extended address, LF") << "srec_cat-at0800.hex" << 0x0800;
    QTest::newRow("srec_cat motorola, odd S0, S5, no S9") << "srec_cat.s19" << 0;
    QTest::newRow("srec_cat S2") << "srec_cat-s2-at1E00.s28" << 0x1E00;
    QTest::newRow("srec_cat S3") << "srec_cat-s3-at0100.s37" << 0x0100;
    QTest::newRow("srec_cat intel above 64 KB") << "srec_cat-above64k.hex" << -1;
    QTest::newRow("objcopy srec above 64 KB") << "objcopy-above64k.srec" << -1;
}

void TestImageFiles::keptFiles()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    // The build must define AT28_IMAGE_DATA_DIR as a string literal, for the macro pastes it into
    // the source.
    const QString data = QStringLiteral(AT28_IMAGE_DATA_DIR);
    const QByteArray binary = readFile(data + "/prog.bin");
    const QByteArray text = readFile(data + "/" + name);
    // The rows share this one binary. Checking its size first makes a missing prog.bin fail here
    // and not as a puzzling mismatch in the helper.
    QCOMPARE(binary.size(), 300);
    QVERIFY(!text.isEmpty());
    if (offset < 0)
        expectRefused(text);
    else
        expectShown(text, binary, offset);
}

void TestImageFiles::filesWrittenNow_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");  // {in} and {out} are replaced
    QTest::addColumn<int>("offset");

    const QStringList objcopy = {"-I", "binary"};
    QTest::newRow("objcopy ihex") << "objcopy" << objcopy + QStringList{"-O", "ihex", "{in}", "{out}"}
                                  << 0;
    QTest::newRow("objcopy srec") << "objcopy" << objcopy + QStringList{"-O", "srec", "{in}", "{out}"}
                                  << 0;
    QTest::newRow("objcopy srec S3")
        << "objcopy" << objcopy + QStringList{"-O", "srec", "--srec-forceS3", "{in}", "{out}"} << 0;
    // The highest place a whole chip fits: 0xE000 + 8192 is 0x10000, so the last byte falls on
    // FFFF. One byte higher and the file would pass 64 KB.
    QTest::newRow("objcopy ihex at E000")
        << "objcopy"
        << objcopy + QStringList{"-O", "ihex", "--change-addresses", "0xE000", "{in}", "{out}"}
        << 0xE000;
    QTest::newRow("srec_cat intel") << "srec_cat" << QStringList{"{in}", "-binary", "-o", "{out}", "-intel"}
                                    << 0;
    QTest::newRow("srec_cat intel CR LF, 16-byte lines")
        << "srec_cat"
        << QStringList{"{in}", "-binary", "-o", "{out}", "-intel", "-line-termination=crlf",
                       "-output_block_size=16"}
        << 0;
    QTest::newRow("srec_cat motorola") << "srec_cat"
                                       << QStringList{"{in}", "-binary", "-o", "{out}", "-motorola"} << 0;
    // Three address bytes call for S2 records, though 0x2000 would fit in the two of S1, so the
    // wider form is tested with a low address.
    QTest::newRow("srec_cat S2 at 2000")
        << "srec_cat"
        << QStringList{"{in}", "-binary", "-offset", "0x2000", "-o", "{out}", "-motorola",
                       "-address-length=3"}
        << 0x2000;
    QTest::newRow("srec_cat S3 CR LF")
        << "srec_cat"
        << QStringList{"{in}", "-binary", "-o", "{out}", "-motorola", "-address-length=4",
                       "-line-termination=crlf"}
        << 0;
}

void TestImageFiles::filesWrittenNow()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, offset);
    // Without the tool the row is skipped, not failed, so the test can run on a machine that has
    // only one of the two.
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("the tool is not installed; scripts/setup installs it");

    QVERIFY(m_dir.isValid());
    const QString in = m_dir.filePath("chip.bin");
    // The row's name goes into the file name, so no row can read what another left behind. A slash
    // in a row name would point into a folder that does not exist.
    const QString out = m_dir.filePath(QString("out-%1").arg(QTest::currentDataTag()));
    const QByteArray chip = randomChip();
    QVERIFY(writeFile(in, chip));
    // The swap happens inside the list, and QProcess hands each entry to the tool without a shell,
    // so the spaces and commas of the row names arrive intact.
    arguments.replaceInStrings("{in}", in);
    arguments.replaceInStrings("{out}", out);

    QProcess tool;
    tool.start(program, arguments);
    // This is false when the tool never started as well as after 30 seconds. The exit code means
    // something only once it has passed.
    QVERIFY(tool.waitForFinished(30000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    expectShown(readFile(out), chip, offset);
}

QTEST_GUILESS_MAIN(TestImageFiles)
#include "tst_imagefiles.moc"
