// Loading program files and saving the read image through the real window,
// with the file dialog answered by the test and real files on disk.

#include "appfixture.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "common/simboard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace at28;
using namespace at28test;

namespace {

// Compared entry by entry with the box's text split at its line breaks, so the spelling, the
// spacing and the division into five lines have to match what the window shows, letter for letter.
const QStringList kRefusal = {"El archivo que a sido abierto no corresponde a ningun formato",
                              "conocido de ATMEL o MOTOROLA  por lo cual no ha podido", "ser cargado",
                              "Se recomiendo escoja el archivo correcto ,!!!Revise¡¡¡¡",
                              "y vuelva a intentarlo...."};

}  // namespace

// Each test builds its own WindowFixture, so the image, the log and the recorded dialogs start
// fresh for every row and no test depends on another. A dialog's answer is queued before the click
// that opens it. With no answer queued the click counts as a cancel.
class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void openDialogSettings();
    void loadShowsBytes_data();
    void loadShowsBytes();
    void fullChipFile();
    void byteValuesInBothGrids();
    void refusedFormats_data();
    void refusedFormats();
    void formatByFirstCharacterNotExtension_data();
    void formatByFirstCharacterNotExtension();
    void nulInTheMiddleIsKept();
    void loadingTwiceGivesTheSameLine();
    void cancelAndEmptyFileChangeNothing();
    void unreadableFiles_data();
    void unreadableFiles();
    void tooLargeFileIsRefused();
    void saveBeforeAnyRead();
    void saveDialogSettingsAndCancel();
    void saveErrors_data();
    void saveErrors();
    void saveReplacesAnExistingFile();
};

void TestFiles::openDialogSettings()
{
    WindowFixture f;
    f.window->abrir_Click();  // cancelled
    QCOMPARE(f.dialogs.opensSeen.size(), 1);
    // d refers into the recorded list, so no further dialog should be opened while it is in use.
    const CommonDialog& d = f.dialogs.opensSeen[0];
    // Every program file's type first; a name without an extension opens as typed.
    QCOMPARE(d.filter, "Archivos de programa|*.hex;*.ihx;*.obj;*.s19;*.s28;*.s37;*.srec;*.mot"
                       "|Archivos tipo OBJETO|*.obj|Archivos tipo HEXADECIMAL|*.hex"
                       "|Imagen binaria|*.bin;*.rom|Todos los archivos|*");
    QCOMPARE(d.filterIndex, 1);
    QCOMPARE(d.defaultExt, "");
    QVERIFY(!d.overwritePrompt);
    QVERIFY(flat(f.window->button("abrir")));
}

// The expected cell follows from the record's address, sixteen bytes to a row: 0x120 is 288, so
// row 18 and column 0. The size text gives the last address loaded and not a count: four bytes at
// 0x120 end at 0x123, which is 291.
void TestFiles::loadShowsBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("firstCol");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("size");
    QTest::newRow("4 bytes at 0120") << hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord << 18 << 0 << 4
                                     << "291 Bytes = 123 Hexa";
    // Starts in the middle of a row, so the sixteen bytes fill columns 8 to 15 of row 0 and then 0
    // to 7 of row 1. The last address is 0x008 + 15 = 0x17, or 23.
    QTest::newRow("16 bytes at 0008") << hexRecord(0x008, QByteArray(16, 0x5A)) + kEndRecord << 0 << 8 << 16
                                      << "23 Bytes = 17 Hexa";
    QTest::newRow("S-record at 0010") << QByteArray("S1050010AABB85\r\nS9030000FC\r\n") << 1 << 0 << 2
                                      << "17 Bytes = 11 Hexa";
    QTest::newRow("LF line breaks") << QByteArray(":0400000001020304F2\n:00000001FF\n") << 0 << 0 << 4
                                    << "3 Bytes = 3 Hexa";
}

// Walks the grid from the record's first cell for count bytes. The cells are checked for being
// something other than FF, the value of an untouched cell, so a row of the table must not carry FF
// as data.
void TestFiles::loadShowsBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, firstRow);
    QFETCH(int, firstCol);
    QFETCH(int, count);
    QFETCH(QString, size);
    WindowFixture f;
    const QString path = f.write("prog.hex", file);
    f.load(path);
    QCOMPARE(f.window->panelText(1), path);
    QCOMPARE(f.window->panelText(2), size);
    // The load line, then the checksum line of the file's bytes.
    QCOMPARE(untimed(f.lines().at(f.lines().size() - 2)), "... Archivo = prog.hex      Tamaño = " + size);
    QVERIFY(untimed(f.lines().last()).startsWith("... Suma = "));
    int row = firstRow, col = firstCol;
    for (int i = 0; i < count; ++i) {
        QVERIFY2(f.hex(row, col) != "FF", qPrintable(QString("%1,%2").arg(row).arg(col)));
        // Past column 15 the walk goes on in the next row. After the loop, row and col stand one
        // byte beyond the record, which is the cell checked next.
        if (++col == 16) {
            col = 0;
            ++row;
        }
    }
    QCOMPARE(f.hex(row, col), QByteArray("FF"));  // the byte after the record is untouched
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(flat(f.window->button("abrir")));
}

// Fills addresses 0000 to 1FFF with 512 records of sixteen bytes, each byte being its address
// times 7, cut to eight bits. A byte stored at a wrong address therefore usually shows a wrong
// value.
void TestFiles::fullChipFile()
{
    WindowFixture f;
    QByteArray file;
    for (int a = 0; a < 0x2000; a += 16) {
        QByteArray data;
        for (int i = 0; i < 16; ++i)
            data += char((a + i) * 7);
        file += hexRecord(a, data);
    }
    f.load(f.write("chip.hex", file + kEndRecord));
    QCOMPARE(f.window->panelText(2), "8191 Bytes = 1FFF Hexa");
    QVERIFY(f.lines().at(f.lines().size() - 2).endsWith("      Tamaño = 8191 Bytes = 1FFF Hexa"));
    // The first two bytes, one in the middle and the last. For 0x1FFF the product is 0xDFF9, so
    // the cell reads F9; for 1 it is 7, padded to 07 as the grid writes two digits.
    for (int a : {0, 1, 0x123, 0x1FFF})
        QCOMPARE(f.hex(a / 16, a % 16), QByteArray::number(std::uint8_t(a * 7), 16).rightJustified(2, '0').toUpper());
    // Row 512 begins at address 0x2000, the first one after the data.
    QCOMPARE(f.hex(512, 0), QByteArray("FF"));
    QCOMPARE(f.window->memoryImage().largovector, 512 * 22);
}

// The four bytes are a printable letter, a NUL, a line feed and FF, at 0x100, which is row 16. The
// character grid has to hold the raw byte in each case, with nothing substituted or dropped.
void TestFiles::byteValuesInBothGrids()
{
    WindowFixture f;
    f.load(f.write("b.hex", hexRecord(0x100, QByteArray::fromHex("41000AFF")) + kEndRecord));
    QCOMPARE(f.hex(16, 0), QByteArray("41"));
    QCOMPARE(f.chr(16, 0), QByteArray("A"));
    QCOMPARE(f.hex(16, 1), QByteArray("00"));
    // Built with a length, since a QByteArray made from the literal "\0" would be empty and could
    // not tell a stored NUL from an empty cell.
    QCOMPARE(f.chr(16, 1), QByteArray(1, '\0'));
    QCOMPARE(f.hex(16, 2), QByteArray("0A"));
    QCOMPARE(f.chr(16, 2), QByteArray("\n"));
    QCOMPARE(f.chr(16, 3), QByteArray("\xFF"));
    QCOMPARE(f.window->editor().fgdir()->TextMatrix(16, 0), QByteArray("0100"));
}

// The first two rows would be well-formed records but for their first byte, so that byte alone is
// the ground for refusing them.
void TestFiles::refusedFormats_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("lower-case s") << QByteArray("s1050010AABB85\r\n");
    QTest::newRow("space") << QByteArray(" :0400000001020304F2\r\n");
    QTest::newRow("random bytes") << QByteArray("\x7F\x01\xFE garbage");
    // The length is given because the text begins with a NUL: without it the array would be empty,
    // and an empty file is refused with another log line.
    QTest::newRow("NUL first") << QByteArray("\0:04", 4);
}

// A good file is loaded first so that there is something to lose: the refusal has to leave its
// cells and its name in place.
void TestFiles::refusedFormats()
{
    QFETCH(QByteArray, file);
    WindowFixture f;
    f.load(f.write("good.hex", hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord));
    const auto cells = f.window->memoryImage().vector;
    const QString path = f.write("bad.hex", file);
    f.load(path);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Error al querer cargar el archivo");
    QCOMPARE(f.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
    QCOMPARE(f.dialogs.messages[0].text.split("\r\n"), kRefusal);
    QVERIFY(f.window->memoryImage().vector == cells);
    // The earlier file stays the loaded one, under its own name.
    QCOMPARE(f.window->panelText(1), f.dir.filePath("good.hex"));
    QCOMPARE(untimed(f.lines().last()), "... Archivo no cargado: bad.hex (formato desconocido)");
    QVERIFY(flat(f.window->button("abrir")));
}

// Both formats carry AA BB at address 0x10, so one pair of checks, row 1 at columns 0 and 1,
// serves every row whatever the file is called.
void TestFiles::formatByFirstCharacterNotExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("S-records in .hex") << "x.hex" << QByteArray("S1050010AABB85\r\nS9030000FC\r\n");
    QTest::newRow("Intel HEX in .obj") << "x.obj" << hexRecord(0x10, QByteArray::fromHex("AABB")) + kEndRecord;
    QTest::newRow("Intel HEX in .txt") << "x.txt" << hexRecord(0x10, QByteArray::fromHex("AABB")) + kEndRecord;
}

void TestFiles::formatByFirstCharacterNotExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    WindowFixture f;
    f.load(f.write(name, file));
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.hex(1, 0), QByteArray("AA"));
    QCOMPARE(f.hex(1, 1), QByteArray("BB"));
}

void TestFiles::nulInTheMiddleIsKept()
{
    WindowFixture f;
    // Four NULs and a line break stand between two good records. The explicit length of 6 keeps
    // them; a plain literal would end at its first NUL.
    const QByteArray file = hexRecord(0x120, QByteArray::fromHex("01020304")) + QByteArray("\0\0\0\0\r\n", 6)
                            + hexRecord(0x200, QByteArray::fromHex("AABB")) + kEndRecord;
    f.load(f.write("nul.hex", file));
    QVERIFY(f.dialogs.messages.isEmpty());
    // The stored text has the file's full size, which shows that reading did not stop at the first
    // NUL.
    QCOMPARE(f.window->memoryImage().textoarchivo.size(), std::size_t(file.size()));
    QCOMPARE(f.hex(18, 0), QByteArray("01"));
    QCOMPARE(f.hex(18, 3), QByteArray("04"));
}

void TestFiles::loadingTwiceGivesTheSameLine()
{
    WindowFixture f;
    const QString path = f.write("p.hex", hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    f.load(path);
    f.load(path);
    // From the end, entries 2 and 1 belong to the second load and 4 and 3 to the first, so each is
    // compared with the one two places earlier.
    const QStringList lines = f.lines();
    // Each load writes its line and its checksum line.
    QCOMPARE(untimed(lines[lines.size() - 2]), untimed(lines[lines.size() - 4]));
    QCOMPARE(untimed(lines[lines.size() - 1]), untimed(lines[lines.size() - 3]));
    QCOMPARE(f.hex(18, 3), QByteArray("04"));
}

// One window goes through a cancel, an empty file, a good load and another cancel in that order;
// banner is the text panel 1 had before any file was chosen.
void TestFiles::cancelAndEmptyFileChangeNothing()
{
    WindowFixture f;
    const int before = f.lines().size();
    const QString banner = f.window->panelText(1);
    const QString panel2 = f.window->panelText(2);
    f.window->abrir_Click();  // cancelled on a fresh image: nothing is redrawn
    QCOMPARE(f.window->panelText(1), banner);
    QCOMPARE(f.window->panelText(2), panel2);
    QCOMPARE(f.lines().size(), before);

    f.load(f.write("empty.hex", QByteArray()));
    QCOMPARE(f.window->panelText(1), banner);
    QCOMPARE(f.dialogs.messages.size(), 1);  // an empty file is refused, saying so
    QCOMPARE(untimed(f.lines().last()), "... Archivo no cargado: empty.hex (vacio)");
    // Cleared so that the last check speaks only for the good load and the cancel after it.
    f.dialogs.messages.clear();

    const QString path = f.write("p.hex", hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    f.load(path);
    f.window->abrir_Click();  // a cancel after a choice reads nothing again
    QCOMPARE(f.window->panelText(1), path);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestFiles::unreadableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
}

void TestFiles::unreadableFiles()
{
    QFETCH(QString, kind);
    WindowFixture f;
    const QString good = f.write("p.hex", hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    f.load(good);
    QString path = f.dir.filePath("nothing-here.hex");
    if (kind == "folder") {
        path = f.dir.filePath("folder.hex");
        // The folder bears a .hex name, so its name gives no hint that it cannot be read as a
        // file.
        QDir().mkpath(path);
    }
    f.load(path);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Error al querer cargar el archivo");
    const QStringList text = f.dialogs.messages[0].text.split("\r\n");
    QCOMPARE(text.size(), 3);
    QCOMPARE(text[0], "No se ha podido leer el archivo");
    QCOMPARE(text[1], path);
    // The third line is the reason, which depends on the system, so it only has to be there.
    QVERIFY(!text[2].isEmpty());
    QCOMPARE(f.window->memoryImage().nombrearchivo, QFile::encodeName(good).toStdString());
    QCOMPARE(f.window->panelText(1), good);
}

// The big file repeats one record at address 0. If it were loaded, the cells there would become
// 11, so the unchanged image shows that nothing of it was taken in.
void TestFiles::tooLargeFileIsRefused()
{
    WindowFixture f;
    f.load(f.write("p.hex", hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord));
    const auto cells = f.window->memoryImage().vector;
    QByteArray big;
    const QByteArray line = hexRecord(0, QByteArray(16, 0x11));
    while (big.size() < 20 * 1024 * 1024)
        big += line;
    f.load(f.write("big.hex", big));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Error al querer cargar el archivo");
    QCOMPARE(f.dialogs.messages[0].text.split("\r\n"),
             (QStringList{"El archivo es demasiado grande para la memoria del programador", "y no ha sido cargado"}));
    QVERIFY(f.window->memoryImage().vector == cells);
    QCOMPARE(f.hex(18, 0), QByteArray("01"));
}

void TestFiles::saveBeforeAnyRead()
{
    WindowFixture f;
    const QString path = f.dir.filePath("read.hex");
    // An answer is queued on purpose: if the save dialog were offered, a file would appear at this
    // path.
    f.dialogs.saveAnswers << path;
    const int from = f.logSize();
    f.window->guardar_Click();
    // Nothing read, nothing to save: a box, and no file made.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.logSize(), from);
    QVERIFY(flat(f.window->button("guardar")));
}

void TestFiles::saveDialogSettingsAndCancel()
{
    WindowFixture f;
    f.load(f.write("p.hex", hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord));
    // Needed before saving: loading a file is not enough, since what gets saved is the image read
    // from the chip.
    f.window->leer_Click();
    const QString log = f.window->informe();
    f.window->guardar_Click();  // cancelled
    QCOMPARE(f.dialogs.savesSeen.size(), 1);  // a failed read offers no save: no crash, a failure
    const CommonDialog& d = f.dialogs.savesSeen.at(0);
    QCOMPARE(d.filter, "Archivo de ATMEL|*.hex|Archivo de MOTOROLA|*.s19;*.srec;*.mot;*.obj|Imagen binaria|*.bin;*.rom");
    QCOMPARE(d.defaultExt, "");  // the chosen type gives it
    QVERIFY(d.overwritePrompt);
    QCOMPARE(d.filterIndex, 1);  // Intel HEX first
    QCOMPARE(f.window->informe(), log);
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(flat(f.window->button("guardar")));
}

// Targets are relative to the fixture's folder unless they start with a slash; the empty one
// stands for that folder itself.
void TestFiles::saveErrors_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("folder that is a file") << "file/sub.hex";
    QTest::newRow("no such folder") << "no/such/folder.hex";
    QTest::newRow("a folder") << "";
    // This device can be opened but refuses writes as if the disk were full, so the error comes
    // while writing and not on opening.
    QTest::newRow("full device") << "/dev/full";
}

void TestFiles::saveErrors()
{
    QFETCH(QString, target);
    WindowFixture f;
    // A plain file where the first target expects a folder.
    f.write("file", "x");
    f.window->leer_Click();
    const QString path = target.startsWith('/') ? target : f.dir.filePath(target);
    f.dialogs.saveAnswers << path;
    f.window->guardar_Click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, "Error desconocido al guardar el Archivo");
    QCOMPARE(f.dialogs.messages[0].icon, Dialogs::Icon::None);
    QCOMPARE(untimed(f.lines().last()), "... Error al querer Guardar el Archivo");
    QVERIFY(flat(f.window->button("guardar")));
    // The device must still be a device afterwards. A save that put a new file in its place would
    // leave a regular file there.
    QVERIFY(QFileInfo("/dev/full").exists() && !QFileInfo("/dev/full").isFile());
}

void TestFiles::saveReplacesAnExistingFile()
{
    WindowFixture f;
    const QString path = f.write("old.hex", "old contents\r\n");
    f.window->leer_Click();
    // One answer for each of the two saves.
    f.dialogs.saveAnswers << path << path;
    f.window->guardar_Click();
    f.window->guardar_Click();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The exact contents are compared, so old text left over or a second save appended to the
    // first would show.
    QCOMPARE(saved.readAll(), QByteArray::fromStdString(f.window->readImage().textoleido) + kEndRecord);
    QCOMPARE(f.window->informe().count("... Creando Archivo : " + path), 2);
    QCOMPARE(f.dialogs.savesSeen.size(), 2);
    QVERIFY(f.dialogs.savesSeen[1].overwritePrompt);
}

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
