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

const QStringList kOffered = {"AT28C16", "AT28C64", "AT28C64B", "AT28C256"};

// A window with its settings in a file, as the program keeps the user's.
class Run {
public:
    explicit Run(const QString& settingsFile)
    {
        board.start();
        window = std::make_unique<MainWindow>(board.linkPath(), dialogs, shell);
        window->setClassicOnly(true);
        window->setSalir([] {});
        window->useSettings(std::make_unique<WindowSettings>(settingsFile));
        window->mostrar();
    }
    QAction* entry(const QString& name) const { return window->findChild<QAction*>(name); }
    void choose(const QString& chip) const { entry("opcionchip_" + chip)->trigger(); }
    QStringList checked() const
    {
        QStringList names;
        for (QAction* a : window->findChild<QMenu*>("menuseleccionar")->actions())
            if (a->isChecked())
                names << a->text();
        return names;
    }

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

private:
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
        QVERIFY(a->isCheckable());
        names << a->text();
    }
    QCOMPARE(names, kOffered);
    QCOMPARE(run.checked(), QStringList{"AT28C64B"});
    run.choose("AT28C16");
    QCOMPARE(run.checked(), QStringList{"AT28C16"});
    run.choose("AT28C256");
    QCOMPARE(run.checked(), QStringList{"AT28C256"});
}

void TestChipChoice::textsFollowTheChip_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("titleName");
    QTest::addColumn<QString>("memory");
    QTest::addColumn<int>("bytes");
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
    QCOMPARE(run.window->windowTitle().section("   [", 0, 0),
             "Programador de Memorias EEPROM " + titleName + "       por       Tobrenik");
    QVERIFY(run.window->windowTitle().endsWith("[" + run.board.linkPath() + "]"));
    run.window->opcioinformacion_Click();
    QCOMPARE(run.dialogs.messages.size(), 1);
    QCOMPARE(run.dialogs.messages[0].text.split("\r\n")[2], memory);
    run.window->borrar_Click();  // answered No
    QCOMPARE(run.dialogs.questions.size(), 1);
    QVERIFY2(run.dialogs.questions[0].text.startsWith("¿Borrar la memoria " + chip + " del programador en "),
             qPrintable(run.dialogs.questions[0].text));
    QVERIFY(run.dialogs.questions[0].text.contains(QStringLiteral("en sus %1 Bytes").arg(bytes)));
    run.window->leer_Click();
    QCOMPARE(run.window->panelText(2), QStringLiteral("Chip leido: %1 Bytes").arg(bytes));
}

void TestChipChoice::choiceSurvivesARestart()
{
    const QString file = m_dir.filePath("restart.conf");
    {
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
    QVERIFY(logLines(*second.window).first().contains("AT28C256"));
}

void TestChipChoice::unknownRememberedChipLeavesTheDefault()
{
    const QString file = m_dir.filePath("unknown.conf");
    {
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
    QStringList seen;
    for (const QString& chip : {QString("AT28C256"), QString("AT28C16"), QString("AT28C64B")}) {
        run.choose(chip);
        run.window->commands().run("leer", [&seen](BoardSession& s) {
            seen << QString::fromLatin1(s.commands.chip().name.data(), int(s.commands.chip().name.size()));
        });
    }
    QCOMPARE(seen, (QStringList{"AT28C256", "AT28C16", "AT28C64B"}));
}

// The board's line belongs to the running command, and so does the chip.
void TestChipChoice::noChoiceWhileACommandRuns()
{
    Run run(m_dir.filePath("running.conf"));
    std::atomic<bool> tried{false};
    QTimer::singleShot(0, run.window.get(), [&] {
        run.choose("AT28C256");
        tried = true;
    });
    QString seen;
    run.window->commands().run("leer", [&](BoardSession& s) {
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
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    run.choose(chip);
    EditorGrids& editor = run.window->editor();
    FlexGrid* hex = editor.fghex();
    for (FlexGrid* grid : {editor.fgdir(), hex, editor.fgascii()}) {
        QCOMPARE(grid->dimmedFrom(), lastRow + 1);
        QVERIFY(!grid->model()->index(lastRow, 0).data(FlexGrid::kOutsideRole).toBool());
        QVERIFY(grid->model()->index(lastRow + 1, 0).data(FlexGrid::kOutsideRole).toBool());
    }
    run.window->edit_Click();
    auto typeAt = [&](int row, int col, const QString& digits) {
        hex->setTopRow(qMax(0, row - 2));
        const QRect r = hex->cellRect(row, col);
        QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, r.center() - hex->viewport()->pos());
        QTest::keyClicks(editor.HEXcelda(), digits);
    };
    typeAt(lastRow, 0, "AB");
    QCOMPARE(hex->TextMatrix(lastRow, 0), QByteArray("AB"));
    QCOMPARE(editor.filamaxima(), lastRow);
    typeAt(lastRow, 1, "");
    QTest::keyClick(editor.HEXcelda(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(QPoint(hex->Col(), hex->Row()), QPoint(15, lastRow));
    const int from = logLines(*run.window).size();
    typeAt(lastRow + 1, 2, "CD");
    QCOMPARE(hex->TextMatrix(lastRow + 1, 2), QByteArray("FF"));
    const QString last = QString::fromStdString(hexPadded(lastRow * 16 + 15, 4));
    QCOMPARE(untimed(logLines(*run.window).at(from)),
             "... La direccion " + QString::fromStdString(hexPadded((lastRow + 1) * 16 + 2, 4))
                 + " esta fuera de la memoria (0000 a " + last + "): no se puede editar");
    QCOMPARE(editor.filamaxima(), lastRow);
}

void TestChipChoice::searchWrapsAtTheChipsEnd_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("wrapped");
    // FF FF from 07FF: the AT28C16 ends at 07FF, so the search starts again at 0000.
    QTest::newRow("AT28C16") << "AT28C16" << 0 << true;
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
    bool wrappedNow = !wrapped;
    QCOMPARE(run.window->editor().find(QByteArray(2, char(0xFF)), 0x7FF, &wrappedNow), found);
    QCOMPARE(wrappedNow, wrapped);
}

QTEST_MAIN(TestChipChoice)
#include "tst_chipchoice.moc"
