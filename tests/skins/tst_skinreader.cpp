// The skin reader alone, without a widget: the eleven skins and the built-in
// one read, every key lands in its own place, and a defective file gives no
// look at all.

#include "app/skinengine.h"
#include "app/skinreader.h"
#include "skins/skincases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace at28;
using namespace at28test;

namespace {

// applicationDirPath() needs a live application object, which the main at the end of the file
// creates before any test function runs.
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

// A file that can't be opened gives an empty array, the same as an empty file, so callers must
// check the contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate drops the bytes of an earlier file of the same name; a short write counts as failure.
// The file closes as f leaves scope, so a reader called afterwards sees it complete.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Keeps the stops in the order given, so a comparison with a look also checks their order; a
// single stop makes a plain one-colour fill.
SkinFill fill(std::initializer_list<const char*> stops)
{
    SkinFill f;
    for (const char* s : stops)
        f << QColor(QLatin1String(s));
    return f;
}

}  // namespace

class TestSkinReader : public QObject {
    Q_OBJECT

private slots:
    void eachSkinFileReads_data();
    void eachSkinFileReads();
    void builtInSkinIsTheMediaFile();
    void everyKeyLandsInItsPlace();
    void optionalKeysTakeTheirDefaults();
    void acceptedVariants_data();
    void acceptedVariants();
    void malformedGivesNoLook_data();
    void malformedGivesNoLook();
    void sizeLimit_data();
    void sizeLimit();

private:
    // Shared by the tests that write files and removed with the object. The prefixes "broken-" and
    // "sized-" keep their files apart.
    QTemporaryDir m_dir;
};

void TestSkinReader::eachSkinFileReads_data()
{
    QTest::addColumn<QString>("path");
    for (const SkinMenuEntry& e : kSkinMenu)
        QTest::newRow(e.caption) << skinFilePath(programFolder(), e.index);
}

void TestSkinReader::eachSkinFileReads()
{
    QFETCH(QString, path);
    const auto look = readSkinFile(path);
    // QVERIFY leaves the function on failure, so the optional is not dereferenced empty below.
    QVERIFY(look);
    QVERIFY(!look->name.isEmpty());
    // Each table entry holds member pointers: a set k.fill picks a list of stops, otherwise
    // k.color picks a single colour. A colour that isn't required may stay invalid, as
    // label.shadow does when absent.
    for (const SkinColourKey& k : skinColourKeys()) {
        if (k.fill)
            QVERIFY2(!(*look.*(k.fill)).isEmpty(), k.name);
        else if (k.required)
            QVERIFY2((*look.*(k.color)).isValid(), k.name);
    }
}

void TestSkinReader::builtInSkinIsTheMediaFile()
{
    // The ":/" path reads the copy compiled into the program, so this passes without a skin folder
    // on disk.
    const auto builtIn = readSkinFile(QStringLiteral(":/skins/Media.skn"));
    QVERIFY(builtIn);
    QCOMPARE(builtIn->name, QStringLiteral("Media skin"));
    QCOMPARE(builtIn->color, QColor(0xD6, 0xE6, 0xF8));
}

// Each key of a probe with all-different values must come out in its own
// member: a table entry wired to the wrong member shows here.
void TestSkinReader::everyKeyLandsInItsPlace()
{
    // Three different stops show a lost or swapped one. The two added keys are missing from the
    // probe, and without them their members would keep the defaults.
    const QByteArray text = withLine(kProbeSkin, "menu", "menu = #602010 > #612111 > #622212")
                            + "label.shadow = #010203\nfont = DejaVu Sans, 9\n";
    const auto look = readSkin(text);
    QVERIFY(look);
    QCOMPARE(look->name, "Probe");
    QCOMPARE(look->color, QColor("#204080"));
    QCOMPARE(look->text, QColor("#F0F0F0"));
    QCOMPARE(look->window, QColor("#103050"));
    QCOMPARE(look->windowText, QColor("#F0F0F0"));
    QCOMPARE(look->menu, fill({"#602010", "#612111", "#622212"}));
    QCOMPARE(look->menuText, QColor("#FFFFFF"));
    QCOMPARE(look->menuSelected, fill({"#A04020"}));
    QCOMPARE(look->menuSelectedText, QColor("#FFFFFF"));
    QCOMPARE(look->popup, fill({"#302010"}));
    QCOMPARE(look->popupText, QColor("#FFFFFF"));
    QCOMPARE(look->popupBorder, QColor("#807060"));
    QCOMPARE(look->button, fill({"#108040"}));
    QCOMPARE(look->buttonText, QColor("#FFFFFF"));
    QCOMPARE(look->buttonBorder, QColor("#20C060"));
    QCOMPARE(look->buttonHover, fill({"#109050"}));
    QCOMPARE(look->buttonPressed, fill({"#107030"}));
    QCOMPARE(look->selection, QColor("#C02080"));
    QCOMPARE(look->selectionText, QColor("#FFFFFF"));
    QCOMPARE(look->status, fill({"#501060"}));
    QCOMPARE(look->statusText, QColor("#FFFFFF"));
    QCOMPARE(look->statusBorder, QColor("#9040A0"));
    QCOMPARE(look->progress, fill({"#406010"}));
    QCOMPARE(look->progressChunk, fill({"#80C020"}));
    QCOMPARE(look->progressBorder, QColor("#A0E040"));
    QCOMPARE(look->label, QColor("#E0E080"));
    QCOMPARE(look->labelShadow, QColor("#010203"));
    // The default is 3, so the 0 shows that the key was really read.
    QCOMPARE(look->radius, 0);
    QCOMPARE(look->fontFamily, "DejaVu Sans");
    QCOMPARE(look->fontPoints, 9);
}

void TestSkinReader::optionalKeysTakeTheirDefaults()
{
    // Here the font has no size after a comma, so the points stay 0; "DejaVu Sans, 9" in the test
    // above gives 9.
    const auto look = readSkin(withoutLine(kProbeSkin, "radius") + "font = DejaVu Serif\n");
    QVERIFY(look);
    QCOMPARE(look->radius, 3);
    QVERIFY(!look->labelShadow.isValid());
    QCOMPARE(look->fontFamily, "DejaVu Serif");
    QCOMPARE(look->fontPoints, 0);
    const auto plain = readSkin(kProbeSkin);
    QVERIFY(plain);
    QVERIFY(plain->fontFamily.isEmpty());
}

void TestSkinReader::acceptedVariants_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("bgr");
    // The columns must exist before rows are added, with the names and types that the test
    // fetches.
    addAcceptedSkinRows();
}

void TestSkinReader::acceptedVariants()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    QFETCH(quint32, bgr);
    const auto look = readSkin(text);
    QVERIFY(look);
    QCOMPARE(look->name, name);
    QCOMPARE(skinFromColor(look->color), bgr);
}

void TestSkinReader::malformedGivesNoLook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("text");
    const QByteArray paper = readAll(skinFilePath(programFolder(), 6));
    // The base must read as it stands: if it were refused already, rows derived from it would pass
    // whatever their defect.
    QVERIFY(readSkin(paper));
    addMalformedSkinRows(paper);
}

void TestSkinReader::malformedGivesNoLook()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, text);
    // The row's tag names the file, so tags must be distinct and usable in a file name.
    const QString path = m_dir.filePath(QStringLiteral("broken-%1.skn").arg(QTest::currentDataTag()));
    // A kind that matches no branch creates nothing, and the reader then meets a missing path.
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(path, text));
        // Refusing the bytes in memory shows that the defect lies in the text and not in file
        // access.
        QVERIFY(!readSkin(text));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("dangling")) {
        // nowhere.skn is not created here, so the link exists but its target doesn't.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nowhere.skn")), path));
    }
    QVERIFY(!readSkinFile(path));
}

void TestSkinReader::sizeLimit_data()
{
    QTest::addColumn<int>("extra");  // bytes past the limit
    QTest::addColumn<bool>("read");
    QTest::newRow("at the limit") << 0 << true;
    QTest::newRow("one byte past it") << 1 << false;
}

// A good skin padded with a comment to the size; the comment ends the file
// without a line break, so every byte counts.
void TestSkinReader::sizeLimit()
{
    QFETCH(int, extra);
    QFETCH(bool, read);
    QByteArray text = kProbeSkin + "#";
    // The padding makes up the difference: with extra = 1 the text ends one byte past
    // kMaxSkinFileBytes, '#' included.
    text += QByteArray(kMaxSkinFileBytes + extra - text.size(), 'x');
    QCOMPARE(text.size(), kMaxSkinFileBytes + extra);
    QCOMPARE(readSkin(text).has_value(), read);
    const QString path = m_dir.filePath(QStringLiteral("sized-%1.skn").arg(extra));
    QVERIFY(writeFile(path, text));
    // The limit must hold alike for text in memory and for a file.
    QCOMPARE(readSkinFile(path).has_value(), read);
}

// Creates a QCoreApplication only, so the tests run without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSkinReader)
#include "tst_skinreader.moc"
