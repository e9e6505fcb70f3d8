// What the window tells the user at the end of a command, and the user's work
// kept: verify verdicts and marked differences, commands without a program,
// refused and cancelled loads that leave everything as it was, "&Salir" with
// edits, the save's own name, end record and formats, and files read as
// their standards mean them.

#include "appfixture.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

// Adds a user's gestures to the shared window fixture, so the tests edit through real mouse clicks
// and key presses instead of setting cells directly.
class Fixture : public WindowFixture {
public:
    explicit Fixture(const QByteArray& chip = {}) : WindowFixture({}, chip)
    {
        // Synthetic clicks and key focus need a window that is really on screen, so the wait comes
        // before any gesture.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void clickCell(FlexGrid* grid, int row, int col)
    {
        // Scrolls the target row into view with two rows above it: row 18 puts row 16 on top. Rows
        // 0 and 1 would give a negative top row, hence the clamp to 0.
        grid->setTopRow(qMax(0, row - 2));
        const QRect r = grid->cellRect(row, col);
        // cellRect is taken in the grid's coordinates while the click goes to the viewport, so the
        // viewport's own offset is subtracted from the cell's centre.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center() - grid->viewport()->pos());
    }
    void typeHex(int row, int col, const QString& digits)
    {
        if (!editor().edicionhabilitada())  // pressed again it would turn editing off
            window->edit_Click();
        // The click has to come first: it puts the edit box on the cell that the digits are meant
        // for.
        clickCell(editor().fghex(), row, col);
        QTest::keyClicks(editor().HEXcelda(), digits);
    }
    QString panel(int n) const { return window->panelText(n); }
    QString informe() const { return window->informe(); }
};

// Builds a chip of 8192 bytes, all FF, and lays the given bytes over it from address on. The
// replaced length equals the new length, so the size stays 8192 as long as the bytes end inside
// the chip. bytesAt(0x120, 01020304) fills 0x120 to 0x123.
QByteArray bytesAt(int address, const QByteArray& bytes)
{
    QByteArray chip(8192, char(0xFF));
    chip.replace(address, bytes.size(), bytes);
    return chip;
}

// An unreadable file gives "<missing>" and not an empty array, so a comparison can tell a file
// that is absent from one that is empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// srec_cat's words on the file, standard error included; empty when it reads
// the file without a complaint.
QString srecCatComplaints(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("srec_cat"), args);
    // False comes back after 60 seconds and also when the program could not be started, so a
    // machine without srec_cat fails the comparison instead of passing with no output.
    if (!p.waitForFinished(60000))
        return QStringLiteral("srec_cat did not finish");
    const QString out = QString::fromLocal8Bit(p.readAll());
    // The exit code is put in front of the output so that a failure without a word still gives a
    // non-empty string; callers compare the result with an empty one.
    return p.exitCode() == 0 ? out : QStringLiteral("exit %1: ").arg(p.exitCode()) + out;
}

// Four data bytes at 0x120 and the end record. 0x120 is 288, and 288 / 16 = 18, so the bytes stand
// in row 18, columns 0 to 3; the tests below use those cells.
const QByteArray kFour = hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord;

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without the suffix. Each test builds its own Fixture, so no chip, file or
// dialog answer passes from one to the next.
class TestOutcomes : public QObject {
    Q_OBJECT
private slots:
    void verifyVerdicts_data();
    void verifyVerdicts();
    void marksClearedBy_data();
    void marksClearedBy();
    void noProgramNoCommand_data();
    void noProgramNoCommand();
    void readReplacesPanel2();
    void cancelKeepsEverything();
    void refusedFileKeepsEverything_data();
    void refusedFileKeepsEverything();
    void readerCases_data();
    void readerCases();
    void salir_data();
    void salir();
    void ctrlXWhileTypingAsks();
    void saveBeforeAnyRead();
    void saveProposesItsOwnName();
    void savedHexHasItsEndRecord();
    void saveTypes_data();
    void saveTypes();
    void binaryOpen_data();
    void binaryOpen();
    void binaryOf64KB();
    void openDialogTypes();
    void editBoxFollowsNewContents_data();
    void editBoxFollowsNewContents();
};

void TestOutcomes::verifyVerdicts_data()
{
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("status");
    // Every address that must be marked; the test also checks that all the others are not.
    QTest::addColumn<QList<int>>("marked");
    const QString ok = QStringLiteral("V E R I F I C A C I O N    E X I T O S A ...!!!");
    const QString bad = QStringLiteral("E R R O R  en la  V E R I F I C A C I O N ...");
    // The chip holds FF outside the four bytes, yet the verdict counts 4: only addresses the file
    // has data for are compared.
    QTest::newRow("no difference") << bytesAt(0x120, QByteArray::fromHex("01020304")) << kFour
                                   << "... Verificacion correcta: 4 Bytes iguales" << ok << QList<int>{};
    // The chip's third byte is FF where the file has 03, so the difference is at 0x120 + 2 =
    // 0x122.
    QTest::newRow("one difference") << bytesAt(0x120, QByteArray::fromHex("0102FF04")) << kFour
                                    << "... Verificacion con 1 diferencia, la primera en la direccion 0122" << bad
                                    << QList<int>{0x122};
    QList<int> all;
    for (int a = 0; a < 8192; ++a)
        all << a;
    // A difference at every address from 0000 to 1FFF: the count must reach 8192 and no cell may
    // be left unmarked.
    QTest::newRow("8192 differences") << QByteArray() << fileOf(QByteArray(8192, '\0'))
                                      << "... Verificacion con 8192 diferencias, la primera en la direccion 0000" << bad
                                      << all;
    QTest::newRow("whole chip equal") << QByteArray(8192, 'A') << fileOf(QByteArray(8192, 'A'))
                                      << "... Verificacion correcta: 8192 Bytes iguales" << ok << QList<int>{};
}

// Before, the verify ended with "... Termina Verificacion!!!" whatever it
// found, and nothing in the grids said where.
void TestOutcomes::verifyVerdicts()
{
    QFETCH(QByteArray, chip);
    QFETCH(QByteArray, file);
    QFETCH(QString, verdict);
    QFETCH(QString, status);
    QFETCH(QList<int>, marked);
    Fixture f(chip);
    f.loadText(file);
    // Taken after the load, so the lines looked at below come from the verify alone.
    const int from = f.logSize();
    f.window->verificar_Click();
    const QStringList lines = f.linesSince(from);
    // indexOf gives -1 when the line is absent. Asking for more than 0 also requires the verify to
    // have logged something before its closing line.
    const int end = lines.indexOf("... Termina Verificacion!!!");
    QVERIFY2(end > 0, qPrintable(lines.mid(0, 5).join('\n')));
    // The log order is fixed: the closing line, then the verdict, then the sum. value() gives an
    // empty string past the end, so a short log fails the comparison without an out-of-range
    // access.
    QCOMPARE(lines.value(end + 1), verdict);
    QVERIFY(lines.value(end + 2).startsWith("... Suma = "));
    QCOMPARE(f.panel(1), status);
    const QSet<int> expected(marked.begin(), marked.end());
    for (int a = 0; a < 8192; ++a) {
        // Each grid row shows 16 addresses: 0x122 is 290, which is row 18, column 2.
        const bool hex = f.editor().fghex()->isMarked(a / 16, a % 16);
        const bool chr = f.editor().fgascii()->isMarked(a / 16, a % 16);
        // Checked both ways, so a missing mark fails as much as an extra one, and the hex and
        // character grids must agree. The first wrong address ends the test and is named in hex.
        if (hex != expected.contains(a) || chr != expected.contains(a))
            QFAIL(qPrintable(QStringLiteral("address %1: hex %2, char %3").arg(a, 4, 16, QChar('0')).arg(hex).arg(chr)));
    }
}

void TestOutcomes::marksClearedBy_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("load") << "load";
    QTest::newRow("read") << "read";
    QTest::newRow("verify that matches") << "verify";
    QTest::newRow("Limpiar") << "limpiar";
}

void TestOutcomes::marksClearedBy()
{
    QFETCH(QString, action);
    Fixture f(bytesAt(0x120, QByteArray::fromHex("0102FF04")));
    f.loadText(kFour);
    f.window->verificar_Click();
    // Shows that there is a mark to clear; without this the final loop could pass on a verify that
    // never marked anything.
    QVERIFY(f.editor().isMarked(0x122));
    if (action == "load") {
        // The same file again: the marks must go even though the contents do not change.
        f.loadText(kFour);
    } else if (action == "read") {
        f.window->leer_Click();
    } else if (action == "verify") {
        // The file now holds the same four bytes as the chip, so this verify finds no difference
        // and must leave no mark.
        f.loadText(hexRecord(0x120, QByteArray::fromHex("0102FF04")) + kEndRecord);
        f.window->verificar_Click();
    } else {
        f.window->opcionlimpiar_Click();
    }
    // The first 32 rows are enough, since the only mark was at 0x122, in row 18.
    for (int a = 0; a < 0x200; ++a)
        QVERIFY2(!f.editor().fghex()->isMarked(a / 16, a % 16) && !f.editor().fgascii()->isMarked(a / 16, a % 16),
                 qPrintable(QString::number(a, 16)));
}

void TestOutcomes::noProgramNoCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("loadEndRecordOnly");
    QTest::newRow("Gravar, nothing loaded") << "grabar" << false;
    QTest::newRow("Verificar, nothing loaded") << "verificar" << false;
    // A file with nothing but the end record loads, but brings no data, so it must count as no
    // program.
    QTest::newRow("Gravar, a file without data") << "grabar" << true;
    QTest::newRow("Verificar, a file without data") << "verificar" << true;
}

// Before, both ran on the empty image and said "Exitosa".
void TestOutcomes::noProgramNoCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, loadEndRecordOnly);
    Fixture f;
    if (loadEndRecordOnly)
        f.loadText(kEndRecord);
    const int from = f.logSize();
    // Counted after the optional load, so the check for exactly one new box concerns the command
    // alone.
    const int boxes = f.dialogs.messages.size();
    if (command == "grabar")
        f.window->grabar_Click();
    else
        f.window->verificar_Click();
    QCOMPARE(f.dialogs.messages.size(), boxes + 1);
    QCOMPARE(f.dialogs.messages.last().title, "Sin programa cargado");
    QVERIFY(f.dialogs.messages.last().text.contains("Abra primero un archivo de programa"));
    // Compared as a whole list: the refusal is the only line logged, so the command did not start.
    QCOMPARE(f.linesSince(from), QStringList{"... Sin programa cargado: abra primero un archivo"});
    QVERIFY(!f.informe().contains("Exitosa"));
    QVERIFY(flat(f.window->button(command)));
}

// Before, panel 2 kept the loaded file's size while the grids showed the chip.
void TestOutcomes::readReplacesPanel2()
{
    Fixture f;
    f.loadText(kFour);
    // The figure is the file's highest address, 0x120 + 3 = 0x123 = 291, and not its number of
    // data bytes.
    QCOMPARE(f.panel(2), "291 Bytes = 123 Hexa");
    f.window->leer_Click();
    QCOMPARE(f.panel(2), "Chip leido: 8192 Bytes");
}

// Before, a cancel redrew the loaded file over the edits and logged it again.
void TestOutcomes::cancelKeepsEverything()
{
    Fixture f;
    f.loadText(kFour);
    // Replaces the file's 01 at 0x120, so a redraw of the loaded file would show as 01 coming
    // back.
    f.typeHex(18, 0, "AB");
    QCOMPARE(f.hex(18, 0), "AB");
    const int from = f.logSize();
    const QString p1 = f.panel(1), p2 = f.panel(2);
    f.window->abrir_Click();  // no answer: cancelled
    // loadText goes through the open dialog too, so the cancelled one is the second.
    QCOMPARE(f.dialogs.opensSeen.size(), 2);
    QCOMPARE(f.logSize(), from);
    QCOMPARE(f.hex(18, 0), "AB");
    // The character grid holds the raw byte, and an edit in the hex grid has to reach it as well.
    QCOMPARE(f.chr(18, 0), QByteArray(1, char(0xAB)));
    QCOMPARE(f.panel(1), p1);
    QCOMPARE(f.panel(2), p2);
    QVERIFY(f.editor().hasEdits());
}

void TestOutcomes::refusedFileKeepsEverything_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown format") << "x.hex" << QByteArray("hello\r\n") << "formato desconocido";
    // The first record is good and the second is wrong by one: 04 + 01 + 20 + 0A = 2F, whose two's
    // complement is D1, not D2. An error on a later line must keep out the good lines before it
    // too.
    QTest::newRow("bad checksum") << "x.hex"
                                  << QByteArray(":0400000001020304F2\r\n:0401200001020304D2\r\n") + kEndRecord
                                  << "linea 2: la suma de verificacion del registro no coincide";
    // The count says 05 but four data bytes follow. The checksum fits the digits as written (05 +
    // 0A = 0F, complement F1), so the length is the only thing wrong.
    QTest::newRow("bad length") << "x.hex" << QByteArray(":0500000001020304F1\r\n") + kEndRecord
                                << "linea 1: la longitud del registro no coincide con sus digitos";
    QTest::newRow("not a hex digit") << "x.hex" << QByteArray(":04000000010203G4F2\r\n") + kEndRecord
                                     << "linea 1: tiene un caracter que no es un digito hexadecimal";
    // 05 + 00 + 10 + AA + BB = 17A; the low byte 7A has the ones' complement 85, so 86 is wrong by
    // one.
    QTest::newRow("bad S-record checksum") << "x.s19" << QByteArray("S1050010AABB86\r\nS9030000FC\r\n")
                                           << "linea 1: la suma de verificacion del registro no coincide";
    // One byte over 64 KB; binaryOf64KB shows that 65536 bytes still open.
    QTest::newRow("binary too large") << "x.bin" << QByteArray(65537, 'x') << "demasiado grande";
    QTest::newRow("empty") << "x.hex" << QByteArray() << "vacio";
    // An empty name makes the test use a path that was never written.
    QTest::newRow("missing") << "" << QByteArray() << "no se ha podido leer: ";
}

// Before, a refused file's name went into panel 1 and the log while the
// image, which "Gravar" sends, stayed the previous file's.
void TestOutcomes::refusedFileKeepsEverything()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    Fixture f;
    f.loadText(kFour);
    // Address 0x124, just after the file's data, so the test holds both a loaded byte and an
    // edited one to look for afterwards.
    f.typeHex(18, 4, "5A");
    const std::string nombre = f.window->memoryImage().nombrearchivo;
    // A copy, taken after the edit and before the refused load, so any change to the image shows
    // in the comparison below.
    const auto vector = f.window->memoryImage().vector;
    const QString p1 = f.panel(1), p2 = f.panel(2);
    const int boxes = f.dialogs.messages.size();
    const int from = f.logSize();
    const QString path = name.isEmpty() ? f.dir.filePath("not-there.hex") : f.write(name, contents);
    f.load(path);
    QCOMPARE(f.dialogs.messages.size(), boxes + 1);
    QCOMPARE(f.dialogs.messages.last().title, "Error al querer cargar el archivo");
    const QStringList lines = f.linesSince(from);
    QCOMPARE(lines.size(), 1);
    // Only the start is compared, as more text may follow the reason. The log gives the file's
    // name without its folder.
    QVERIFY2(lines[0].startsWith("... Archivo no cargado: " + path.section('/', -1) + " (" + reason), qPrintable(lines[0]));
    QCOMPARE(f.window->memoryImage().nombrearchivo, nombre);
    QVERIFY(f.window->memoryImage().vector == vector);
    QCOMPARE(f.panel(1), p1);
    QCOMPARE(f.panel(2), p2);
    QCOMPARE(f.hex(18, 0), "01");
    QCOMPARE(f.hex(18, 4), "5A");
    QVERIFY(f.editor().hasEdits());
    // Reasons that name a line must also close the message box's text, so the user sees where the
    // file is wrong without opening the log.
    if (reason.startsWith("linea"))
        QVERIFY2(f.dialogs.messages.last().text.endsWith(reason), qPrintable(f.dialogs.messages.last().text));
}

void TestOutcomes::readerCases_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("chip");  // what "Gravar" must leave in the chip
    const QByteArray rec0 = ":0400000001020304F2";
    const QByteArray rec1 = ":0401200001020304D1";
    // The chip after programming both records, with FF everywhere else. The rows that load just
    // one record build their own.
    QByteArray expected = bytesAt(0x000, QByteArray::fromHex("01020304"));
    expected.replace(0x120, 4, QByteArray::fromHex("01020304"));
    // The replace turns the last data byte back into 04, so the record is rec0 with its checksum
    // in lower case: f2.
    QTest::newRow("lower-case digits") << QByteArray(":04000000010203a4f2\r\n").replace("a4f2", "04f2") + rec1.toLower()
                                              + "\r\n" + kEndRecord
                                       << expected;
    // Here the data digits are lower case too: 04 + aa + bb + cc + dd = 312, and the complement of
    // 12 is ee.
    QTest::newRow("lower-case data") << QByteArray(":04000000aabbccdd") + "ee" + "\r\n" + kEndRecord
                                     << bytesAt(0, QByteArray::fromHex("aabbccdd"));
    QTest::newRow("blank lines") << rec0 + "\r\n\r\n\r\n" + rec1 + "\r\n\r\n" + kEndRecord << expected;
    QTest::newRow("trailing spaces and tabs") << rec0 + "  \t\r\n" + rec1 + " \r\n" + kEndRecord << expected;
    // A record of length 0 that is of the data type must not be taken for the end of the file:
    // rec1 after it still has to load.
    QTest::newRow("zero-length record mid-file") << rec0 + "\r\n:00001000F0\r\n" + rec1 + "\r\n" + kEndRecord << expected;
    // The end record is the last thing in the file, with no line break after it.
    QTest::newRow("last line without a break") << rec0 + "\r\n" + rec1 + "\r\n:00000001FF" << expected;
    QTest::newRow("S-records, lower case") << QByteArray("S107000001020304ee\r\ns9030000fc\r\n")
                                           << bytesAt(0, QByteArray::fromHex("01020304"));
}

// Before, each of these loaded 00s or dropped records, and "Gravar" then
// programmed the damaged image.
void TestOutcomes::readerCases()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, chip);
    Fixture f;
    const int boxes = f.dialogs.messages.size();
    f.loadText(file);
    QCOMPARE(f.dialogs.messages.size(), boxes);
    // Covers both records' addresses; in rows with one record, 0x120 to 0x123 must show FF. The
    // cast to uint8_t matters where char is signed: FF would otherwise become -1.
    for (int a : {0x000, 0x001, 0x002, 0x003, 0x120, 0x121, 0x122, 0x123})
        QCOMPARE(f.hex(a / 16, a % 16), QByteArray::number(std::uint8_t(chip.at(a)), 16).rightJustified(2, '0').toUpper());
    f.window->grabar_Click();
    QVERIFY(f.informe().contains("... Grabacion Exitosa!!!"));
    // The whole chip is compared, so a byte programmed outside the file's addresses fails as well.
    QCOMPARE(f.board.chip(), chip);
}

void TestOutcomes::salir_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("programmed");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("salidas");
    QTest::newRow("no edits: at once") << false << false << QList<bool>{} << 0 << 1;
    QTest::newRow("edits, No: stays") << true << false << QList<bool>{false} << 1 << 0;
    QTest::newRow("edits, Si: ends") << true << false << QList<bool>{true} << 1 << 1;
    // Programming the edits leaves nothing to lose, so no question is asked.
    QTest::newRow("edits programmed: at once") << true << true << QList<bool>{} << 0 << 1;
}

// Before, "&Salir" ended the program with the edits unprogrammed.
void TestOutcomes::salir()
{
    QFETCH(bool, edit);
    QFETCH(bool, programmed);
    QFETCH(QList<bool>, answers);
    QFETCH(int, questions);
    QFETCH(int, salidas);
    Fixture f;
    if (edit)
        f.typeHex(0, 0, "41");
    if (programmed) {
        f.window->editado_Click();
        QVERIFY(f.informe().contains("Bytes Grabados"));
    }
    // Set just before the exit, so the queued answers are there for its question.
    f.dialogs.questionAnswers = answers;
    f.window->Opcionsalir_Click();
    QCOMPARE(f.dialogs.questions.size(), questions);
    // The list is empty when no question was asked, so its first entry may be read only in this
    // case.
    if (questions)
        QCOMPARE(f.dialogs.questions[0].title, "Salir");
    QCOMPARE(f.salidas, salidas);
}

// Ctrl+X is "&Salir" even in the edit boxes: while typing it asks first.
void TestOutcomes::ctrlXWhileTypingAsks()
{
    Fixture f;
    f.typeHex(0, 0, "41");
    f.typeHex(0, 1, "4");  // a digit pending too
    // The shortcut must be tried with the focus in the box, because a line edit has its own use
    // for Ctrl+X.
    QVERIFY(f.editor().HEXcelda()->hasFocus());
    QTest::keyClick(f.editor().HEXcelda(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(f.dialogs.questions.size(), 1);
    // No answer was queued, and the program must stay open.
    QCOMPARE(f.salidas, 0);
    QCOMPARE(f.hex(0, 0), "41");
}

// Before, a save with nothing read emptied the file the user picked.
void TestOutcomes::saveBeforeAnyRead()
{
    Fixture f;
    const QString path = f.write("keep.hex", kFour);
    // The answer is ready although no dialog may open: if one did, the save would go to this file
    // and the comparison of its contents would show it.
    f.dialogs.saveAnswers << path;
    const int from = f.logSize();
    f.window->guardar_Click();
    QCOMPARE(f.dialogs.savesSeen.size(), 0);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.dialogs.messages[0].text.contains("no hay nada que guardar"));
    QCOMPARE(readFile(path), kFour);
    QCOMPARE(f.logSize(), from);
    QVERIFY(flat(f.window->button("guardar")));
}

// Before, the dialog proposed the loaded program's own name.
void TestOutcomes::saveProposesItsOwnName()
{
    Fixture f;
    QDir(f.dir.path()).mkdir("progs");
    const QString program = f.write("progs/rom.hex", kFour);
    // Gives the window a current program whose folder the save must propose, while the name must
    // come from the read.
    f.load(program);
    f.window->leer_Click();
    f.dialogs.saveAnswers << f.dir.filePath("x.hex");
    f.window->guardar_Click();
    QCOMPARE(f.dialogs.savesSeen.size(), 1);
    const QString proposed = f.dialogs.savesSeen[0].fileName;
    QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(program).absolutePath());
    // The digits change with each run, so the name is checked by its shape: eight digits, a dash
    // and six digits.
    QVERIFY2(QRegularExpression("^lectura-\\d{8}-\\d{6}\\.hex$").match(QFileInfo(proposed).fileName()).hasMatch(),
             qPrintable(proposed));
    QCOMPARE(f.dialogs.savesSeen[0].filterIndex, 1);
}

// Before, the saved file had no end record; srec_cat warned about it.
void TestOutcomes::savedHexHasItsEndRecord()
{
    QByteArray chip(8192, '\0');
    // 7 is odd, so any 256 addresses in a row hold all 256 byte values: 03, 0A, 11 and so on. Each
    // value thus passes through the hex text and its checksums.
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char(a * 7 + 3);
    Fixture f(chip);
    f.window->leer_Click();
    // Copied before the save, to show that the end record goes into the file and not into the
    // stored read text.
    const std::string textoleido = f.window->readImage().textoleido;
    const QByteArray saved = f.save();
    QVERIFY(saved.endsWith(QByteArray("\r\n") + kEndRecord));
    QCOMPARE(saved, QByteArray::fromStdString(textoleido) + kEndRecord);
    QCOMPARE(f.window->readImage().textoleido, textoleido);  // the read text stays as the read made it
    const QString path = f.dir.filePath("check.hex");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(saved);
    out.close();
    QCOMPARE(srecCatComplaints({path, "-intel", "-o", "/dev/null"}), QString());
    // The program takes it back: the grids show the chip again.
    f.window->opcionlimpiar_Click();
    f.load(path);
    // 97 is 6 * 16 + 1, so each step moves one column on and the samples pass through all 16
    // columns.
    for (int a = 0; a < 8192; a += 97)
        QCOMPARE(f.hex(a / 16, a % 16), QByteArray::number(std::uint8_t(chip.at(a)), 16).rightJustified(2, '0').toUpper());
    QCOMPARE(f.panel(2), "8191 Bytes = 1FFF Hexa");
}

void TestOutcomes::saveTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("written");  // the file name written
    QTest::addColumn<QString>("srecFormat");
    QTest::newRow("Intel HEX chosen") << "a.hex" << 1 << "a.hex" << "-intel";
    QTest::newRow("S-record chosen") << "a.s19" << 2 << "a.s19" << "-motorola";
    QTest::newRow("binary chosen") << "a.bin" << 3 << "a.bin" << "-binary";
    QTest::newRow("S-record, no extension") << "b" << 2 << "b.s19" << "-motorola";
    QTest::newRow("binary, no extension") << "c" << 3 << "c.bin" << "-binary";
    QTest::newRow("Intel HEX, no extension") << "d" << 1 << "d.hex" << "-intel";
    // The typed .bin decides over the chosen type, and the contents are binary to match the name.
    QTest::newRow("typed .bin, Intel HEX chosen") << "e.bin" << 1 << "e.bin" << "-binary";
    QTest::newRow("typed .srec, binary chosen") << "f.srec" << 3 << "f.srec" << "-motorola";
    // .obj does not settle the format by itself here, so the chosen type does.
    QTest::newRow("typed .obj, S-record chosen") << "g.obj" << 2 << "g.obj" << "-motorola";
}

// Each save, converted to binary by srec_cat, gives the bytes srec_cat makes
// of the Intel HEX save, and those are the chip's.
void TestOutcomes::saveTypes()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, written);
    QFETCH(QString, srecFormat);
    QByteArray chip(8192, '\0');
    // Mixing in the higher address bits makes neighbouring blocks of 256 differ: address 0 holds
    // 00 and address 0x100 holds 20. A block written in its neighbour's place would show.
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a >> 3) ^ a);
    Fixture f(chip);
    f.window->leer_Click();
    const QString reference = f.dir.filePath("reference.hex");
    // No type is answered for this save, so it uses the dialog's proposed one, which srec_cat must
    // accept as Intel HEX.
    f.dialogs.saveAnswers << reference;
    f.window->guardar_Click();
    f.dialogs.saveAnswers << f.dir.filePath(name);
    f.dialogs.typeAnswers << type;
    f.window->guardar_Click();
    const QString path = f.dir.filePath(written);
    QVERIFY2(QFile::exists(path), qPrintable(f.informe()));
    // The log must give the name really written, with the extension that was added.
    QVERIFY(f.lines().last().endsWith("... Creando Archivo : " + path));
    const QString fromIntel = f.dir.filePath("intel.raw");
    const QString fromSaved = f.dir.filePath("saved.raw");
    QCOMPARE(srecCatComplaints({reference, "-intel", "-o", fromIntel, "-binary"}), QString());
    QCOMPARE(srecCatComplaints({path, srecFormat, "-o", fromSaved, "-binary"}), QString());
    QCOMPARE(readFile(fromIntel), chip);
    QCOMPARE(readFile(fromSaved), chip);
}

void TestOutcomes::binaryOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow(".bin") << "rom.bin" << 1;
    // The extension must be recognised in capitals too, since type 1 does not ask for a binary.
    QTest::newRow(".ROM") << "rom.ROM" << 1;
    QTest::newRow("binary type chosen") << "rom.img" << 4;
    // With this name the test makes the first byte a colon, as in an Intel HEX record; the chosen
    // type must win over what the contents look like.
    QTest::newRow("binary type, starts with a colon") << "colon.dat" << 4;
}

void TestOutcomes::binaryOpen()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 5);
    if (name.startsWith("colon"))
        bytes[0] = ':';
    Fixture f;
    f.dialogs.typeAnswers << type;
    f.load(f.write(name, bytes));
    QCOMPARE(f.dialogs.messages.size(), 0);
    // Both ends of the first row, the start of the second, address 255 and the last byte, 299.
    for (int a : {0, 1, 15, 16, 255, 299})
        QCOMPARE(f.hex(a / 16, a % 16), QByteArray::number(std::uint8_t(bytes.at(a)), 16).rightJustified(2, '0').toUpper());
    // The first cell past the file, row 18, column 12, must show FF and not 00.
    QCOMPARE(f.hex(300 / 16, 300 % 16), "FF");
    QCOMPARE(f.panel(2), "299 Bytes = 12B Hexa");
    f.window->grabar_Click();
    QCOMPARE(f.board.chip().left(300), bytes);
}

// A 64 KB ROM image opens whole, to its last row; "Gravar" refuses it, as its
// every 8 KB would land on the same cells, and sends nothing.
void TestOutcomes::binaryOf64KB()
{
    QByteArray rom(65536, '\0');
    // The high address byte is mixed in so that the 8 KB blocks differ: address 0 holds 00 and
    // 0x2000 holds 20. A view that wrapped round at 8 KB would show the wrong byte.
    for (int i = 0; i < rom.size(); ++i)
        rom[i] = char((i * 7) ^ (i >> 8));
    Fixture f;
    f.load(f.write("big.rom", rom));
    QCOMPARE(f.dialogs.messages.size(), 0);
    QCOMPARE(f.panel(2), "65535 Bytes = FFFF Hexa");
    // Both sides of the 8 KB limit, then both ends of the last row.
    for (int a : {0, 0x1FFF, 0x2000, 0xFFF0, 0xFFFF})
        QCOMPARE(f.hex(a / 16, a % 16), QByteArray::number(std::uint8_t(rom.at(a)), 16).rightJustified(2, '0').toUpper());
    const QByteArray erased = f.board.chip();
    f.window->grabar_Click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Datos fuera de la memoria");
    // The chip has 0x2000 cells, so address 2000 wraps to cell 0000, and that is the first clash.
    QVERIFY(f.informe().contains("Las direcciones 0000 y 2000 caen en la misma celda 0000"));
    QCOMPARE(f.board.chip(), erased);
}

void TestOutcomes::openDialogTypes()
{
    Fixture f;
    QDir(f.dir.path()).mkdir("noext");
    const QString plain = f.write("program", kFour);  // a name without an extension opens as typed
    f.load(plain);
    const CommonDialog& d = f.dialogs.opensSeen[0];
    QCOMPARE(qtFilters(d.filter),
             (QStringList{"Archivos de programa (*.hex *.ihx *.obj *.s19 *.s28 *.s37 *.srec *.mot)",
                          "Archivos tipo OBJETO (*.obj)", "Archivos tipo HEXADECIMAL (*.hex)",
                          "Imagen binaria (*.bin *.rom)", "Todos los archivos (*)"}));
    QCOMPARE(d.filterIndex, 1);
    // With a default extension the dialog could turn "program" into another name; the empty one
    // keeps it as typed.
    QCOMPARE(d.defaultExt, QString());
    QCOMPARE(f.panel(1), plain);
    QCOMPARE(f.hex(18, 0), "01");
}

void TestOutcomes::editBoxFollowsNewContents_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("load") << "load";
    QTest::newRow("read") << "read";
    QTest::newRow("Limpiar") << "limpiar";
}

// Before, the box kept showing the byte that was there before.
void TestOutcomes::editBoxFollowsNewContents()
{
    QFETCH(QString, action);
    // The chip has 77, the first file 33 and the second 44, so the value in the box tells which
    // contents it came from.
    Fixture f(bytesAt(0x120, QByteArray::fromHex("77")));
    f.loadText(hexRecord(0x120, QByteArray::fromHex("33")) + kEndRecord);
    f.window->edit_Click();
    f.clickCell(f.editor().fghex(), 18, 0);
    // The box must hold the old byte first, or the checks at the end would prove nothing.
    QCOMPARE(f.editor().HEXcelda()->text(), "33");
    if (action == "load")
        f.loadText(hexRecord(0x120, QByteArray::fromHex("44")) + kEndRecord);
    else if (action == "read")
        f.window->leer_Click();
    else
        f.window->opcionlimpiar_Click();
    QLineEdit* box = f.editor().HEXcelda();
    // The box may be hidden after the action, but if it stays it must agree with its cell.
    QVERIFY(box->isHidden() || box->text() == QString::fromLatin1(f.hex(18, 0)));
    // Holds for a hidden box as well, so the old byte cannot come back with it.
    QVERIFY(box->text() != "33");
}

// The test class is declared in this .cpp, so its moc output has to be included below; without it
// the class's meta-object is undefined and the link fails.
QTEST_MAIN(TestOutcomes)
#include "tst_outcomes.moc"
