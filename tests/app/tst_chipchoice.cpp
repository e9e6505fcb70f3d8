// The chip chosen in "&Dispositivo" > "&Seleccionar": the entries, what the
// window says of the chip, the editor's end, what a restart keeps and what
// every command is handed.

#include "appfixture.h"
#include "app/commandrunner.h"
#include "app/windowsettings.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "link/boardworker.h"
#include "link/chipcommands.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace at28;
using namespace at28test;

namespace {

// Drives a real MainWindow against a simulated board and checks what choosing a chip changes: menu
// ticks, title, log, dialogs, editor grids, settings file and the bytes left in the board's chip.
// A test builds a Run on a settings file in one shared temporary directory, chooses a chip by
// triggering its menu action, calls the window's click handlers and compares what the recording
// dialogs and the log hold. Answers to dialogs must be queued before the handler that asks for
// them. Tests where the board has to learn the chip turn classic-only mode off first, because Run
// starts with it on.
const QStringList kOffered = {"AT28C16", "AT28C64", "AT28C64B", "AT28C256", "SST39SF010A", "SST39SF020A", "SST39SF040"};

// A window with its settings in a file, as the program keeps the user's.
class Run {
public:
    // The order matters: the chip's contents are set before the board starts, the board runs
    // before its link path goes to the window, and the settings are in place before the window is
    // shown. simArgs go to the simulator, for example "--part" and the chip in the socket.
    explicit Run(const QString& settingsFile, QStringList simArgs = {}, const QByteArray& chip = {})
        : board(std::move(simArgs))
    {
        board.setChip(chip);
        board.start();
        window = std::make_unique<MainWindow>(board.linkPath(), dialogs, shell);
        window->setClassicOnly(true);
        window->setSalir([] {});
        window->useSettings(std::make_unique<WindowSettings>(settingsFile));
        window->mostrar();
    }
    QAction* entry(const QString& name) const { return window->findChild<QAction*>(name); }
    // The name must be one the menu offers: the entry is looked up as "opcionchip_" plus the chip
    // and used without a null check.
    void choose(const QString& chip) const { entry("opcionchip_" + chip)->trigger(); }
    // Returns every ticked entry, not just the first, so comparing with a one-name list also
    // proves that the previous choice lost its tick.
    QStringList checked() const
    {
        QStringList names;
        for (QAction* a : window->findChild<QMenu*>("menuseleccionar")->actions())
            if (a->isChecked())
                names << a->text();
        return names;
    }

    // Members are destroyed in reverse order, so the window goes first, while the board, dialogs
    // and shell it was given still exist.
    SimBoard board;
    RecordingDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class TestChipChoice : public QObject {
    Q_OBJECT
private slots:
    void submenuListsTheChips();
    void textsFollowTheChip_data();
    void textsFollowTheChip();
    void choiceSurvivesARestart();
    void unknownRememberedChipLeavesTheDefault();
    void everyCommandIsHandedTheChip();
    void noChoiceWhileACommandRuns();
    void editorEndsWithTheChip_data();
    void editorEndsWithTheChip();
    void searchWrapsAtTheChipsEnd_data();
    void searchWrapsAtTheChipsEnd();
    // Qt Test pairs a _data slot with its test by name, so the two need not stand together.
    void smallerChipAskedBeforeAProgram_data();
    void smallerReadLeavesNothingOfALargerOne_data();
    void smallerReadLeavesNothingOfALargerOne();
    void panelTwoFollowsTheChip();
    void smallerChipAskedBeforeAProgram();

private:
    // Lives as long as the test object, so a settings file outlasts the test that wrote it. Tests
    // therefore use file names of their own, or a chip remembered by one would be the starting
    // chip of another.
    QTemporaryDir m_dir;
    QString settingsFile() const { return m_dir.filePath("at28prog.conf"); }
};

void TestChipChoice::submenuListsTheChips()
{
    Run run(m_dir.filePath("submenu.conf"));
    QAction* seleccionar = run.entry("opcionseleccionar");
    QVERIFY(seleccionar && seleccionar->isEnabled() && seleccionar->menu());
    QStringList names;
    for (QAction* a : seleccionar->menu()->actions()) {
        // Holds for each action of the submenu, so a separator or a plain command added there
        // would fail the test.
        QVERIFY(a->isCheckable());
        names << a->text();
    }
    // The list comparison covers order as well as names: a new chip has to be put in kOffered at
    // its place in the menu.
    QCOMPARE(names, kOffered);
    // The settings file is new, so this is the default chip, ticked before anything is chosen.
    QCOMPARE(run.checked(), QStringList{"AT28C64B"});
    run.choose("AT28C16");
    QCOMPARE(run.checked(), QStringList{"AT28C16"});
    run.choose("AT28C256");
    QCOMPARE(run.checked(), QStringList{"AT28C256"});
}

void TestChipChoice::textsFollowTheChip_data()
{
    QTest::addColumn<QString>("chip");
    // Kept apart from the chip column because the title spells the default chip AT28c64b, while
    // the erase question uses the name as the menu has it.
    QTest::addColumn<QString>("titleName");
    QTest::addColumn<QString>("memory");
    QTest::addColumn<int>("bytes");
    // The range ends one below the size: 2048 bytes are 0800 in hexadecimal, so the last address
    // is 07FF.
    QTest::newRow("AT28C16") << "AT28C16" << "AT28C16"
                             << "Memoria: AT28C16, 2048 Bytes (0000-07FF), sin paginas, se escribe byte a byte" << 2048;
    QTest::newRow("AT28C64") << "AT28C64" << "AT28C64"
                             << "Memoria: AT28C64, 8192 Bytes (0000-1FFF), sin paginas, se escribe byte a byte" << 8192;
    // The default chip keeps the program's own texts.
    QTest::newRow("AT28C64B") << "AT28C64B" << "AT28c64b"
                              << "Memoria: AT28C64B, 8192 Bytes (0000-1FFF), paginas de 64 Bytes" << 8192;
    QTest::newRow("AT28C256") << "AT28C256" << "AT28C256"
                              << "Memoria: AT28C256, 32768 Bytes (0000-7FFF), paginas de 64 Bytes" << 32768;
}

void TestChipChoice::textsFollowTheChip()
{
    QFETCH(QString, chip);
    QFETCH(QString, titleName);
    QFETCH(QString, memory);
    QFETCH(int, bytes);
    Run run(m_dir.filePath(chip + ".conf"));
    run.window->showPortInTitle();  // a remembered port: the title keeps it
    run.choose(chip);
    // Cuts the title at the three spaces and bracket that open the port, since the link path
    // differs from run to run.
    QCOMPARE(run.window->windowTitle().section("   [", 0, 0),
             "Programador de Memorias EEPROM " + titleName + "       por       Tobrenik");
    QVERIFY(run.window->windowTitle().endsWith("[" + run.board.linkPath() + "]"));
    run.window->opcioinformacion_Click();
    QCOMPARE(run.dialogs.messages.size(), 1);
    // The information text is split at its line ends; the memory description is its third line.
    QCOMPARE(run.dialogs.messages[0].text.split("\r\n")[2], memory);
    run.window->borrar_Click();  // answered No
    QCOMPARE(run.dialogs.questions.size(), 1);
    QVERIFY2(run.dialogs.questions[0].text.startsWith("¿Borrar la memoria " + chip + " del programador en "),
             qPrintable(run.dialogs.questions[0].text));
    QVERIFY(run.dialogs.questions[0].text.contains(QStringLiteral("en sus %1 Bytes").arg(bytes)));
    run.window->leer_Click();
    // No row passes "--part" to the simulator, so the size shown has to follow the chip chosen in
    // the window.
    QCOMPARE(run.window->panelText(2), QStringLiteral("Chip leido: %1 Bytes").arg(bytes));
}

void TestChipChoice::choiceSurvivesARestart()
{
    const QString file = m_dir.filePath("restart.conf");
    {
        // The inner scope destroys the first window and board before the second Run opens the same
        // file, so the choice can only come back through the settings.
        Run first(file);
        first.choose("AT28C256");
        QVERIFY(logLines(*first.window).last().endsWith(
            "... Memoria elegida: AT28C256, 32768 Bytes (0000-7FFF)"));
    }
    Run second(file);
    QCOMPARE(second.checked(), QStringList{"AT28C256"});
    QCOMPARE(second.window->chip().name, std::string_view("AT28C256"));
    QCOMPARE(second.window->editor().chipSize(), 32768);
    QVERIFY(second.window->windowTitle().contains("AT28C256"));
    // The first log line must already name the chip, so the remembered choice has to be applied
    // before that line is written.
    QVERIFY(logLines(*second.window).first().contains("AT28C256"));
}

void TestChipChoice::unknownRememberedChipLeavesTheDefault()
{
    const QString file = m_dir.filePath("unknown.conf");
    {
        // Key and format must match what the window reads; otherwise nothing would be remembered
        // and the test would pass for the wrong reason. The scope ends before Run starts, so
        // QSettings has written the file by then.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("programador/chip", "AT28C512");
    }
    Run run(file);
    QCOMPARE(run.checked(), QStringList{"AT28C64B"});
    QCOMPARE(run.window->editor().chipSize(), 8192);
    QCOMPARE(run.window->windowTitle().section("   [", 0, 0), MainWindow::kWindowTitle);
}

// What the board's thread sees when the command runs, whichever chip the
// window had when it started.
void TestChipChoice::everyCommandIsHandedTheChip()
{
    Run run(m_dir.filePath("handed.conf"));
    // Filled on the board's thread and read here after the loop, which relies on run() returning
    // only when the command is over.
    QStringList seen;
    for (const QString& chip : {QString("AT28C256"), QString("AT28C16"), QString("AT28C64B")}) {
        run.choose(chip);
        run.window->commands().run("leer", [&seen](BoardSession& s) {
            // The name is a string_view, which need not end in a null, so its length is passed
            // along.
            seen << QString::fromLatin1(s.commands.chip().name.data(), int(s.commands.chip().name.size()));
        });
    }
    QCOMPARE(seen, (QStringList{"AT28C256", "AT28C16", "AT28C64B"}));
}

// The board's line belongs to the running command, and so does the chip.
void TestChipChoice::noChoiceWhileACommandRuns()
{
    Run run(m_dir.filePath("running.conf"));
    // Atomic because the window's thread sets it while the board's thread polls it.
    std::atomic<bool> tried{false};
    // Queued before the command starts, so it fires at the first events processed while run()
    // waits.
    QTimer::singleShot(0, run.window.get(), [&] {
        run.choose("AT28C256");
        tried = true;
    });
    QString seen;
    run.window->commands().run("leer", [&](BoardSession& s) {
        // Holds the command open until the choice has been tried, which guarantees that the
        // attempt falls inside it. If run() processed no events meanwhile, this loop would never
        // end.
        while (!tried)
            QThread::yieldCurrentThread();
        seen = QString::fromLatin1(s.commands.chip().name.data(), int(s.commands.chip().name.size()));
    });
    QVERIFY(tried);
    QCOMPARE(seen, "AT28C64B");
    QCOMPARE(run.checked(), QStringList{"AT28C64B"});
    QCOMPARE(run.window->chip().name, std::string_view("AT28C64B"));
    QCOMPARE(run.window->editor().chipSize(), 8192);
}

void TestChipChoice::editorEndsWithTheChip_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("lastRow");
    // Rows hold 16 bytes, so the last one is size / 16 - 1: 2048 / 16 = 128 rows, the last being
    // 7F.
    QTest::newRow("AT28C16") << "AT28C16" << 0x7F;
    QTest::newRow("AT28C64B") << "AT28C64B" << 0x1FF;
    QTest::newRow("AT28C256") << "AT28C256" << 0x7FF;
}

// The last row of the chip takes a typed byte and Ctrl+End reaches its last
// cell; the next row is dimmed and refuses the byte with the chip's range.
void TestChipChoice::editorEndsWithTheChip()
{
    QFETCH(QString, chip);
    QFETCH(int, lastRow);
    Run run(m_dir.filePath("editor" + chip + ".conf"));
    // The clicks below are aimed at cell positions on screen, so the window has to be exposed
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    run.choose(chip);
    EditorGrids& editor = run.window->editor();
    FlexGrid* hex = editor.fghex();
    // The address, hexadecimal and ASCII grids must dim from the same row, by their own count and
    // by the role their models report.
    for (FlexGrid* grid : {editor.fgdir(), hex, editor.fgascii()}) {
        QCOMPARE(grid->dimmedFrom(), lastRow + 1);
        QVERIFY(!grid->model()->index(lastRow, 0).data(FlexGrid::kOutsideRole).toBool());
        QVERIFY(grid->model()->index(lastRow + 1, 0).data(FlexGrid::kOutsideRole).toBool());
    }
    run.window->edit_Click();
    auto typeAt = [&](int row, int col, const QString& digits) {
        // Scrolls the target into view with up to two rows above it; qMax keeps the top row from
        // going negative.
        hex->setTopRow(qMax(0, row - 2));
        const QRect r = hex->cellRect(row, col);
        // cellRect is measured from the grid and mouseClick from the viewport, hence the
        // subtraction of the viewport's position.
        QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, r.center() - hex->viewport()->pos());
        QTest::keyClicks(editor.HEXcelda(), digits);
    };
    typeAt(lastRow, 0, "AB");
    QCOMPARE(hex->TextMatrix(lastRow, 0), QByteArray("AB"));
    QCOMPARE(editor.filamaxima(), lastRow);
    // Empty digits only move the editing cell to column 1, so Ctrl+End has a distance to cover.
    typeAt(lastRow, 1, "");
    QTest::keyClick(editor.HEXcelda(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(QPoint(hex->Col(), hex->Row()), QPoint(15, lastRow));
    // The log's size now is the index of the next line written, the refusal expected below.
    const int from = logLines(*run.window).size();
    typeAt(lastRow + 1, 2, "CD");
    QCOMPARE(hex->TextMatrix(lastRow + 1, 2), QByteArray("FF"));
    // For the AT28C16 the last address is 7F * 16 + 15 = 07FF, and the refused cell, row 80 column
    // 2, is 0802.
    const QString last = QString::fromStdString(hexPadded(lastRow * 16 + 15, 4));
    QCOMPARE(untimed(logLines(*run.window).at(from)),
             "... La direccion " + QString::fromStdString(hexPadded((lastRow + 1) * 16 + 2, 4))
                 + " esta fuera de la memoria (0000 a " + last + "): no se puede editar");
    // The refused byte must not raise the highest edited row either.
    QCOMPARE(editor.filamaxima(), lastRow);
}

void TestChipChoice::smallerChipAskedBeforeAProgram_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<bool>("fromEditor");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("seemsKb");  // 0: nothing asked
    // The size asked about is the socket's, not the chosen chip's: an 8 KB chip read as 32 KB
    // shows the same 8 KB four times.
    QTest::newRow("AT28C256 over an AT28C64B, No") << "AT28C256" << "AT28C64B" << false << false << false << 8;
    QTest::newRow("AT28C256 over an AT28C64B, Yes") << "AT28C256" << "AT28C64B" << false << false << true << 8;
    QTest::newRow("AT28C64 over an AT28C16, fast, Yes") << "AT28C64" << "AT28C16" << false << true << true << 2;
    QTest::newRow("from the editor, No") << "AT28C256" << "AT28C16" << true << false << false << 2;
    // Our board learns the chip only outside the classic protocol.
    QTest::newRow("the AT28C256 itself") << "AT28C256" << "AT28C256" << false << true << false << 0;
}

// A chip chosen larger than the one in the socket: "Grabar" (and "Grabar del
// editor") ask in a Yes/No box before a byte is written. No ends the command
// with its line and the chip as it was; Yes programs.
void TestChipChoice::smallerChipAskedBeforeAProgram()
{
    QFETCH(QString, chosen);
    QFETCH(QString, socket);
    QFETCH(bool, fromEditor);
    QFETCH(bool, fast);
    QFETCH(bool, answer);
    QFETCH(int, seemsKb);
    const int socketBytes = int(chip::find(socket.toStdString())->bytes);
    QByteArray before(socketBytes, '\0');
    // The a >> 8 term makes 256-byte pages differ; with a * 7 alone each page would equal the
    // first, and the chip would seem smaller than it is.
    for (int a = 0; a < socketBytes; ++a)
        before[a] = char((a * 7 + (a >> 8) * 13 + 1) & 0xFF);
    Run run(m_dir.filePath("smaller.conf"), {"--part", socket}, before);
    // Replaces the classic-only mode that Run switched on, before any command is sent.
    run.window->setClassicOnly(!fast);
    run.choose(chosen);
    QTemporaryDir files;
    const QString file = files.filePath("three.hex");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(hexRecord(0, QByteArray::fromHex("123456")) + kEndRecord);
    out.close();
    run.dialogs.openAnswers << file;
    run.window->abrir_Click();
    // Queued before the command, which asks while it runs. In the row where nothing is asked it
    // stays unused.
    run.dialogs.questionAnswers << answer;
    const int from = logLines(*run.window).size();
    fromEditor ? run.window->editado_Click() : run.window->grabar_Click();

    const QByteArray now = run.board.chip();
    if (seemsKb == 0) {
        QCOMPARE(run.dialogs.questions.size(), 0);
    } else {
        // One arg() call fills both %1 marks, so the size is the same in both places.
        const QString seems = QStringLiteral("La memoria parece de %1 KB: cada %1 KB leidos repiten los primeros.")
                                  .arg(seemsKb);
        QCOMPARE(run.dialogs.questions.size(), 1);
        QCOMPARE(run.dialogs.questions[0].title, kSmallerChipTitle);
        QCOMPARE(run.dialogs.questions[0].text, seems + QStringLiteral(" \u00BFGrabar de todos modos?"));
        if (!answer)
            QCOMPARE(untimed(logLines(*run.window).last()),
                     QStringLiteral("... Grabacion Cancelada!!! ") + seems + QStringLiteral(" No se ha grabado nada"));
    }
    QVERIFY(logLines(*run.window).size() > from);
    // Bytes reach the chip when nothing was asked or when the answer was Yes.
    const bool written = seemsKb == 0 || answer;
    QCOMPARE(now.left(3), written ? QByteArray::fromHex("123456") : before.left(3));
    // The editor writes its rows whole: past the file's bytes they hold FF.
    if (!fromEditor || !written)
        QCOMPARE(now.mid(3, 13), before.mid(3, 13));
    // The file's three bytes lie in row 0, so from 0010 on the chip must be unchanged whatever the
    // answer.
    QCOMPARE(now.mid(16), before.mid(16));
}

namespace {

// Gives neighbouring pages different bytes: address 0000 holds 01, 0100 holds 0E and 0800 holds
// 69. Bytes left from another address range therefore show up in a comparison.
QByteArray patternOf(int size)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char((a * 7 + (a >> 8) * 13 + 1) & 0xFF);
    return bytes;
}

// Queues the path, saves through the window and returns the raw bytes on disk. A file that cannot
// be opened gives an empty array, so the caller's comparison fails.
QByteArray savedAs(Run& run, const QString& path)
{
    run.dialogs.saveAnswers << path;
    run.window->guardar_Click();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

void TestChipChoice::smallerReadLeavesNothingOfALargerOne_data()
{
    QTest::addColumn<QString>("larger");
    QTest::addColumn<QString>("smaller");
    QTest::newRow("AT28C256, then AT28C16") << "AT28C256" << "AT28C16";
    QTest::newRow("AT28C256, then AT28C64B") << "AT28C256" << "AT28C64B";
    QTest::newRow("AT28C64, then AT28C16") << "AT28C64" << "AT28C16";
}

// A read of a larger chip and then of a smaller one: the read image, the
// grids, panel 2 and the saved file hold the smaller read only; every cell
// the larger read filled above its top is FF, as the grids show a cell never
// read, and the cells above that are as no read touched them.
void TestChipChoice::smallerReadLeavesNothingOfALargerOne()
{
    QFETCH(QString, larger);
    QFETCH(QString, smaller);
    const int largeBytes = int(chip::find(larger.toStdString())->bytes);
    const int smallBytes = int(chip::find(smaller.toStdString())->bytes);
    const QByteArray chipBytes = patternOf(largeBytes);
    // The larger chip stays in the socket for both reads; only the choice changes. The second read
    // should thus give the first smallBytes of the same contents.
    Run run(m_dir.filePath("reads.conf"), {"--part", larger}, chipBytes);
    run.window->setClassicOnly(false);  // our board learns the chip
    run.choose(larger);
    run.window->leer_Click();
    QCOMPARE(run.window->panelText(2), QStringLiteral("Chip leido: %1 Bytes").arg(largeBytes));
    run.choose(smaller);
    run.window->leer_Click();

    QCOMPARE(run.window->panelText(2), QStringLiteral("Chip leido: %1 Bytes").arg(smallBytes));
    const ReadImage& read = run.window->readImage();
    // A fresh image supplies the value of cells no read has touched, so the test does not assume
    // what that value is.
    const auto neverRead = std::make_unique<ReadImage>();
    for (int a = 0; a < int(read.vectorleido.size()); ++a) {
        // With the AT28C256 and then the AT28C16, 0000 to 07FF hold the chip's bytes, 0800 to 7FFF
        // hold FF, and anything from 8000 on is as in a fresh image.
        const int wanted = a < smallBytes   ? std::uint8_t(chipBytes.at(a))
                           : a < largeBytes ? 0xFF
                                            : neverRead->vectorleido[std::size_t(a)];
        QVERIFY2(read.vectorleido[std::size_t(a)] == wanted, qPrintable(QString::number(a, 16)));
    }
    FlexGrid* hex = run.window->editor().fghex();
    // Samples the first column of each row the larger read filled; the check after the loop adds
    // the very last cell.
    for (int a = 0; a < largeBytes; a += 16) {
        const QByteArray wanted =
            a < smallBytes ? QByteArray(chipBytes.mid(a, 1).toHex().toUpper()) : QByteArrayLiteral("FF");
        QVERIFY2(hex->TextMatrix(a / 16, 0) == wanted, qPrintable(QString::number(a, 16)));
    }
    QCOMPARE(hex->TextMatrix(largeBytes / 16 - 1, 15), QByteArray("FF"));
    QTemporaryDir out;
    QCOMPARE(savedAs(run, out.filePath("read.bin")), chipBytes.left(smallBytes));
}

// Panel 2 gives the read's size for the chip it was read from only: another
// chip chosen shows "Tamaño", the read's own again its size, and the save
// still holds that read. A file's size stays whatever the chip.
void TestChipChoice::panelTwoFollowsTheChip()
{
    const QByteArray chipBytes = patternOf(2048);
    Run run(m_dir.filePath("panel.conf"), {"--part", "AT28C16"}, chipBytes);
    run.window->setClassicOnly(false);
    run.choose("AT28C16");
    run.window->leer_Click();
    QCOMPARE(run.window->panelText(2), QStringLiteral("Chip leido: 2048 Bytes"));
    run.choose("AT28C256");
    QCOMPARE(run.window->panelText(2), QStringLiteral("Tamaño"));
    QTemporaryDir out;
    // Saved while the AT28C256 is chosen, yet the file must be the 2048 bytes read, neither padded
    // nor cut to the chosen chip.
    QCOMPARE(savedAs(run, out.filePath("read.bin")), chipBytes);
    run.choose("AT28C16");
    QCOMPARE(run.window->panelText(2), QStringLiteral("Chip leido: 2048 Bytes"));

    const QString file = out.filePath("three.hex");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(hexRecord(0, QByteArray::fromHex("123456")) + kEndRecord);
    f.close();
    run.dialogs.openAnswers << file;
    run.window->abrir_Click();
    const QString fileSize = run.window->panelText(2);
    QCOMPARE(fileSize, QStringLiteral("2 Bytes = 2 Hexa"));
    run.choose("AT28C64B");
    QCOMPARE(run.window->panelText(2), fileSize);
}

void TestChipChoice::searchWrapsAtTheChipsEnd_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("wrapped");
    // FF FF from 07FF: the AT28C16 ends at 07FF, so the search starts again at 0000.
    QTest::newRow("AT28C16") << "AT28C16" << 0 << true;
    // Here 0800 is still inside the chip, so the two bytes at 07FF and 0800 match without
    // wrapping.
    QTest::newRow("AT28C64B") << "AT28C64B" << 0x7FF << false;
    QTest::newRow("AT28C256") << "AT28C256" << 0x7FF << false;
}

void TestChipChoice::searchWrapsAtTheChipsEnd()
{
    QFETCH(QString, chip);
    QFETCH(int, found);
    QFETCH(bool, wrapped);
    Run run(m_dir.filePath("find" + chip + ".conf"));
    run.choose(chip);
    // Starts as the opposite of what is expected, so the test fails if find() leaves the flag
    // unwritten.
    bool wrappedNow = !wrapped;
    // No file is loaded and nothing is read, so the search relies on untouched editor cells
    // counting as FF.
    QCOMPARE(run.window->editor().find(QByteArray(2, char(0xFF)), 0x7FF, &wrappedNow), found);
    QCOMPARE(wrappedNow, wrapped);
}

// The moc output is included after this because the Q_OBJECT class is declared in a source file,
// not a header.
QTEST_MAIN(TestChipChoice)
#include "tst_chipchoice.moc"
