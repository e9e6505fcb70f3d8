// The skin menu, the About window and the two shell-opened files, through
// the real window with the skin files beside the program.

#include "appfixture.h"
#include "app/frmabout.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

// Takes the wanted colour straight from each skin file, so it does not depend on the window under
// test, and then looks for it in the real controls through checkColours(). The tests also follow
// edit mode, which a skin change must switch off, and use it as a probe for whether a skin was
// applied. The last ones cover the life of the About window and the paths handed to the shell.
// Each test run starts from a fresh WindowFixture, so no skin carries over from one row to the
// next.
const char* const kButtons[] = {"abrir", "guardar", "leer", "borrar", "grabar", "verificar", "edit", "editado"};

// The colour a skin file gives the program's own controls.
QColor fileColor(const QString& file)
{
    QFile f(QCoreApplication::applicationDirPath() + "/skins/" + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // MultilineOption lets ^ and $ match at every line, so the key must start its line. "color =
    // #C0D0E0" yields "#C0D0E0", while "backcolor = #C0D0E0" is passed over. The first matching
    // line wins, and no match gives an invalid QColor, which the caller tests with isValid().
    const QRegularExpression line(QStringLiteral("^color\\s*=\\s*(#[0-9A-Fa-f]{6})\\s*$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

// A failed QCOMPARE returns from this helper only: the test is marked as failed, but its caller
// goes on with the next line.
void checkColours(MainWindow& w, const QColor& c)
{
    for (const char* name : kButtons)
        QCOMPARE(w.button(name)->backColor(), c);
    QCOMPARE(w.findChild<QPlainTextEdit*>("txtinforme")->palette().color(QPalette::Base), c);
    for (FlexGrid* grid : {w.editor().fgdir(), w.editor().fghex(), w.editor().fgascii()}) {
        QCOMPARE(grid->BackColor(), c);
        // The grid lines stay black under every skin; only the background follows the file.
        QCOMPARE(grid->GridColor(), QColor(Qt::black));
    }
}

}  // namespace

class TestSkinMenu : public QObject {
    Q_OBJECT
private slots:
    void eachEntryLoadsItsFile_data();
    void eachEntryLoadsItsFile();
    void theSkinInForceAgain();
    void aboutWindow();
    void shellOpenedFiles_data();
    void shellOpenedFiles();
};

void TestSkinMenu::eachEntryLoadsItsFile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("file");
    // The position in both arrays is the menu index, so the order matters: entry 6 is Paper.skn,
    // captioned "Paper", behind the action MNUCamb_6. A new entry needs a place in both arrays and
    // a higher loop limit.
    const char* files[] = {"B-Studio.skn", "galaxy.skn",    "green.skn",  "Mac.skn",     "Media.skn",  "metallic.skn",
                           "Paper.skn",    "TopSecret.skn", "Web-II.skn", "winaqua.skn", "Zhelezo.skn"};
    const char* captions[] = {"B-Studio", "Galaxy", "Green",  "Mac",     "Media",  "Metallic",
                              "Paper",    "TopSecret", "Web-II", "winaqua", "Zhelezo"};
    for (int i = 0; i < 11; ++i)
        QTest::newRow(captions[i]) << i << captions[i] << files[i];
}

void TestSkinMenu::eachEntryLoadsItsFile()
{
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, file);
    const QColor wanted = fileColor(file);
    QVERIFY2(wanted.isValid(), qPrintable(file));
    WindowFixture f;
    MainWindow& w = *f.window;
    // Editing goes on first, so the checks after the skin change have something to see switched
    // off.
    w.edit_Click();
    QAction* entry = w.findChild<QAction*>(QStringLiteral("MNUCamb_%1").arg(index));
    QVERIFY(entry);
    QCOMPARE(entry->text(), caption);
    entry->trigger();
    checkColours(w, wanted);
    QVERIFY(flat(w.button("edit")));  // editing went off with the skin change
    for (const char* name : {"abrir", "leer", "editado"})
        QVERIFY(flat(w.button(name)));
    QVERIFY(!w.editor().edicionhabilitada());
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestSkinMenu::theSkinInForceAgain()
{
    WindowFixture f;
    MainWindow& w = *f.window;
    w.MNUCamb_Click(6);
    const QColor paper = w.button("abrir")->backColor();
    w.edit_Click();
    w.editor().fghex()->setRow(2);
    w.editor().fghex()->setCol(3);
    QTest::keyClick(w.editor().HEXcelda(), Qt::Key_4);  // a digit left pending would complete a pair later
    QCOMPARE(w.editor().cuentadigitos(), 1);
    w.MNUCamb_Click(6);
    checkColours(w, paper);
    QVERIFY(!w.editor().edicionhabilitada());
    QCOMPARE(w.editor().cuentadigitos(), 0);
    // An index outside the menu loads nothing but still applies and recolours.
    w.MNUCamb_Click(11);
    checkColours(w, paper);
}

void TestSkinMenu::aboutWindow()
{
    WindowFixture f;
    MainWindow& w = *f.window;
    w.edit_Click();
    w.opcionacercade_Click();
    FrmAbout* about = w.about();
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), "Acerca del Programador de Tobrenik");
    QVERIFY(!w.editor().edicionhabilitada());  // opening it applied the skin

    // Editing is switched on again as a probe. Applying a skin would turn it off, so finding it
    // still on after the second click shows that none was applied.
    w.edit_Click();
    w.opcionacercade_Click();
    QCOMPARE(w.about(), about);  // one window, and no skin applied again
    QCOMPARE(QApplication::topLevelWidgets().count(about), 1);
    QVERIFY(w.editor().edicionhabilitada());

    const QString sheet = about->styleSheet();
    w.MNUCamb_Click(1);
    QCOMPARE(about->styleSheet(), sheet);  // a skin chosen now does not reach it

    QTest::keyClick(about, Qt::Key_Escape);
    // Retries while events are processed, since the window may go away only after the key handler
    // has returned. The entry is then used again, so Return is tried on a newly opened window.
    QTRY_VERIFY(!w.about());
    w.opcionacercade_Click();
    QVERIFY(w.about());
    QTest::keyClick(w.about(), Qt::Key_Return);
    QTRY_VERIFY(!w.about());
}

void TestSkinMenu::shellOpenedFiles_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("El_circuito") << "opcionel_circuito" << "/circuito/Eeprog.bmp";
    QTest::newRow("Programa") << "opcionprograma" << "/circuito/at28c64b.hex";
}

void TestSkinMenu::shellOpenedFiles()
{
    QFETCH(QString, entry);
    QFETCH(QString, path);
    WindowFixture f;
    MainWindow& w = *f.window;
    const QString log = w.informe();
    const QString status = w.panelText(1);
    w.findChild<QAction*>(entry)->trigger();
    // Comparing the whole list also proves that the shell was called once and no more.
    QCOMPARE(f.shell.opened, QStringList{QCoreApplication::applicationDirPath() + path});
    QCOMPARE(w.informe(), log);
    QCOMPARE(w.panelText(1), status);
    QVERIFY(f.dialogs.messages.isEmpty());
}

QTEST_MAIN(TestSkinMenu)
#include "tst_skinmenu.moc"
