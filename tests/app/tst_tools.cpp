// The tools beside the classic commands, through the real window against
// at28sim on a pty: erase, blank check, checksum lines, the port dialog and
// the remembered port, the information box, stopping a command, the help.

#include "appfixture.h"
#include "app/commandstop.h"
#include "app/helpwindow.h"
#include "app/portdialog.h"
#include "app/portsettings.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <zlib.h>

using namespace at28;
using namespace at28test;

namespace {

// Fills the 8192 bytes from the address, keeping the low eight bits of a * 31 + 7: address 0 holds
// 07, address 1 holds 26 and address 0123 holds 44. As 31 is odd, 256 neighbouring addresses hold
// 256 different values, so a byte shifted by a few places shows up in a comparison. The pattern
// repeats after 256 bytes.
QByteArray patternChip()
{
    QByteArray chip(8192, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 31 + 7) & 0xFF);
    return chip;
}

// The checksum line as zlib and a plain sum give it for these bytes.
QString expectedChecksum(const QByteArray& bytes, const QString& range)
{
    // The sum is kept to 16 bits and wraps. An erased chip gives 8192 * 255 = 1FE000 hexadecimal,
    // which is reported as E000. The cast to an unsigned byte matters where char is signed, since
    // FF would otherwise count as -1.
    quint16 sum = 0;
    for (char c : bytes)
        sum = quint16(sum + std::uint8_t(c));
    // The inner call with Z_NULL returns zlib's starting value, and the outer one runs over the
    // bytes.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    // Both figures are padded with zeros to a fixed width, 4 and 8 digits, and only the digits are
    // put in capitals, so the x of "0x" stays small. crcOf() relies on that fixed width.
    return QStringLiteral("... Suma = %1   CRC32 = 0x%2 (%3)")
        .arg(QString::number(sum, 16).rightJustified(4, '0').toUpper(),
             QString::number(quint32(crc), 16).rightJustified(8, '0').toUpper(), range);
}

// srec_cat's CRC-32 of a file's bytes within 0000..1FFF, as it prints it.
QString srecCatCrc(const QString& path)
{
    QProcess p;
    // The first crop keeps 0000 to 1FFF, its end being exclusive. The CRC is then placed as four
    // bytes at 3000, the second crop drops all but those four, and the offset moves them to 0 so
    // that the binary output has no filling in front. Big-endian order lets the bytes be printed
    // as they come.
    p.start(QStringLiteral("srec_cat"), {path, "-intel", "-crop", "0", "0x2000", "-crc32-b-e", "0x3000", "-crop",
                                         "0x3000", "0x3004", "-offset", "-0x3000", "-o", "-", "-binary"});
    // A tool that cannot be started, takes over 30 seconds or returns an error gives a text
    // instead of a figure. The caller's comparison then fails with the reason in its message.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("srec_cat failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QStringLiteral("0x") + QString::fromLatin1(p.readAllStandardOutput().toHex().toUpper());
}

// The report line's CRC figure, "0x........".
QString crcOf(const QString& line)
{
    // The label "CRC32 = " is 8 characters long and the figure after it is 10, "0x" and eight
    // digits. A line without the label gives a null string.
    const int at = line.indexOf(QStringLiteral("CRC32 = "));
    return at < 0 ? QString() : line.mid(at + 8, 10);
}

// Puts Esc (or the close box) in the window's queue: it is taken at the
// command's first repaint, while the board is in the middle of the job.
void stopDuring(MainWindow& w, bool closeBox)
{
    // Call this before the command, which does not return until it is over. The timer waits for
    // the first moment events are processed, and that is inside the command. The window is the
    // timer's context, so nothing is run if the window has gone by then.
    QTimer::singleShot(0, &w, [&w, closeBox] {
        if (closeBox)
            w.close();
        else
            QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
}

// The four hexadecimal digits at the end of a line.
int addressAtEnd(const QString& line)
{
    bool ok = false;
    // "001C" gives 28. Text that is not hexadecimal gives -1, which the caller's range check turns
    // down.
    const int a = line.right(4).toInt(&ok, 16);
    return ok ? a : -1;
}

// Finds a menu entry by its object name. An unknown name gives a null pointer, which the callers
// use without a check, so the names here must follow those in the window.
QAction* action(MainWindow& w, const char* name)
{
    return w.findChild<QAction*>(QString::fromLatin1(name));
}

}  // namespace

// QtTest runs the private slots as tests, with initTestCase() before the others. A slot ending in
// _data fills the table for the test of the same name, which then runs once per row and reads its
// columns with QFETCH. The tests build their own windows and boards; what they share is the
// settings folder.
class TestTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eraseFullChip();
    void eraseThatFails_data();
    void eraseThatFails();
    void cancelledEraseSendsNothing();
    void blankCheck_data();
    void blankCheck();
    void checksumOfALoad();
    void checksumOfARead();
    void portDialogProbes_data();
    void portDialogProbes();
    void chosenPortIsUsedAndRemembered();
    void informationBox();
    void stopAtABlockBoundary_data();
    void stopAtABlockBoundary();
    void stopDeclinedRunsToTheEnd();
    void closeBoxStopsThenCloses();
    void helpWindows_data();
    void helpWindows();
    void helpLinksAndAMissingPage();

private:
    // Lives as long as the test object and is deleted with it, so the saved settings last from one
    // test to the next but not beyond the run.
    QTemporaryDir m_config;
};

void TestTools::initTestCase()
{
    // The remembered port goes to a private folder, never the user's.
    QVERIFY(m_config.isValid());
    // This has to come before the settings are first opened, because a QSettings object that
    // already exists keeps its old path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
}

// Loads a small file first, so that the grid of the chip and the image of the file hold different
// data. After the erase the two can be told apart: the chip's side must change and the file's side
// must not.
void TestTools::eraseFullChip()
{
    WindowFixture f({}, patternChip());
    f.loadText(hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    // A copy taken before the erase, to compare with the image afterwards.
    const auto vector = f.window->memoryImage().vector;
    // The answer must be queued before the click, since the question is asked and answered while
    // the click is being handled.
    f.dialogs.questionAnswers << true;
    const int from = f.logSize();
    QTest::mouseClick(f.window->button("borrar"), Qt::LeftButton);

    QCOMPARE(f.dialogs.questions.size(), 1);
    QCOMPARE(f.dialogs.questions[0].title, "Borrar el dispositivo");
    QVERIFY(f.dialogs.questions[0].text.contains("AT28C64B"));
    QVERIFY(f.dialogs.questions[0].text.contains(f.board.linkPath()));
    QCOMPARE(f.board.chip(), QByteArray(8192, char(0xFF)));
    // The whole list is compared, so an extra, missing or misplaced line fails too. The checksum
    // is the one for 8192 bytes of FF, whose sum is E000.
    QCOMPARE(f.linesSince(from), (QStringList{"... Coneccion Exitosa .........Borrando!!!", "... Modo clasico a 9600 baudios", "... Borrado correcto",
                                              expectedChecksum(QByteArray(8192, char(0xFF)), "0000-1FFF")}));
    QCOMPARE(f.window->panelText(1), "B O R R A D O    E X I T O S O ...");
    // The grids and the saved read show the erased chip; the file is untouched.
    QCOMPARE(f.hex(0x12, 0), QByteArray("FF"));
    // Rows hold 16 bytes: row 12 hexadecimal, column 0, is address 0120, where the file has 01,
    // and row 511, column 15, is the last address, 1FFF.
    QCOMPARE(f.hex(511, 15), QByteArray("FF"));
    QVERIFY(f.window->memoryImage().vector == vector);
    // Splitting at the line feed leaves the carriage return at the end of the pieces, hence the \r
    // in the expected record.
    const QList<QByteArray> saved = f.save().split('\n');
    // The record's checksum: 10 + 01 + 20 + 00 is 31, sixteen times FF is FF0, together 1021. The
    // low byte is 21, and its two's complement is DF.
    QCOMPARE(saved[0x12], QByteArray(":10012000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFDF\r"));
    QVERIFY(flat(f.window->button("borrar")));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestTools::eraseThatFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("status");
    // Message boxes expected. An echo that does not match is counted and the erase goes on to its
    // end without a box, while a board that stops answering breaks it off with one.
    QTest::addColumn<int>("boxes");
    // Byte 8 the board receives is the first data byte of block 0 (start-up
    // probe, probe, "w", four header bytes): its echo comes back inverted.
    QTest::newRow("wrong echo") << "wrong-echo:8" << "... Borrado con 1 Bytes no confirmados por el programador"
                                << "E R R O R  en el  B O R R A D O ..." << 0;
    // 40 bytes answered: the probes, block 0 (21), "w", the header and 11
    // data bytes of block 1; its 13th data byte, 001C, gets none.
    QTest::newRow("falls silent") << "silent-after:40"
                                  << "... Operacion de Borrado Interrumpida!!! El programador no responde en la "
                                     "direccion 001C"
                                  << "E R R O R  en el  B O R R A D O ..." << 1;
    // The same count as for the silent board, so a device that disappears must be reported at the
    // same address and in the same words as one that falls silent.
    QTest::newRow("hangs up") << "hang-up:40"
                              << "... Operacion de Borrado Interrumpida!!! El programador no responde en la "
                                 "direccion 001C"
                              << "E R R O R  en el  B O R R A D O ..." << 1;
}

// Runs the erase against a board with one fault and checks what the user is told. The wanted line
// may stand anywhere in the report, but the fault must not be followed by a claim of success.
void TestTools::eraseThatFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, last);
    QFETCH(QString, status);
    QFETCH(int, boxes);
    WindowFixture f({"--fault", fault}, patternChip());
    f.dialogs.questionAnswers << true;
    const int from = f.logSize();
    f.window->borrar_Click();
    const QStringList lines = f.linesSince(from);
    QVERIFY2(lines.contains(last), qPrintable(lines.join('\n')));
    // A finished erase is reported with "Borrado correcto", so no line may hold that word here.
    for (const QString& l : lines)
        QVERIFY2(!l.contains("correcto"), qPrintable(l));
    QCOMPARE(f.window->panelText(1), status);
    QCOMPARE(f.dialogs.messages.size(), boxes);
    QVERIFY(flat(f.window->button("borrar")));
    // An inverted echo of FF is 00, and the first data byte belongs to address 0000. The other
    // faults give no echo to show.
    if (fault.startsWith("wrong"))
        QVERIFY2(lines.contains("                 Error.. Direccion = 0000  Enviado = FF   Recibido = 00"),
                 qPrintable(lines.join('\n')));
}

// No answer is queued, and the question then counts as declined. The log, the chip and the board
// itself must be as they were.
void TestTools::cancelledEraseSendsNothing()
{
    // The board goes away at the first byte after the start-up probe: had the
    // cancelled erase sent anything, it would be gone.
    WindowFixture f({"--fault", "hang-up:1"}, patternChip());
    const QString log = f.window->informe();
    f.window->borrar_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    // Gives the simulator time to receive a stray byte and exit. Checked at once, it might still
    // be running although something had been sent.
    QTest::qWait(100);
    QVERIFY(f.board.isRunning());
    QCOMPARE(f.window->informe(), log);
    QCOMPARE(f.board.chip(), patternChip());
    QVERIFY(flat(f.window->button("borrar")));
    // The same board does go away once a command talks to it.
    f.window->leer_Click();
    QVERIFY(f.board.waitForExit());
}

void TestTools::blankCheck_data()
{
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");
    // The one byte that differs is at the last address, so a check that ended early would call
    // this chip empty.
    QByteArray oneZero(8192, char(0xFF));
    oneZero[0x1FFF] = 0;
    const QString erased = expectedChecksum(QByteArray(8192, char(0xFF)), "0000-1FFF");
    QTest::newRow("erased") << QByteArray(8192, char(0xFF)) << QStringList()
                            << QStringList{"... Coneccion Exitosa!!!........Comprobando si esta vacia",
                                           "... Modo clasico a 9600 baudios", "... Memoria vacia: los 8192 Bytes son FF", erased}
                            << "M E M O R I A    V A C I A ...";
    QTest::newRow("00 at 1FFF") << oneZero << QStringList()
                                << QStringList{"... Coneccion Exitosa!!!........Comprobando si esta vacia",
                                               "... Modo clasico a 9600 baudios", "... Memoria no vacia: 1 Bytes distintos de FF, el primero en la "
                                               "direccion 1FFF",
                                               expectedChecksum(oneZero, "0000-1FFF")}
                                << "M E M O R I A    N O    V A C I A ...";
    // "%1" stands for the port, whose path is not known until the test has started its board.
    QTest::newRow("silent board") << QByteArray(8192, char(0xFF)) << QStringList{"--fault", "silent"}
                                  << QStringList{"... Sin respuesta del programador en el puerto %1",
                                                 "... Coneccion Erronea!!!"}
                                  << "E R R O R  en la  C O N E C C I O N ...";
}

// Triggers the check from its menu entry and compares the full report. A row with a fault ends
// early, because there the board gives no data to show or save.
void TestTools::blankCheck()
{
    QFETCH(QByteArray, chip);
    QFETCH(QStringList, fault);
    QFETCH(QStringList, lines);
    QFETCH(QString, status);
    WindowFixture f(fault, chip);
    const int from = f.logSize();
    action(*f.window, "opcionvacio")->trigger();
    // Rows without "%1" pass through unchanged. QFETCH made a local copy, so the table keeps its
    // placeholder.
    lines.replaceInStrings("%1", f.board.linkPath());
    QCOMPARE(f.linesSince(from), lines);
    QCOMPARE(f.window->panelText(1), status);
    QVERIFY(flat(f.window->button("leer")));
    if (!fault.isEmpty()) {
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.save(), QByteArray());  // nothing was read: nothing written
        return;
    }
    // What it read is in the grids and is what "&Guardar" writes.
    QCOMPARE(f.hex(511, 15), chip.at(0x1FFF) == 0 ? QByteArray("00") : QByteArray("FF"));
    const QList<QByteArray> saved = f.save().split('\n');
    // 512 data records of 16 bytes, the end record, and the empty piece after the last line feed
    // make 514.
    QCOMPARE(saved.size(), 514);
    // Record 511 starts at 511 * 16 = 1FF0. The prefix reads as length 10, address 1FF0, type 00.
    QCOMPARE(saved[511].left(9), QByteArray(":101FF000"));
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Checks the reported figure twice: against zlib over the bytes that should count, and against
// srec_cat reading the file itself. The second load covers a file without gaps.
void TestTools::checksumOfALoad()
{
    WindowFixture f;
    // Two records with a gap between them and one beyond the chip, which the
    // figure leaves out.
    const QByteArray file = hexRecord(0x120, QByteArray::fromHex("01020304")) + hexRecord(0x130, QByteArray::fromHex("AABB"))
                            + hexRecord(0x3000, QByteArray::fromHex("5555")) + kEndRecord;
    const QString path = f.write("gaps.hex", file);
    f.load(path);
    const QString line = f.linesSince(0).last();
    // The bytes are taken as if they were joined, with nothing put in for 0124 to 012F: 01 + 02 +
    // 03 + 04 + AA + BB gives 016F. The range runs from the first to the last byte present within
    // the chip, and the count is added because it has gaps.
    QCOMPARE(line, expectedChecksum(QByteArray::fromHex("01020304AABB"), "0120-0131, 6 Bytes"));
    QCOMPARE(crcOf(line), srecCatCrc(path));

    const QByteArray whole = patternChip();
    const QString full = f.write("full.hex", fileOf(whole));
    f.load(full);
    QCOMPARE(f.linesSince(0).last(), expectedChecksum(whole, "0000-1FFF"));
    QCOMPARE(crcOf(f.linesSince(0).last()), srecCatCrc(full));
}

// Follows the data from the board through the window to a saved file, so that an error in reading,
// in the sum or in writing the records makes the figures differ.
void TestTools::checksumOfARead()
{
    const QByteArray chip = patternChip();
    WindowFixture f({}, chip);
    f.window->leer_Click();
    const QString line = f.linesSince(0).last();
    QCOMPARE(line, expectedChecksum(chip, "0000-1FFF"));
    // The same figure as srec_cat's for the saved read.
    QCOMPARE(crcOf(line), srecCatCrc(f.write("read.hex", f.save())));
}

void TestTools::portDialogProbes_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("missing");
    // Just the beginning of the result is fixed, with "%1" for the device. A reason worded by the
    // system may follow it.
    QTest::addColumn<QString>("starts");
    QTest::newRow("working board") << QStringList() << false << "Programador conectado en %1: contesto \"c\".";
    QTest::newRow("silent board") << QStringList{"--fault", "silent"} << false << "Sin respuesta en %1: ";
    // 43 is the hexadecimal code of a capital C, where a small c was expected.
    QTest::newRow("wrong reply") << QStringList{"--fault", "upper-c"} << false
                                 << "Respuesta inesperada en %1: llego 43 en lugar de \"c\".";
    QTest::newRow("missing device") << QStringList() << true << "No se puede abrir %1: ";
}

// Opens the dialog from the menu, probes a device in it and cancels. The checks on the dialog's
// contents are made after it has closed, from copies taken while it was open.
void TestTools::portDialogProbes()
{
    QFETCH(QStringList, fault);
    QFETCH(bool, missing);
    QFETCH(QString, starts);
    WindowFixture f(fault);
    // The missing device is a name in the fixture's own folder that this test does not create.
    const QString device = missing ? f.dir.filePath("ttyUSB9") : f.board.linkPath();
    QString shown, inUse;
    // Called with the dialog while it is shown. The value returned closes it: false cancels, true
    // accepts. The cast to a reference throws if some other dialog turns up.
    f.dialogs.onDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<PortDialog&>(d);
        // The port in use is listed and marked, even one the system does not list.
        for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i)
            if (dialog.list()->topLevelItem(i)->text(4) == "si")
                inUse = dialog.list()->topLevelItem(i)->text(0);
        dialog.choosePort(device);
        QTest::mouseClick(dialog.probarButton(), Qt::LeftButton);
        // Read straight after the click, so the probe has to be complete when the click returns.
        shown = dialog.resultText();
        return false;
    };
    const QString title = f.window->windowTitle();
    action(*f.window, "opcioncomunicacion")->trigger();
    // Without this count, a dialog that did not open would show up just as two empty strings.
    QCOMPARE(f.dialogs.dialogsShown, 1);
    QCOMPARE(inUse, f.board.linkPath());
    QVERIFY2(shown.startsWith(starts.arg(device)), qPrintable(shown));
    if (missing)
        QVERIFY2(shown.size() > starts.arg(device).size(), qPrintable(shown));  // the system's reason follows
    // Cancelled: the port and the title stay.
    QCOMPARE(f.window->portInUse(), f.board.linkPath());
    QCOMPARE(f.window->windowTitle(), title);
    // Cancelling keeps the port but not the earlier probe: the result obtained in the dialog is
    // now the latest one.
    QVERIFY(f.window->lastProbeText().startsWith(shown));
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Chooses a port in the dialog, uses it for a read, and then builds a second window from the saved
// choice, as a new run of the program would.
void TestTools::chosenPortIsUsedAndRemembered()
{
    // The window starts on a device that is not there.
    WindowFixture f({}, patternChip(), "/nonexistent/ttyUSB9");
    // The board is started here, as the window was given another device. Its link path is the port
    // chosen in the dialog below.
    QVERIFY(f.board.start());
    QString offered;
    f.dialogs.onDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<PortDialog&>(d);
        // The port in use is offered even though the device does not exist.
        offered = dialog.chosenPort();
        dialog.choosePort(f.board.linkPath());
        return true;
    };
    action(*f.window, "opcioncomunicacion")->trigger();
    QCOMPARE(offered, "/nonexistent/ttyUSB9");
    QCOMPARE(f.linesSince(0).last(), "... Puerto del programador: " + f.board.linkPath());
    QVERIFY(f.window->windowTitle().endsWith("   [" + f.board.linkPath() + "]"));
    QVERIFY(f.window->windowTitle().startsWith("Programador de Memorias EEPROM AT28c64b       por       Tobrenik"));
    f.window->leer_Click();
    // The last line is the checksum, so the result of the read is the one before it.
    QCOMPARE(f.linesSince(0).at(f.logSize() - 2), "... Lectura Concluida!!!");
    QCOMPARE(f.window->readImage().vectorleido[0x123], std::uint8_t(patternChip()[0x123]));

    // The next run takes the remembered port, unless --port says otherwise.
    const PortChoice next = portToUse(QString());
    QCOMPARE(next.device, f.board.linkPath());
    // Tells a port taken from the settings from one given by the caller. A given port wins and is
    // not marked as remembered.
    QVERIFY(next.remembered);
    QCOMPARE(portToUse("/dev/ttyUSB3").device, "/dev/ttyUSB3");
    QVERIFY(!portToUse("/dev/ttyUSB3").remembered);
    // Declared before the window that is given them, so they are destroyed after it.
    RecordingDialogs dialogs;
    RecordingShell shell;
    MainWindow again(next.device, dialogs, shell);
    again.setClassicOnly(true);
    again.setSalir([] {});
    again.mostrar();
    QCOMPARE(logLines(again)[2], "Programador..... C O N E C T A D O !!!!");
    again.leer_Click();
    // Three lines from the start of the window, then the third line of the read: index 5.
    QCOMPARE(untimed(logLines(again).at(5)), "... Lectura Concluida!!!");
}

// Checks the box before and after a failed command, since its fourth line depends on the latest
// probe and on what made it.
void TestTools::informationBox()
{
    WindowFixture f;
    QAction* entry = action(*f.window, "opcioinformacion");
    QCOMPARE(entry->shortcut(), QKeySequence("Ctrl+I"));
    entry->trigger();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Informacion del programador");
    // The positions of the lines are part of the check, so a line added to the box means new
    // indexes here.
    const QStringList lines = f.dialogs.messages[0].text.split("\r\n");
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], "Puerto en uso: " + f.board.linkPath());
    QCOMPARE(lines[1], "Linea: 9600 baudios, 8 bits de datos, sin paridad, 1 bit de parada, sin control de flujo");
    QCOMPARE(lines[2], "Memoria: AT28C64B, 8192 Bytes (0000-1FFF), paginas de 64 Bytes");
    // The text after "al iniciar, " is left out of the comparison.
    QVERIFY2(lines[3].startsWith("Ultima prueba: Programador conectado en " + f.board.linkPath() + " (al iniciar, "),
             qPrintable(lines[3]));
    // The two literals are joined by the compiler, so AT28_VERSION has to be a quoted string.
    QCOMPARE(lines[4], "Version del programa: at28prog " AT28_VERSION);

    // After a command whose probe found nobody, the box says so.
    QVERIFY(f.board.restart({"--fault", "silent"}));
    f.window->leer_Click();
    f.window->opcioinformacion_Click();
    QVERIFY2(f.dialogs.messages.last().text.contains("Ultima prueba: Sin conexion con el programador en "
                                                            + f.board.linkPath() + " (ultima orden, "),
             qPrintable(f.dialogs.messages.last().text));
}

void TestTools::stopAtABlockBoundary_data()
{
    // Serves twice: it picks the method to call and it is the name of the button checked at the
    // end.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("question");
    // Ends just before the address, which depends on how far the command came before the key was
    // taken.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::newRow("read") << "leer" << "¿Detener la lectura?" << "... Lectura Interrumpida por el usuario en la direccion "
                          << "E R R O R  en la  L E C T U R A ...";
    QTest::newRow("program") << "grabar" << "¿Detener la grabacion?"
                             << "... Grabacion Interrumpida por el usuario en la direccion "
                             << "E R R O R  en la  G R A V A C I O N ...";
}

void TestTools::stopAtABlockBoundary()
{
    QFETCH(QString, command);
    QFETCH(QString, question);
    QFETCH(QString, line);
    QFETCH(QString, status);
    const QByteArray chip = patternChip();
    // The read starts on the pattern, the program on an erased chip.
    WindowFixture f({}, command == "leer" ? chip : QByteArray());
    // For the program this is the data to be written. The read does not need it, but its grid of
    // the file is then filled too.
    f.loadText(fileOf(chip));
    f.dialogs.questionAnswers << true;
    const int from = f.logSize();
    // Must stand before the command, which holds this function until it is over.
    stopDuring(*f.window, false);
    if (command == "leer")
        f.window->leer_Click();
    else
        f.window->grabar_Click();

    QCOMPARE(f.dialogs.questions.size(), 1);
    QCOMPARE(f.dialogs.questions[0].title, "Detener la orden");
    QVERIFY2(f.dialogs.questions[0].text.startsWith(question), qPrintable(f.dialogs.questions[0].text));
    const QStringList lines = f.linesSince(from);
    // An interrupted command reports three lines. No checksum follows, as the data is not
    // complete.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], "... Modo clasico a 9600 baudios");
    QVERIFY2(lines[2].startsWith(line), qPrintable(lines[2]));
    const int stoppedAt = addressAtEnd(lines[2]);
    // A block is 16 bytes, so 0040 is a valid stop and 0041 is not. This also turns down the -1 of
    // an address that could not be read.
    QVERIFY2(stoppedAt >= 0 && stoppedAt < 0x2000 && stoppedAt % 16 == 0, qPrintable(lines[2]));
    QCOMPARE(f.window->panelText(1), status);
    QVERIFY(f.dialogs.messages.isEmpty());
    QVERIFY(flat(f.window->button(command)));
    if (command == "leer") {
        QCOMPARE(f.save(), QByteArray());  // the last good read: none yet, nothing written
    } else {
        // Whole blocks only: everything below the stop is written, nothing at or above it.
        const QByteArray now = f.board.chip();
        // With a stop at 0040, the first 64 bytes must be the pattern and the other 8128 still FF.
        // A stop at 0000 passes with an empty left part and a chip that is all FF.
        QCOMPARE(now.left(stoppedAt), chip.left(stoppedAt));
        QCOMPARE(now.mid(stoppedAt), QByteArray(8192 - stoppedAt, char(0xFF)));
    }
    // The board was left at command level: the next command works.
    const int again = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.linesSince(again).at(2), "... Lectura Concluida!!!");
}

// Answers no to the question and expects the read to go on as if the key had not been pressed. The
// last address is compared because it is the last to arrive.
void TestTools::stopDeclinedRunsToTheEnd()
{
    WindowFixture f({}, patternChip());
    f.dialogs.questionAnswers << false;
    stopDuring(*f.window, false);
    f.window->leer_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QCOMPARE(f.linesSince(0).at(f.logSize() - 2), "... Lectura Concluida!!!");
    QCOMPARE(f.window->readImage().vectorleido[0x1FFF], std::uint8_t(patternChip()[0x1FFF]));
}

// One question covers both stopping and closing. With a yes, the read is stopped and reported
// first, and the window is gone when the command returns.
void TestTools::closeBoxStopsThenCloses()
{
    WindowFixture f({}, patternChip());
    // Without this, a window that had not been shown at all would pass the last check.
    QVERIFY(f.window->isVisible());
    f.dialogs.questionAnswers << true;
    stopDuring(*f.window, true);
    f.window->leer_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY2(f.dialogs.questions[0].text.startsWith("¿Detener la lectura y cerrar el programa?"),
             qPrintable(f.dialogs.questions[0].text));
    QVERIFY(f.linesSince(0).last().startsWith("... Lectura Interrumpida por el usuario"));
    QVERIFY(!f.window->isVisible());
}

void TestTools::helpWindows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    // A phrase from the body of the page, so that a page with a heading and nothing else does not
    // pass.
    QTest::addColumn<QString>("says");
    QTest::newRow("Como_Grabar") << "opcpion_como_grabar" << "grabar.md" << "Como grabar" << "Grabacion Exitosa";
    QTest::newRow("Como_Leer") << "opcion_como_leer" << "leer.md" << "Como leer" << "Lectura Concluida";
    QTest::newRow("Como_Editar") << "opcion_como_editar" << "editar.md" << "Como editar" << "Bytes Grabados";
    QTest::newRow("Ir a WEB") << "opcioniraweb" << "index.md" << "Ayuda del Programador" << "no contesta";
}

// Opens a page from its menu entry and looks at the text as displayed, after the Markdown has been
// turned into a document. Opening help must leave the report log as it was.
void TestTools::helpWindows()
{
    QFETCH(QString, entry);
    QFETCH(QString, page);
    QFETCH(QString, heading);
    QFETCH(QString, says);
    WindowFixture f;
    const QString log = f.window->informe();
    // The converted name is a temporary that lives to the end of this statement, long enough for
    // the search and the trigger.
    action(*f.window, qPrintable(entry))->trigger();
    HelpWindow* help = f.window->helpWindow();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->page(), page);
    const QString text = help->browser()->toPlainText();
    QVERIFY2(text.startsWith(heading), qPrintable(text.left(80)));
    QVERIFY2(text.contains(says), qPrintable(text.left(200)));
    // A missing page is also shown as text in the window, so being visible is not enough.
    QVERIFY(!text.contains("Ayuda no encontrada"));
    QCOMPARE(f.window->informe(), log);
}

void TestTools::helpLinksAndAMissingPage()
{
    // The front page's links lead to the other pages in the same window.
    HelpWindow help(QCoreApplication::applicationDirPath());
    help.showPage(kHelpIndex);
    help.show();
    // The keys below need a window that is on screen and a browser that has the focus.
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    help.browser()->setFocus();
    // Tab goes to the first link ("Como grabar"), Enter follows it.
    QTest::keyClick(help.browser(), Qt::Key_Tab);
    QTest::keyClick(help.browser(), Qt::Key_Return);
    QCOMPARE(help.page(), "grabar.md");
    QVERIFY(help.browser()->toPlainText().startsWith("Como grabar"));

    // Help not installed: the window says where it looked.
    QTemporaryDir empty;
    HelpWindow missing(empty.path());
    missing.showPage(kHelpLeer);
    const QString text = missing.browser()->toPlainText();
    QVERIFY2(text.startsWith("Ayuda no encontrada"), qPrintable(text));
    // The same function that the program uses builds the expected path, here in a folder that
    // holds no help.
    QVERIFY2(text.contains(helpPath(empty.path(), kHelpLeer)), qPrintable(text));
}

// Creates a QApplication, which the windows and dialogs need, and runs the slots. The .moc file is
// included because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestTools)
#include "tst_tools.moc"
