// The window as a desktop program: files handed to it (command line, drop,
// recent files), what it remembers between runs, the folders its dialogs
// start in, the verify after programming, and what it says in Spanish.

#include "appfixture.h"
#include "app/skinengine.h"
#include "app/windowsettings.h"
#include "common/simboard.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

#include <QAction>
#include <QLineEdit>
#include <QDate>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

// One run of the program: a window on a simulated board, with its settings
// in `settingsFile` as the program keeps them in the user's.
class Run {
public:
    // The order matters: the board has to be running before its linkPath is handed to the window,
    // and the settings go in before mostrar so that the window comes up with what the last run
    // stored. With no `chip` given, setChip receives an empty array. The callback given to
    // setSalir is empty, so it does nothing to the test process when the window calls it.
    explicit Run(const QString& settingsFile, const QByteArray& chip = {})
    {
        board.setChip(chip);
        board.start();
        window = std::make_unique<MainWindow>(board.linkPath(), dialogs, shell);
        window->setClassicOnly(true);
        window->setSalir([] {});
        window->useSettings(std::make_unique<WindowSettings>(settingsFile));
        window->mostrar();
    }
    // Goes by the object name, since the same menu holds other entries too, and takes the path
    // from the action's data: the visible text carries a number and a mnemonic such as "&2 ". The
    // paths come out in menu order, so tests can compare the list with newest first.
    QStringList recentMenu() const
    {
        QStringList paths;
        for (QAction* a : window->findChild<QMenu*>("menuarchivo")->actions())
            if (a->objectName().startsWith("opcionreciente_"))
                paths << a->data().toString();
        return paths;
    }
    QStringList lines() const { return logLines(*window); }

    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // dialogs, the shell and the board it was given. Moving it up would leave it holding
    // references to objects already destroyed.
    SimBoard board;
    RecordingDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<MainWindow> window;
};

// Returns the path whether or not the file could be opened, so a failure shows later, in the load.
// The QFile closes as the function returns, which puts the bytes on disk before the caller uses
// the path. A name may contain a subfolder, but that folder must exist already.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// The default of 64 bytes fills four rows of the editor, 16 bytes to a row. The fill differs from
// test to test, so a cell tells which file it came from.
QByteArray program(char fill, int size = 64)
{
    return fileOf(QByteArray(size, fill));
}

// Looks for a part of a line, because log lines may carry a time or more text around the words
// looked for. An empty list gives false.
bool logHas(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.begin(), lines.end(), [&text](const QString& l) { return l.contains(text); });
}

// The colour of an entry's text as the menu draws it: the pixel of its row
// that stands farthest from the row's background.
QColor drawnText(const QImage& menu, const QRect& row)
{
    // The background is sampled two pixels in from the left edge at half height, so this works as
    // long as nothing is drawn on that spot of the row.
    const QColor background = menu.pixelColor(row.left() + 2, row.center().y());
    QColor far = background;
    // Starting below zero lets the first pixel win with distance 0, so a row of one colour returns
    // its background.
    int best = -1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor c = menu.pixelColor(x, y);
            // Sum of the differences in red, green and blue, from 0 for equal colours to 765 for
            // black on white. Taking the farthest pixel skips the blended ones at the edges of the
            // letters, which lie between text and background.
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                          + std::abs(c.blue() - background.blue());
            if (d > best) {
                best = d;
                far = c;
            }
        }
    return far;
}

}  // namespace

// The tests play several runs of the program by creating one Run after another on the same
// settings file. The blocks inside a test matter: a Run has to be destroyed at the closing brace
// before the next one reads what it left.
class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void init();
    void fileLoadsAsAbrirLoadsIt();
    void missingFileIsRefusedInSpanish();
    void programDecidesWindowOrCommand_data();
    void programDecidesWindowOrCommand();
    void droppedFileLoads();
    void dropsThatAreNoFileAreIgnored();
    void recentFilesSurviveARestart();
    void vanishedRecentFileIsDropped();
    void skinSurvivesARestart();
    void eachDialogKeepsItsFolder();
    void verifyAfterProgramming_data();
    void verifyAfterProgramming();
    void verifyAfterEditado();
    void monthInSpanish();
    void sideFileWithoutOpener();
    void disabledEntriesLookDisabled_data();
    void disabledEntriesLookDisabled();

private:
    // One folder for all the tests, removed with the test object. Files stay in it from test to
    // test, and a later write of the same name replaces the earlier one.
    QTemporaryDir m_dir;
    QString m_settings;
};

// QtTest calls this before each test function and again before each of its data rows. The rows of
// one function share its name and so its settings file; without the removal, a skin or option
// chosen in one row would still be there in the next.
void TestDesktop::init()
{
    m_settings = m_dir.filePath(QStringLiteral("at28prog-%1.conf").arg(QTest::currentTestFunction()));
    QFile::remove(m_settings);
}

// Address 0x0120 is row 18, column 0 (18 * 16 = 288), so 41 lands there and the fourth byte, 44 or
// "D", in column 3. The 291 on the panel is 0x0123, the address of that last byte. An empty
// opensSeen shows that the path went in without an open dialog.
void TestDesktop::fileLoadsAsAbrirLoadsIt()
{
    Run run(m_settings);
    const QString path = write(m_dir, "desde escritorio.hex", hexRecord(0x0120, "\x41\x42\x43\x44") + kEndRecord);
    run.window->abrirArchivo(path);
    QCOMPARE(run.window->editor().fghex()->TextMatrix(18, 0), QByteArray("41"));
    QCOMPARE(run.window->editor().fgascii()->TextMatrix(18, 3), QByteArray("D"));
    QCOMPARE(run.window->panelText(1), path);
    QCOMPARE(run.window->panelText(2), "291 Bytes = 123 Hexa");
    QVERIFY(logHas(run.lines(), "... Archivo = desde escritorio.hex      Tamaño = 291 Bytes = 123 Hexa"));
    QVERIFY(flat(run.window->button("abrir")));
    QVERIFY(run.dialogs.opensSeen.isEmpty());
    // A file Abrir would refuse is refused with Abrir's box.
    run.window->abrirArchivo(write(m_dir, "texto.hex", "hola\r\n"));
    QCOMPARE(run.dialogs.messages.size(), 1);
    QCOMPARE(run.dialogs.messages[0].title, "Error al querer cargar el archivo");
    // The refused file leaves the panel with the path of the one loaded before.
    QCOMPARE(run.window->panelText(1), path);
}

// Covers two ways for a path to be unreadable, one that does not exist and one that is a folder.
// The system's English text must not get through, neither in the box nor in the log.
void TestDesktop::missingFileIsRefusedInSpanish()
{
    Run run(m_settings);
    const QString path = m_dir.filePath("no-esta.hex");
    run.window->abrirArchivo(path);
    QCOMPARE(run.dialogs.messages.size(), 1);
    const QString text = run.dialogs.messages[0].text;
    QVERIFY2(text.contains(path) && text.contains("No existe el archivo o la carpeta"), qPrintable(text));
    QVERIFY(!text.contains("No such file"));
    QVERIFY(logHas(run.lines(), "no se ha podido leer: No existe el archivo o la carpeta"));
    run.window->abrirArchivo(m_dir.path());
    QVERIFY2(run.dialogs.messages.last().text.contains("Es una carpeta"), qPrintable(run.dialogs.messages.last().text));
}

void TestDesktop::programDecidesWindowOrCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown word") << QStringList{"grabarr"} << 2 << "orden desconocida";
    // A name that is not on the disk cannot be told from a mistyped order, so it gets the same
    // answer as one. The name is resolved in the shared folder, where no test may create a file
    // called that.
    QTest::newRow("missing file") << QStringList{"no-esta.hex"} << 2 << "orden desconocida";
    // An existing file opens the window: here --comprobar ends it at once.
    QTest::newRow("existing file") << QStringList{"@file", "--comprobar"} << 0 << "skin: Media";
    QTest::newRow("options, then two files")
        << QStringList{"--comprobar", "@file", "@file"} << 2 << "solo se puede abrir un archivo";
}

void TestDesktop::programDecidesWindowOrCommand()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString file = write(m_dir, "prog.hex", program('\x11'));
    // The data function has no file yet, so its rows carry "@file" as a placeholder and the real
    // path goes in here.
    args.replaceInStrings("@file", file);
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    // The offscreen platform lets the program open its window without a display. HOME and
    // XDG_CONFIG_HOME point into the temporary folder so that the run neither reads nor changes
    // the settings of whoever runs the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", m_dir.path());
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    p.setProcessEnvironment(env);
    // AT28_BIN_DIR has to be set in the environment of the test; unset, the path becomes
    // "/at28prog". The port is /dev/null so that no serial device of the machine is opened.
    p.start(qEnvironmentVariable("AT28_BIN_DIR") + "/at28prog", args + QStringList{"--port", "/dev/null"});
    QVERIFY(p.waitForFinished(60000));
    // Both channels are joined since the rows don't say which one a message comes out on. The text
    // is checked before the exit code, so a failure prints what the program said.
    const QString output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(output.contains(said), qPrintable(output));
    QCOMPARE(p.exitCode(), exitCode);
}

// Sends the two events a real drop produces, the enter first, and both have to be accepted. The 32
// bytes fill rows 0 and 1, so row 1, column 15 is the last byte of the file, at 0x1F. A dropped
// file also enters the recent list.
void TestDesktop::droppedFileLoads()
{
    Run run(m_settings);
    const QString path = write(m_dir, "soltado.hex", program('\x5A', 32));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(run.window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(run.window.get(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(run.window->editor().fghex()->TextMatrix(1, 15), QByteArray("5A"));
    QCOMPARE(run.window->panelText(1), path);
    QCOMPARE(run.recentMenu(), QStringList{path});
}

// A path as plain text, two files at once and a web address are each refused. The drop is sent
// even after the enter was turned down, so that its own handler is tested too. Cell 0000 would
// read 01 or 02 had a file been loaded; it stays FF, and no box appears.
void TestDesktop::dropsThatAreNoFileAreIgnored()
{
    Run run(m_settings);
    const QString a = write(m_dir, "a.hex", program('\x01'));
    const QString b = write(m_dir, "b.hex", program('\x02'));
    QMimeData text, two, web;
    text.setText(a);
    two.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    web.setUrls({QUrl("https://example.com/a.hex")});
    for (QMimeData* data : {&text, &two, &web}) {
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(run.window.get(), &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(run.window.get(), &drop);
    }
    QCOMPARE(run.window->editor().fghex()->TextMatrix(0, 0), QByteArray("FF"));
    QVERIFY(run.dialogs.messages.isEmpty());
}

void TestDesktop::recentFilesSurviveARestart()
{
    QStringList loaded;
    {
        Run run(m_settings);
        QCOMPARE(run.recentMenu(), QStringList());
        // Two files more than the menu holds, so the two oldest have to fall off the end. Each new
        // one is prepended to `loaded`, which keeps that list in the menu's order, newest first.
        for (int i = 0; i < kRecentFiles + 2; ++i) {
            loaded.prepend(write(m_dir, QStringLiteral("p%1.hex").arg(i), program(char(i))));
            run.dialogs.openAnswers << loaded.first();
            run.window->abrir_Click();
        }
        // Opened again, a file moves to the top instead of standing twice.
        run.window->abrirArchivo(loaded[3]);
        loaded.move(3, 0);
        QCOMPARE(run.recentMenu(), loaded.mid(0, kRecentFiles));
    }
    Run again(m_settings);
    QCOMPARE(again.recentMenu(), loaded.mid(0, kRecentFiles));
    // Chosen from the menu, an entry loads its file.
    QAction* second = again.window->findChild<QAction*>("opcionreciente_2");
    QVERIFY(second->text().startsWith("&2 "));
    second->trigger();
    QCOMPARE(again.window->panelText(1), loaded[1]);
    QCOMPARE(again.recentMenu().first(), loaded[1]);
}

// After the first run the list is later, gone, kept. The second run finds `gone` missing at its
// start and drops it with a log line but no box. `later` disappears while the window is open, so
// that is noticed when entry 1 is chosen. The third run shows that the shortened list was stored.
void TestDesktop::vanishedRecentFileIsDropped()
{
    const QString kept = write(m_dir, "queda.hex", program('\x01'));
    const QString gone = write(m_dir, "se-va.hex", program('\x02'));
    const QString later = write(m_dir, "luego.hex", program('\x03'));
    {
        Run run(m_settings);
        for (const QString& f : {kept, gone, later})
            run.window->abrirArchivo(f);
    }
    QFile::remove(gone);
    {
        Run run(m_settings);
        QCOMPARE(run.recentMenu(), (QStringList{later, kept}));
        QVERIFY(logHas(run.lines(), "... Archivo reciente quitado de la lista, ya no existe: " + gone));
        // One that goes while the program runs leaves when it is chosen,
        // with Abrir's refusal.
        QFile::remove(later);
        run.window->findChild<QAction*>("opcionreciente_1")->trigger();
        QCOMPARE(run.recentMenu(), QStringList{kept});
        QVERIFY(logHas(run.lines(), "ya no existe: " + later));
        QCOMPARE(run.dialogs.messages.size(), 1);
        QVERIFY(run.dialogs.messages[0].text.contains("No existe el archivo"));
    }
    Run third(m_settings);
    QCOMPARE(third.recentMenu(), QStringList{kept});
}

// Two changes over three runs: the first shows that a choice is stored, the second that a new
// choice replaces the stored one. The line break in the text looked for makes the whole skin name
// count, not just its beginning.
void TestDesktop::skinSurvivesARestart()
{
    {
        Run run(m_settings);
        QCOMPARE(SkinEngine().skinName(), "Media skin");
        run.window->MNUCamb_Click(6);  // Paper
    }
    {
        Run run(m_settings);
        QString report;
        QVERIFY(run.window->checkInstallation(report));
        QVERIFY2(report.contains("skin: Paper\n"), qPrintable(report));
        run.window->MNUCamb_Click(1);  // Galaxy
    }
    Run run(m_settings);
    QString report;
    run.window->checkInstallation(report);
    QVERIFY2(report.contains("skin: Galaxy\n"), qPrintable(report));
}

// The program is opened from one folder and the reading saved in another, so a folder shared by
// both dialogs would show up at once. leer_Click comes before guardar_Click so that the chip's
// contents are what gets saved.
void TestDesktop::eachDialogKeepsItsFolder()
{
    QTemporaryDir programs, reads;
    const QString file = write(programs, "prog.hex", program('\x22'));
    {
        Run run(m_settings, QByteArray(8192, '\x22'));
        run.dialogs.openAnswers << file;
        run.window->abrir_Click();
        run.window->leer_Click();
        run.dialogs.saveAnswers << reads.filePath("chip.hex");
        run.window->guardar_Click();
        QVERIFY(QFile::exists(reads.filePath("chip.hex")));
        // The save suggested a name of its own; the open dialog starts on no
        // name, in the folder the program came from.
        run.window->abrir_Click();
        // One answer was queued and the dialog is opened twice, so the second time is there just
        // to record what it was offered: the folder of prog.hex, although the last dialog used was
        // the save in `reads`.
        QCOMPARE(run.dialogs.opensSeen.size(), 2);
        QCOMPARE(run.dialogs.opensSeen[1].fileName, QString());
        QCOMPARE(run.dialogs.opensSeen[1].folder, programs.path());
    }
    Run run(m_settings, QByteArray(8192, '\x22'));
    run.window->abrir_Click();
    QCOMPARE(run.dialogs.opensSeen[0].folder, programs.path());
    QCOMPARE(run.dialogs.opensSeen[0].fileName, QString());
    run.window->leer_Click();
    run.window->guardar_Click();
    QCOMPARE(run.dialogs.savesSeen.size(), 1);
    // The save dialog gets its folder as part of the suggested name, where the open dialog has a
    // separate `folder`; hence the path is taken apart here.
    QCOMPARE(QFileInfo(run.dialogs.savesSeen[0].fileName).absolutePath(), reads.path());
    QVERIFY(run.dialogs.savesSeen[0].fileName.contains("lectura-"));
}

void TestDesktop::verifyAfterProgramming_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("off, as always") << false;
    QTest::newRow("on") << true;
}

// The option is set in a first run and used in a second, so the test covers both its storing and
// its effect. A fresh settings file must start with it off.
void TestDesktop::verifyAfterProgramming()
{
    QFETCH(bool, on);
    {
        Run run(m_settings);
        QAction* option = run.window->findChild<QAction*>("opcionverificardespues");
        QVERIFY(option->isCheckable());
        QVERIFY(!option->isChecked());
        QVERIFY(run.window->findChild<QMenu*>("menuprogramador")->actions().contains(option));
        if (on)
            option->trigger();
    }
    Run run(m_settings);
    QCOMPARE(run.window->findChild<QAction*>("opcionverificardespues")->isChecked(), on);
    run.window->abrirArchivo(write(m_dir, "p.hex", program('\x3C', 48)));
    const int from = run.lines().size();
    run.window->grabar_Click();
    QStringList said;
    for (const QString& l : run.lines().mid(from))
        said << untimed(l);
    QVERIFY2(said.contains("... Grabacion Exitosa!!!"), qPrintable(said.join('\n')));
    // The list's own contains wants the whole line to match, which is why the time is stripped
    // first. The comparison with `on` works both ways: the verify has to appear when asked for and
    // stay away when not.
    QCOMPARE(said.contains("... Coneccion Exitosa!!!........Verificando"), on);
    QCOMPARE(logHas(said, "... Verificacion correcta: 48"), on);
    if (on)
        QVERIFY(said.indexOf("... Grabacion Exitosa!!!") < said.indexOf("... Coneccion Exitosa!!!........Verificando"));
    QVERIFY(flat(run.window->button("grabar")));
    QCOMPARE(run.board.chip().left(48), QByteArray(48, '\x3C'));
}

// Row 2, column 5 is address 0x25 (2 * 16 + 5). Programming from the editor sends whole rows from
// 0 to the last edited one, here three, so the verify reports 48 bytes for one typed byte.
void TestDesktop::verifyAfterEditado()
{
    Run run(m_settings);
    run.window->opcionverificardespues_Click(true);
    run.window->edit_Click();
    EditorGrids& e = run.window->editor();
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    const QRect cell = e.fghex()->cellRect(2, 5);
    // cellRect is in the grid's coordinates and mouseClick wants those of the viewport, so the
    // viewport's offset is subtracted.
    QTest::mouseClick(e.fghex()->viewport(), Qt::LeftButton, {}, cell.center() - e.fghex()->viewport()->pos());
    QTest::keyClicks(e.HEXcelda(), "A7");
    const int from = run.lines().size();
    run.window->editado_Click();
    QStringList said;
    for (const QString& l : run.lines().mid(from))
        said << untimed(l);
    QVERIFY2(logHas(said, "... Grabacion Exitosa!!!... "), qPrintable(said.join('\n')));
    QVERIFY2(logHas(said, "... Verificacion correcta: 48"), qPrintable(said.join('\n')));
    QCOMPARE(run.board.chip().at(0x25), '\xA7');
}

void TestDesktop::monthInSpanish()
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());  // "d MMM yyyy": "18 Dec 2026" elsewhere
    Run run(m_settings);
    // Put back before the first check, since a failed check returns from the function and would
    // leave the C locale set for the tests that follow. The date line is already in the log by
    // then.
    QLocale::setDefault(before);
    const QDate today = QDate::currentDate();
    const QString line = run.lines().value(1);
    const QString spanish = QLocale(QLocale::Spanish).monthName(today.month(), QLocale::ShortFormat);
    QVERIFY2(line.startsWith("Fecha : " + QString::number(today.day()) + " " + spanish + " "), qPrintable(line));
    // Left out in a month whose short name is the same in both languages, where the English name
    // would rightly be found.
    if (spanish != QLocale::c().monthName(today.month(), QLocale::ShortFormat))
        QVERIFY(!line.contains(QLocale::c().monthName(today.month(), QLocale::ShortFormat)));
}

void TestDesktop::sideFileWithoutOpener()
{
    QTemporaryDir folder;
    // write() does not create folders, so `circuito` has to be there first.
    QDir(folder.path()).mkdir("circuito");
    write(folder, "circuito/Eeprog.bmp", "BM");
    write(folder, "circuito/at28c64b.hex", kEndRecord);
    Run run(m_settings);
    run.window->setProgramFolder(folder.path());
    // The shell now reports that nothing opens the file. Each of the two entries must still have
    // asked it, then shown a box with the full path. With `opens` true again, the count of boxes
    // stays at two.
    run.shell.opens = false;
    run.window->opcionel_circuito_Click();
    run.window->opcionprograma_Click();
    QCOMPARE(run.shell.opened.size(), 2);
    QCOMPARE(run.dialogs.messages.size(), 2);
    QVERIFY(run.dialogs.messages[0].text.contains("Ningun programa de este escritorio abre el archivo"));
    QVERIFY(run.dialogs.messages[0].text.contains(folder.filePath("circuito/Eeprog.bmp")));
    QVERIFY(run.dialogs.messages[1].text.contains(folder.filePath("circuito/at28c64b.hex")));
    run.shell.opens = true;
    run.window->opcionel_circuito_Click();
    QCOMPARE(run.dialogs.messages.size(), 2);
}

void TestDesktop::disabledEntriesLookDisabled_data()
{
    QTest::addColumn<int>("skin");
    for (const SkinMenuEntry& s : kSkinMenu)
        QTest::newRow(s.caption) << s.index;
}

// Compares one disabled and one enabled entry of the same menu under each skin, so both are drawn
// on the same picture. The menu has to be popped up and exposed before it is grabbed, and the
// picture taken before it is hidden.
void TestDesktop::disabledEntriesLookDisabled()
{
    QFETCH(int, skin);
    Run run(m_settings);
    run.window->MNUCamb_Click(skin);
    QMenu* menu = run.window->findChild<QMenu*>("menuver");
    QAction* off = run.window->findChild<QAction*>("opcionplaca_arriba");
    QAction* on = run.window->findChild<QAction*>("opcionel_circuito");
    QVERIFY(!off->isEnabled() && on->isEnabled());
    menu->popup(run.window->mapToGlobal(QPoint(100, 30)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QImage picture = menu->grab().toImage();
    menu->hide();
    const QColor offText = drawnText(picture, menu->actionGeometry(off));
    const QColor onText = drawnText(picture, menu->actionGeometry(on));
    // The same sum as in drawnText, on a scale of 0 to 765. More than 60 is asked for, so a shade
    // that merely differs by rounding does not pass.
    const int distance = std::abs(offText.red() - onText.red()) + std::abs(offText.green() - onText.green())
                         + std::abs(offText.blue() - onText.blue());
    QVERIFY2(distance > 60, qPrintable(QStringLiteral("%1 against %2").arg(offText.name(), onText.name())));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
