// The program as it stands up: command line, splash, start-up probe, the
// command frame's failure path, menus and shortcuts, input during a command.

#include "appfixture.h"
#include "app/commandline.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "app/frmabout.h"
#include "app/frmsplash.h"
#include "link/serialportline.h"
#include "common/simboard.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

// Tests the program from the outside in: first the command line parser and the built at28prog as a
// process of its own, then FrmSplash and MainWindow as objects inside the test. WindowFixture
// brings up the window with a simulated board, whose fault arguments decide how the probe ends,
// and records the message boxes, file dialogs, shell calls and exits. The tests act through
// buttons, menu entries and keys, then compare the log, the panels and those records. Two of them
// also open the port themselves afterwards, to show that the window has released it.
const QString kConnected = QStringLiteral("Programador..... C O N E C T A D O !!!!");
const QString kNotConnected = QStringLiteral("Programador..... NO EXISTE CONECCION");

}  // namespace

// QtTest pairs each slot with the one of the same name ending in _data and runs it once for every
// row that slot adds.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void programExitCodes_data();
    void programExitCodes();
    void splashKeyShowsMainOnce();
    void splashTicks();
    void startupLines_data();
    void startupLines();
    void portThatDoesNotExist();
    void failedProbeFrame_data();
    void failedProbeFrame();
    void borrarChangesNothing();
    void doNothingEntries_data();
    void doNothingEntries();
    void menuEntryPressesItsButton_data();
    void menuEntryPressesItsButton();
    void menuShortcutsWinOverTextBoxes_data();
    void menuShortcutsWinOverTextBoxes();
    void ctrlXWithAboutOpen();
    void inputDuringCommandIsDropped();
    void accessibility();
};

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    // The enum travels as an int, a type QtTest can store and print without a meta-type
    // declaration.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("file");
    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << int(A::Run) << QString() << QString();
    QTest::newRow("--port X") << QStringList{"--port", "/dev/ttyUSB3"} << int(A::Run) << "/dev/ttyUSB3" << QString();
    QTest::newRow("--port=X") << QStringList{"--port=/tmp/pty"} << int(A::Run) << "/tmp/pty" << QString();
    QTest::newRow("-p X") << QStringList{"-p", "/dev/ttyS1"} << int(A::Run) << "/dev/ttyS1" << QString();
    // The value of a Qt option must not be mistaken for a program file: "offscreen" is skipped, so
    // the file stays empty and the port is still found.
    QTest::newRow("qt option") << QStringList{"-platform", "offscreen", "--port", "/x"} << int(A::Run) << "/x" << QString();
    QTest::newRow("--classic") << QStringList{"--classic"} << int(A::Run) << QString() << QString();
    QTest::newRow("--port X --classic") << QStringList{"--port", "/x", "--classic"} << int(A::Run) << "/x" << QString();
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << QString() << QString();
    QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << QString() << QString();
    // For help, version and error rows the port and file columns are only fillers; commandLine()
    // compares them for Run alone.
    QTest::newRow("unknown") << QStringList{"--baud", "9600"} << int(A::Error) << QString() << QString();
    QTest::newRow("port without device") << QStringList{"--port"} << int(A::Error) << QString() << QString();
    // An empty device is refused in both spellings, just like a missing one, rather than being
    // taken as "no port given".
    QTest::newRow("empty port=") << QStringList{"--port="} << int(A::Error) << QString() << QString();
    QTest::newRow("empty port") << QStringList{"--port", ""} << int(A::Error) << QString() << QString();
    // "Abrir con" and a double click on a program file.
    QTest::newRow("file") << QStringList{"prog.hex"} << int(A::Run) << QString() << "prog.hex";
    // The path holds a space but arrives as one list element, so it must come back whole.
    QTest::newRow("options, then a file")
        << QStringList{"--port", "/x", "--classic", "/tmp/a b.s19"} << int(A::Run) << "/x" << "/tmp/a b.s19";
    QTest::newRow("two files") << QStringList{"a.hex", "b.hex"} << int(A::Error) << QString() << QString();
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, port);
    QFETCH(QString, file);
    // The parser gets a full argument list, with the program name in front as the system passes
    // it.
    const CommandLine c = parseCommandLine(QStringList{"at28prog"} + args);
    QCOMPARE(int(c.action), action);
    if (c.action == CommandLine::Action::Run) {
        QCOMPARE(c.port, port);
        QCOMPARE(c.file, file);
        // There is no column for this flag. The expected value comes from the arguments
        // themselves, so a row with --classic wants true and the others false.
        QCOMPARE(c.classic, args.contains("--classic"));
    }
    if (c.action == CommandLine::Action::Error)
        QVERIFY(!c.message.isEmpty());
}

void TestStartup::programExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // The last column is a fragment to look for, not the whole output. Help and version end with
    // 0, a bad command line with 2.
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Puertos encontrados";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "at28prog ";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "opcion desconocida: --bogus";
    QTest::newRow("empty port") << QStringList{"--port", ""} << 2 << "necesita un dispositivo";
}

void TestStartup::programExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess p;
    // The environment variable AT28_BIN_DIR, when set, takes the place of the folder compiled in.
    p.start(qEnvironmentVariable("AT28_BIN_DIR", AT28_BIN_DIR) + "/at28prog", args);
    // These arguments must make the program end by itself. If it stayed open, the wait would run
    // out after 60 seconds and fail here.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    // Both streams are joined, so the check holds whichever of them carries the text.
    const QString all = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(all.contains(output), qPrintable(all));
}

void TestStartup::splashKeyShowsMainOnce()
{
    // One counter serves both splash windows, so the second one must take it from 1 to 2.
    int shown = 0;
    FrmSplash splash([&shown] { ++shown; });
    splash.show();
    QVERIFY(splash.timer()->isActive());
    QCOMPARE(splash.timer()->interval(), 500);
    QTest::keyClick(&splash, Qt::Key_Space);
    QCOMPARE(shown, 1);
    QVERIFY(!splash.isVisible());
    QVERIFY(!splash.timer()->isActive());
    splash.Timer1_Timer();  // a tick already on its way changes nothing
    QCOMPARE(shown, 1);

    FrmSplash other([&shown] { ++shown; });
    other.show();
    QTest::mouseClick(other.findChild<QLabel*>("Label1"), Qt::LeftButton);
    QCOMPARE(shown, 1);  // a label has no handler of its own
    QVERIFY(other.isVisible());
    // This click goes to the form itself, and that does close the splash and call the callback.
    QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(shown, 2);
    QVERIFY(!other.isVisible());
}

void TestStartup::splashTicks()
{
    int shown = 0;
    FrmSplash splash([&shown] { ++shown; });
    splash.show();
    QCOMPARE(splash.findChild<QLabel*>("Label1")->text(), "Programador de Memoria EEPROM AT28C64B ");
    QCOMPARE(splash.findChild<QLabel*>("Label2")->text(), "Cargando Espere..........");
    // The ticks are made by hand. No event loop runs in this test, so the real 500 ms timer cannot
    // add one. The first tick calls the callback with the splash still showing, the second leaves
    // it up, and the third hides it without a second call.
    splash.Timer1_Timer();
    QCOMPARE(shown, 1);
    QVERIFY(splash.isVisible());
    splash.Timer1_Timer();
    QVERIFY(splash.isVisible());
    splash.Timer1_Timer();
    QVERIFY(!splash.isVisible());
    QCOMPARE(shown, 1);
}

void TestStartup::startupLines_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("third");
    // Only the plain answer counts as a connection. No answer, the wrong case and one character
    // too many must all end in the same line.
    QTest::newRow("answers c") << QStringList{} << kConnected;
    QTest::newRow("silent") << QStringList{"--fault", "silent"} << kNotConnected;
    QTest::newRow("upper-case C") << QStringList{"--fault", "upper-c"} << kNotConnected;
    QTest::newRow("two c's") << QStringList{"--fault", "two-c"} << kNotConnected;
}

void TestStartup::startupLines()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, third);
    WindowFixture b(simArgs);
    MainWindow& w = *b.window;
    const QStringList lines = logLines(w);
    // A board that did not answer is named by its device.
    const bool connected = third == kConnected;
    // Title, date and probe result make three lines. A failed probe adds a fourth, at index 3,
    // with the reason.
    QCOMPARE(lines.size(), connected ? 3 : 4);
    if (!connected)
        QCOMPARE(untimed(lines[3]), "... Sin respuesta del programador en el puerto " + b.board.linkPath());
    QCOMPARE(lines[0], "Programador de memorias EEPROM AT28c64b por Tobrenik");
    // Date and time differ on every run, so only the fixed text around them is compared.
    QVERIFY2(lines[1].startsWith("Fecha : ") && lines[1].contains("    Hora : ")
                 && lines[1].endsWith("           Cesion Iniciada..."),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], third);
    // The log ends in a line break, so whatever is added next starts on a line of its own.
    QVERIFY(w.informe().endsWith("\r\n"));
    QCOMPARE(w.saltolinea(), "\r\n");
    QCOMPARE(w.panelText(1), "Programador de memorias EEPROM AT28c64b por Tobrenik");
    QVERIFY(b.dialogs.messages.isEmpty());
    // This button becomes available only once editing is switched on, which the Ctrl+E row further
    // down checks.
    QVERIFY(!w.button("editado")->isEnabled());
    QVERIFY(w.button("edit")->isEnabled());
    for (const char* name : {"abrir", "guardar", "leer", "borrar", "grabar", "verificar", "edit", "editado"})
        QVERIFY2(flat(w.button(name)), qPrintable(name));
    QCOMPARE(w.windowTitle(), "Programador de Memorias EEPROM AT28c64b       por       Tobrenik");

    // The port is closed again: another program can open it now.
    SerialPortLine other(b.board.linkPath());
    QString reason;
    QVERIFY2(other.open(&reason), qPrintable(reason));
}

void TestStartup::portThatDoesNotExist()
{
    // The third argument replaces the simulated board's link as the port the window is given.
    WindowFixture b({}, {}, "/nonexistent/ttyUSB9");
    MainWindow& w = *b.window;
    QStringList lines = logLines(w);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[2], kNotConnected);
    QVERIFY2(untimed(lines[3]).startsWith("... No se puede abrir el puerto /nonexistent/ttyUSB9 : "),
             qPrintable(lines[3]));
    QCOMPARE(untimed(lines[3]), "... No se puede abrir el puerto /nonexistent/ttyUSB9 : No existe el dispositivo");
    // A failed probe at start-up is only logged. The same failure during a command, below, also
    // brings up one message box.
    QVERIFY(b.dialogs.messages.isEmpty());

    w.leer_Click();
    lines = logLines(w);
    // The four start-up lines plus two from the command: why the port did not open, then the
    // command's own failure text.
    QCOMPARE(lines.size(), 6);
    QVERIFY(untimed(lines[4]).startsWith("... No se puede abrir el puerto /nonexistent/ttyUSB9 : "));
    QCOMPARE(untimed(lines[5]), "... Coneccion Erronea!!!");
    QCOMPARE(w.panelText(1), "E R R O R  en la  C O N E C C I O N ...");
    QCOMPARE(b.dialogs.messages.size(), 1);
    QCOMPARE(b.dialogs.messages[0].title, "Error de Comunicacion con el dispositivo ");
    QVERIFY(flat(w.button("leer")));
}

// The commands share the probe and the message box, but each ends the log with its own wording,
// hence the second column.
void TestStartup::failedProbeFrame_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("failure");
    QTest::newRow("leer") << "leer" << "... Coneccion Erronea!!!";
    QTest::newRow("grabar") << "grabar" << "... Coneccion Erronea No existe Comunicacion";
    QTest::newRow("verificar") << "verificar" << "... Coneccion Erronea!!!";
    QTest::newRow("editado") << "editado" << "... Coneccion Erronea .....Fallo Grabar del editor!!! ";
}

void TestStartup::failedProbeFrame()
{
    QFETCH(QString, button);
    QFETCH(QString, failure);
    WindowFixture b({"--fault", "silent"});
    MainWindow& w = *b.window;
    // Needed for the "editado" row, as that button is disabled until editing is on. The other rows
    // go through the same step.
    w.edit_Click();
    b.loadText(hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);  // a program to send
    // Counted after editing and loading, so lines they may have logged are left out and "before +
    // 2" measures the pressed command alone.
    const int before = logLines(w).size();
    bool pressedDuringBox = false;
    // The hook runs while the message box is open, the one moment at which the button can be seen
    // held down. By the time mouseClick() returns it must be flat again.
    b.dialogs.whileOpen = [&] { pressedDuringBox = !flat(w.button(button)); };
    QTest::mouseClick(w.button(button), Qt::LeftButton);

    const QStringList lines = logLines(w);
    QCOMPARE(lines.size(), before + 2);
    QCOMPARE(untimed(lines[before]), "... Sin respuesta del programador en el puerto " + b.board.linkPath());
    QCOMPARE(untimed(lines.last()), failure);
    QVERIFY(!lines.last().startsWith("..."));  // the time comes first
    QCOMPARE(w.panelText(1), "E R R O R  en la  C O N E C C I O N ...");
    QCOMPARE(b.dialogs.messages.size(), 1);
    const ShownMessage& box = b.dialogs.messages[0];
    QCOMPARE(box.title, "Error de Comunicacion con el dispositivo ");
    QCOMPARE(box.icon, Dialogs::Icon::Exclamation);
    // The text is compared line by line, with its spelling and leading spaces exactly as the
    // program shows them.
    QCOMPARE(box.text.split("\r\n"),
             (QStringList{"                  Posibles Causas", "-  Pueve que el dispositivo este conectado a la Pc",
                          "-  Prueve que este devidamente alimentado", "                   Posibles soluciones",
                          "* Apage el dispositivo y vuelva a encenderlo",
                          "* Revise la linea de coneccion con el puerto Serial", "* Revise el armado del circuito  "}));
    QVERIFY(pressedDuringBox);
    QVERIFY(flat(w.button(button)));
    // The failure path must close the port too; otherwise this second open would not succeed.
    SerialPortLine other(b.board.linkPath());
    QString reason;
    QVERIFY2(other.open(&reason), qPrintable(reason));
}

void TestStartup::borrarChangesNothing()
{
    WindowFixture b;
    MainWindow& w = *b.window;
    const QString log = w.informe();
    const QByteArray chip = b.board.chip();
    QStringList panels;
    // Panels are numbered from 1 but the list from 0, so panel i is compared with panels[i - 1]
    // below.
    for (int i = 1; i <= 5; ++i)
        panels << w.panelText(i);
    // Button and menu entry are both tried before anything is compared, so one set of checks
    // covers the two ways in.
    QTest::mouseClick(w.button("borrar"), Qt::LeftButton);
    w.findChild<QAction*>("opcionborrar")->trigger();
    QCOMPARE(w.informe(), log);
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(w.panelText(i), panels[i - 1]);
    QCOMPARE(b.board.chip(), chip);
    QCOMPARE(w.editor().fghex()->TextMatrix(0, 0), QByteArray("FF"));
    QVERIFY(flat(w.button("borrar")));
    QVERIFY(b.dialogs.messages.isEmpty());
}

void TestStartup::doNothingEntries_data()
{
    QTest::addColumn<QString>("entry");
    // The entries that still have no meaning; the others now open the
    // information box, the port dialog, the help (tst_tools) and the chip
    // list (tst_chipchoice).
    for (const char* e : {"opcionplaca_arriba", "opcionplaca_abajo"})
        QTest::newRow(e) << e;
}

void TestStartup::doNothingEntries()
{
    QFETCH(QString, entry);
    WindowFixture b;
    MainWindow& w = *b.window;
    const QString log = w.informe();
    const QString status = w.panelText(1);
    QAction* a = w.findChild<QAction*>(entry);
    QVERIFY(a);
    // Shown disabled, so nothing in the window looks like it works and does nothing.
    QVERIFY(!a->isEnabled() && a->isVisible() && !a->isCheckable());
    // Triggering a disabled QAction emits nothing. Its shortcut, if it has one, is tried as well,
    // because a key press reaches the action by another way.
    a->trigger();
    if (!a->shortcut().isEmpty())
        QTest::keySequence(w.editor().fgascii(), a->shortcut());
    QCOMPARE(w.informe(), log);
    QCOMPARE(w.panelText(1), status);
    QVERIFY(b.dialogs.messages.isEmpty() && b.dialogs.opensSeen.isEmpty());
    QVERIFY(b.shell.opened.isEmpty());
}

void TestStartup::menuEntryPressesItsButton_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("button");
    QTest::newRow("Abrir") << "opcionabrir" << "abrir";
    QTest::newRow("Guardar") << "opcionguardar" << "guardar";
    QTest::newRow("Leer") << "opcionleer" << "leer";
    QTest::newRow("Verificar") << "opcionverificar" << "verificar";
    QTest::newRow("Gravar") << "opciongravar" << "grabar";
}

void TestStartup::menuEntryPressesItsButton()
{
    QFETCH(QString, entry);
    QFETCH(QString, button);
    // A silent board makes every chip command stop at its message box, where
    // the look of the button can be seen in the middle of the command.
    WindowFixture b({"--fault", "silent"});
    MainWindow& w = *b.window;
    int during = 0;
    // Adds 1 for each time the hook finds the button pressed. The expected 1 rules out a command
    // that opened no dialog, one whose button looked flat, and one that stopped twice with the
    // button down.
    b.dialogs.whileOpen = [&] { during += !flat(w.button(button)); };
    w.findChild<QAction*>(entry)->trigger();
    QCOMPARE(during, 1);
    QVERIFY(flat(w.button(button)));
}

void TestStartup::menuShortcutsWinOverTextBoxes_data()
{
    QTest::addColumn<QKeySequence>("keys");
    // The effect column names the check to make, since each shortcut leaves its trace in a
    // different place.
    QTest::addColumn<QString>("effect");
    QTest::newRow("Ctrl+X ends") << QKeySequence("Ctrl+X") << "salir";
    QTest::newRow("Ctrl+A opens") << QKeySequence("Ctrl+A") << "open";
    QTest::newRow("Ctrl+G saves") << QKeySequence("Ctrl+G") << "save";
    QTest::newRow("Ctrl+E edits") << QKeySequence("Ctrl+E") << "edit";
}

void TestStartup::menuShortcutsWinOverTextBoxes()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    WindowFixture b;
    MainWindow& w = *b.window;
    if (effect == "save")
        w.leer_Click();  // something to save
    // The log box has the focus because a text box has its own use for some of these keys: Ctrl+A
    // would select everything and Ctrl+X would cut.
    auto* log = w.findChild<QPlainTextEdit*>("txtinforme");
    w.activateWindow();
    log->setFocus();
    // Shortcuts are delivered only in the active window, so keys sent too early would be lost and
    // the test would fail for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Taken after the read above, which writes to the log itself.
    const QString before = w.informe();
    QTest::keySequence(log, keys);
    if (effect == "salir")
        QCOMPARE(b.salidas, 1);
    if (effect == "open")
        QCOMPARE(b.dialogs.opensSeen.size(), 1);
    if (effect == "save")
        QCOMPARE(b.dialogs.savesSeen.size(), 1);
    if (effect == "edit")
        QVERIFY(w.button("editado")->isEnabled());
    if (effect != "edit")
        QCOMPARE(w.informe(), before);  // nothing cut, nothing selected and typed over
}

void TestStartup::ctrlXWithAboutOpen()
{
    WindowFixture b;
    MainWindow& w = *b.window;
    w.opcionacercade_Click();
    QVERIFY(w.about());
    QVERIFY(w.about()->isVisible());
    // Opening the About window may take the activation, so the main window gets it back before the
    // key is sent. The point is that an open About window does not hold back the exit.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keySequence(w.editor().fgascii(), QKeySequence("Ctrl+X"));
    QCOMPARE(b.salidas, 1);
}

void TestStartup::inputDuringCommandIsDropped()
{
    WindowFixture b;
    MainWindow& w = *b.window;
    int ticks = 0;
    bool visibleAfterClose = false;
    QTimer timer;
    // leer_Click() returns only when the read is over, so this can run only if the command handles
    // events meanwhile. The equality test makes the burst of input happen once, at the second
    // tick, about 40 ms into the read.
    connect(&timer, &QTimer::timeout, this, [&] {
        // A user clicking about and typing while the chip is read.
        if (++ticks == 2) {
            QTest::mouseClick(w.button("leer"), Qt::LeftButton);
            QTest::mouseClick(w.button("verificar"), Qt::LeftButton);
            QTest::keySequence(&w, QKeySequence("Ctrl+A"));
            w.close();
            // Must be noted here, straight after close() and with the read still running: the
            // window has to refuse to close in the middle of a command.
            visibleAfterClose = w.isVisible();
        }
    });
    timer.start(20);
    w.leer_Click();
    timer.stop();
    // Without a second tick no input was sent, and the checks below would pass without proving
    // anything.
    QVERIFY2(ticks >= 2, "the window handled no events during the read");
    QVERIFY(visibleAfterClose);
    // Delivers whatever is still queued, so input that was merely postponed, not dropped, would
    // show up in the log or the dialogs now.
    QCoreApplication::processEvents();
    const QString log = w.informe();
    // One "Leyendo" is the read started by the test itself; a second would come from the click on
    // "leer" during it.
    QCOMPARE(log.count("Leyendo"), 1);
    QVERIFY(!log.contains("Verificando"));
    QVERIFY(b.dialogs.opensSeen.isEmpty());
    QVERIFY(flat(w.button("leer")));
}

void TestStartup::accessibility()
{
    WindowFixture b;
    MainWindow& w = *b.window;
    // Switched on by hand, as no screen reader is running to ask for it.
    QAccessible::setActive(true);
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(w.findChild<QPlainTextEdit*>("txtinforme"));
    QVERIFY(log);
    QCOMPARE(log->role(), QAccessible::EditableText);
    QVERIFY(log->state().multiLine);
    QVERIFY(log->textInterface());
    // Reads the whole log the way a screen reader would, from 0 to the character count, so the
    // start-up result must be within its reach.
    QVERIFY(log->textInterface()->text(0, log->textInterface()->characterCount()).contains("C O N E C T A D O"));

    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(w.findChild<QLabel*>("Panel1"));
    QVERIFY(panel);
    QCOMPARE(panel->role(), QAccessible::StaticText);
    // The name follows the panel's current text, while the description stays fixed and tells which
    // panel it is.
    QCOMPARE(panel->text(QAccessible::Name), w.panelText(1));
    QCOMPARE(panel->text(QAccessible::Description), "Panel 1");

    QAccessibleInterface* leer = QAccessible::queryAccessibleInterface(w.button("leer"));
    QVERIFY(leer);
    QCOMPARE(leer->role(), QAccessible::Button);
    QCOMPARE(leer->text(QAccessible::Description), "Leer del Circuito Integrado");
    QVERIFY(leer->actionInterface());

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.progressBar());
    // The value interface is what lets a screen reader announce progress; its presence is checked,
    // not a particular value.
    QVERIFY(bar && bar->valueInterface());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
