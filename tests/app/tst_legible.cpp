// What the window shows has to be read whole: the status panels in every
// skin, the splash's texts, the log's time of day in any locale, Qt's own
// buttons in Spanish. And the window follows the user: Tab leaves the log,
// "EDITAR" looks pressed while editing is on, a failed port says why, a
// missing side file is named, the window grows.

#include "appfixture.h"
#include "app/frmsplash.h"
#include "app/qtspanish.h"
#include "app/skinengine.h"
#include "app/windowhost.h"
#include "editor/codepage.h"
#include "editor/twips.h"
#include "link/line.h"
#include "link/seriallink.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTranslator>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

// Finds the label by its object name, Panel1 to Panel5. Any other number gives null, so callers
// stay within that range.
QLabel* panel(const MainWindow& w, int n)
{
    return w.findChild<QLabel*>(QStringLiteral("Panel%1").arg(n));
}

// The panel lies inside the status bar and ends before the next one begins.
bool placedWhole(const MainWindow& w, int n)
{
    const QStatusBar* bar = w.statusBar();
    // The panel's rectangle in the bar's coordinates. QRect's right() and bottom() are the last
    // pixel inside, hence the comparison with >=: in a bar 600 wide, a panel may end at pixel 599
    // but not at 600.
    const QRect r(panel(w, n)->mapTo(bar, QPoint(0, 0)), panel(w, n)->size());
    if (r.left() < 0 || r.right() >= bar->width() || r.top() < 0 || r.bottom() >= bar->height())
        return false;
    // Panel 5 is the last, and the test for it comes first so that a sixth panel is not looked up.
    return n == 5 || r.right() < panel(w, n + 1)->mapTo(bar, QPoint(0, 0)).x();
}

// The widest glyph panel 5 can be asked to show after "Ascii= ".
QString widestGlyph(const QFontMetrics& metrics)
{
    QString widest;
    for (int b = 0; b < 256; ++b) {
        // A one-byte array for each code, so that byte 0 is also passed on as a character and not
        // as an empty text.
        const QString glyph = cp437Text(QByteArray(1, char(b)));
        if (widest.isEmpty() || metrics.horizontalAdvance(glyph) > metrics.horizontalAdvance(widest))
            widest = glyph;
    }
    return widest;
}

// A line whose device the system will not let this user open: the tests run
// with rights a real refusal needs a second user for.
class RefusedLine : public Line {
public:
    // Fails each time and writes through reason without testing it, so a caller has to pass a
    // valid pointer. The remaining methods answer as a closed line does; the device name and this
    // reason come back in the box that failureBoxSaysWhy expects.
    bool open(QString* reason) override
    {
        *reason = QStringLiteral("Permiso denegado");
        return false;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    void write(const QByteArray&) override {}
    QByteArray poll(int) override { return {}; }
    bool broken() const override { return false; }
    QString deviceName() const override { return QStringLiteral("/dev/ttyS0"); }
};

// An afternoon hour with one-digit minutes and seconds: 12-hour and 24-hour formats differ, and mm
// and ss give 05 and 09, which cannot be taken for each other.
const QTime kSomeTime(13, 5, 9);

}  // namespace

// The tests of panels across skins share one window, which keeps the skin and scroll position of
// the row before, so each of them sets what it needs first. The other tests that need a window
// build their own, because they change its size, its log, its editing state or its port.
class TestLegible : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelsHoldTheirTexts_data();
    void panelsHoldTheirTexts();
    void clickedByteShownWhole_data();
    void clickedByteShownWhole();
    void longPathKeepsPanels();
    void splashTextsWhole_data();
    void splashTextsWhole();
    void timeWithoutZone_data();
    void timeWithoutZone();
    void logTimeUnderSpanishSystem();
    void qtButtonsInSpanish_data();
    void qtButtonsInSpanish();
    void tabLeavesTheLog();
    void editarFollowsEditing_data();
    void editarFollowsEditing();
    void failureBoxSaysWhy_data();
    void failureBoxSaysWhy();
    void missingSideFile_data();
    void missingSideFile();
    void windowGrows();

private:
    std::unique_ptr<WindowFixture> m_shared;  // one window for the skin tables
};

// Qt Test runs this before the first test and cleanupTestCase after the last. The panel table has
// fifteen rows for each skin, and one window serves them all.
void TestLegible::initTestCase()
{
    m_shared = std::make_unique<WindowFixture>();
}

void TestLegible::cleanupTestCase()
{
    m_shared.reset();
}

void TestLegible::panelsHoldTheirTexts_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<int>("panelNumber");
    QTest::addColumn<QString>("text");
    // Long texts for panel 1. The spaced-out ones are wide for their letters, so a skin with a
    // wider font would cut them first.
    const QStringList panel1 = {
        "Programador de memorias EEPROM AT28c64b por Tobrenik",
        "V E R I F I C A C I O N    E X I T O S A ...!!!",
        "E R R O R  en la  V E R I F I C A C I O N ...",
        "E R R O R  en la  C O N E C C I O N ...",
        "G R A V A C I O N    E X I T O S A ...!!!",
        "M E M O R I A    N O    V A C I A ...",
        "El dato transmitido FF no se ha recibido correctamente",
        "error.. Direccion = 1FFF  Buffer = FF   Leido = 00",
        "8192  Bytes leidos = 2000H",
    };
    for (const SkinMenuEntry& skin : kSkinMenu) {
        // addRow formats like printf, so the QString has to be turned into a plain character
        // pointer; skin.caption is passed as it is.
        const auto row = [&](int n, const QString& text) {
            QTest::addRow("%s: panel %d \"%s\"", skin.caption, n, qPrintable(text)) << skin.index << n << text;
        };
        for (const QString& text : panel1)
            row(1, text);
        row(2, "8191 Bytes = 1FFF Hexa");
        row(2, "8192 Bytes = 2000 Hexa");
        row(3, "Dir= 1FFF");
        row(3, "Dir= FFFF");
        row(4, "Hex= FF");
        row(5, "Ascii= ");  // followed by the widest glyph of the code page
    }
}

void TestLegible::panelsHoldTheirTexts()
{
    QFETCH(int, skin);
    QFETCH(int, panelNumber);
    QFETCH(QString, text);
    MainWindow& w = *m_shared->window;
    // The skin is set before the font is measured, as the metrics taken below have to be those of
    // the skin under test.
    w.MNUCamb_Click(skin);
    QLabel* p = panel(w, panelNumber);
    QVERIFY(p);
    const QFontMetrics metrics = p->fontMetrics();
    // The widest glyph depends on the font, so it is looked up here with the panel's own metrics
    // and not fixed in the table.
    if (panelNumber == 5)
        text += widestGlyph(metrics);
    const int room = p->contentsRect().width();
    QVERIFY2(metrics.horizontalAdvance(text) <= room,
             qPrintable(QStringLiteral("%1 px of text in %2 px").arg(metrics.horizontalAdvance(text)).arg(room)));
    // Two pixels of tolerance in height, none in width: the font's full line height may exceed the
    // room slightly.
    QVERIFY(metrics.height() <= p->contentsRect().height() + 2);
    // The panel keeps its design width and its place: nothing of it lies
    // under the next panel or beyond the bar.
    static const int widths[] = {4500, 2000, 800, 700, 700};
    // The design widths are in twips and listed from panel 1, hence the index one lower than the
    // panel's number.
    QCOMPARE(p->width(), twips(widths[panelNumber - 1]));
    QVERIFY(placedWhole(w, panelNumber));
}

// The click goes to column 15, so the address is row * 16 + 15: 511 gives 8191 or 1FFF, and 4095
// gives 65535 or FFFF, the widest address text.
void TestLegible::clickedByteShownWhole_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("address");
    QTest::newRow("last byte of the chip") << 511 << "Dir= 1FFF";
    QTest::newRow("last byte of the editor") << 4095 << "Dir= FFFF";
}

// The address the user clicked, as the window writes it after a real click.
void TestLegible::clickedByteShownWhole()
{
    QFETCH(int, row);
    QFETCH(QString, address);
    MainWindow& w = *m_shared->window;
    for (const SkinMenuEntry& skin : kSkinMenu) {
        w.MNUCamb_Click(skin.index);
        FlexGrid* grid = w.editor().fgascii();
        // Scrolls the row into view, leaving it a little below the top, since a click needs a cell
        // that is on screen.
        grid->setTopRow(row - 2);
        const QRect r = grid->cellRect(row, 15);
        // cellRect is relative to the grid while mouseClick takes a point in the viewport, so the
        // viewport's offset is subtracted. Without it the click would land beside the intended
        // point.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center() - grid->viewport()->pos());
        QCOMPARE(w.panelText(3), address);
        // A click on a byte concerns these three panels, so each is measured with the text it then
        // holds.
        for (int n : {3, 4, 5}) {
            QLabel* p = panel(w, n);
            QVERIFY2(p->fontMetrics().horizontalAdvance(p->text()) <= p->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: %2").arg(skin.caption, p->text())));
        }
    }
}

// A path longer than panel 1 is shown shortened in its middle by the panel:
// the program still sees it whole and the panels after it keep their places.
void TestLegible::longPathKeepsPanels()
{
    WindowFixture f;
    const QString folder = f.dir.filePath(QString(40, 'c') + "/" + QString(40, 'd'));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + "/programa.hex");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileOf(QByteArray(16, 'A')));
    file.close();
    MainWindow& w = *f.window;
    // Taken before the load, to be compared with the place of panel 2 once the long path is shown.
    const QRect second = panel(w, 2)->geometry();
    f.load(file.fileName());
    QCOMPARE(w.panelText(1), file.fileName());
    // Makes sure that the path really is too wide for the panel; if it fitted, the checks below
    // would prove nothing.
    QVERIFY(panel(w, 1)->fontMetrics().horizontalAdvance(file.fileName()) > panel(w, 1)->contentsRect().width());
    QCOMPARE(panel(w, 1)->width(), twips(4500));
    QCOMPARE(panel(w, 2)->geometry(), second);
    for (int n = 1; n <= 5; ++n)
        QVERIFY(placedWhole(w, n));
}

void TestLegible::splashTextsWhole_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1") << "Label1" << "Programador de Memoria EEPROM AT28C64B ";
    QTest::newRow("Label2") << "Label2" << "Cargando Espere..........";
}

void TestLegible::splashTextsWhole()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    FrmSplash splash([] {});
    // Stopped before the splash is shown, so that the timer cannot fire while the labels are being
    // measured.
    splash.timer()->stop();
    splash.show();
    QLabel* l = splash.findChild<QLabel*>(label);
    QVERIFY(l);
    QCOMPARE(l->text(), text);
    QVERIFY2(l->fontMetrics().horizontalAdvance(text) <= l->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px of text in %2 px")
                            .arg(l->fontMetrics().horizontalAdvance(text))
                            .arg(l->contentsRect().width())));
    QVERIFY(l->fontMetrics().height() <= l->contentsRect().height());
    // The label's geometry and the splash's rect share the same coordinates, so this catches a
    // label reaching past the edge even when its text fits.
    QVERIFY(splash.rect().contains(l->geometry()));
    QCOMPARE(splash.size(), twipRect(0, 0, 5775, 915).size());
}

void TestLegible::timeWithoutZone_data()
{
    QTest::addColumn<QString>("locale");
    for (const char* name : {"es_ES", "es_MX", "en_US", "de_DE", "fa_IR"})
        QTest::newRow(name) << name;
}

void TestLegible::timeWithoutZone()
{
    QFETCH(QString, locale);
    const QLocale l(locale);
    const QString format = timeFormatWithoutZone(l);
    const QString shown = l.toString(kSomeTime, format);
    // The zone is there to take out: the locale's own long format has it.
    QVERIFY(l.timeFormat(QLocale::LongFormat).contains('t'));
    QVERIFY2(!format.contains('t'), qPrintable(format));
    // What a careless removal leaves behind: taking only the t out of a format such as "H:mm:ss
    // (t)" would leave an empty pair of brackets, and taking it from the middle would leave two
    // spaces.
    for (const char* remnant : {"(", ")", "[", "]", "  "})
        QVERIFY2(!shown.contains(remnant), qPrintable(shown));
    QVERIFY2(!shown.isEmpty() && !shown.back().isSpace() && !shown.front().isSpace(), qPrintable(shown));
    // Hours, minutes and seconds are all still there, in the locale's digits.
    QVERIFY2(shown.contains(l.toString(kSomeTime, QStringLiteral("mm"))), qPrintable(shown));
    QVERIFY2(shown.contains(l.toString(kSomeTime, QStringLiteral("ss"))), qPrintable(shown));
    // Either case is accepted, since h and H are both hour fields in Qt's formats.
    QVERIFY(format.contains('h', Qt::CaseInsensitive));
    // Nothing else of the long format is lost.
    QString whole = l.toString(kSomeTime, l.timeFormat(QLocale::LongFormat));
    // The shown time has to be one unbroken piece of the long format, so the zone may be cut from
    // an end but nothing inside may be changed.
    QVERIFY2(whole.contains(shown), qPrintable(whole + " / " + shown));
}

void TestLegible::logTimeUnderSpanishSystem()
{
    const QLocale before;
    // Set before the window is built, because the session header is already in the log when the
    // window is ready.
    QLocale::setDefault(QLocale(QStringLiteral("es_ES")));
    {
        WindowFixture f;
        f.window->edit_Click();
        const QStringList lines = f.lines();
        // Put back as soon as the lines are read. A failing check returns from the function at
        // once, and would otherwise leave the Spanish default to the tests that follow.
        QLocale::setDefault(before);
        // The pattern is tied to both ends and allows just spaces between the seconds and the
        // closing words, so a zone after the time makes it fail.
        const QRegularExpression header(
            QStringLiteral("^Fecha : \\S+    Hora : \\d{1,2}:\\d\\d:\\d\\d           Cesion Iniciada\\.\\.\\.$"));
        // value() gives an empty text when the log is too short, so the check fails with a message
        // instead of reading out of range.
        QVERIFY2(header.match(lines.value(1)).hasMatch(), qPrintable(lines.value(1)));
        const QRegularExpression timed(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d\\.\\.\\. Opcion de Edicion Habilitada$"));
        QVERIFY2(timed.match(lines.last()).hasMatch(), qPrintable(lines.last()));
    }
    QLocale::setDefault(before);
}

void TestLegible::qtButtonsInSpanish_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("spanish");
    QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << "&Yes" << QStringLiteral("&Sí");
    QTest::newRow("No") << int(QDialogButtonBox::No) << "&No" << "&No";
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "Cancel" << "Cancelar";
    QTest::newRow("Save") << int(QDialogButtonBox::Save) << "Save" << "Guardar";
}

void TestLegible::qtButtonsInSpanish()
{
    QFETCH(int, button);
    QFETCH(QString, english);
    QFETCH(QString, spanish);
    const auto which = QDialogButtonBox::StandardButton(button);
    // Shows that the text is English before the translator is in place, so the Spanish below can
    // be put down to it. It also fails if an earlier row left its translator installed.
    QCOMPARE(QDialogButtonBox(which).button(which)->text(), english);
    QTranslator translator;
    QVERIFY(loadQtSpanish(translator));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A new button box is made, so its text is asked for while the translator is installed.
    const QString text = QDialogButtonBox(which).button(which)->text();
    // Removed before the comparison, which returns on failure, so the next row again starts in
    // English.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(text, spanish);
}

void TestLegible::tabLeavesTheLog()
{
    WindowFixture f;
    MainWindow& w = *f.window;
    w.activateWindow();
    // Keyboard focus needs an active window; without this wait the focus checks could fail for
    // reasons that have nothing to do with Tab.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* log = w.findChild<QPlainTextEdit*>("txtinforme");
    log->setFocus();
    QTRY_VERIFY(log->hasFocus());
    const QString before = w.informe();
    QTest::keyClick(log, Qt::Key_Tab);
    QCOMPARE(w.informe(), before);
    QVERIFY(!log->toPlainText().contains('\t'));
    // Focus has to arrive at the "abrir" button and not merely leave the log. The cast gives both
    // sides of the comparison the same type.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.button("abrir")));
}

void TestLegible::editarFollowsEditing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("skin change") << "skin";
    QTest::newRow("About window") << "about";
}

// Editing is switched on, ended by another action and switched on again. The state of the editor
// and the look of the button are checked at each stage, since one could change without the other.
void TestLegible::editarFollowsEditing()
{
    QFETCH(QString, what);
    WindowFixture f;
    MainWindow& w = *f.window;
    QVERIFY(flat(w.button("edit")));
    w.edit_Click();
    QVERIFY(w.editor().edicionhabilitada());
    QVERIFY(!flat(w.button("edit")));
    if (what == "skin")
        w.MNUCamb_Click(1);
    else
        w.opcionacercade_Click();
    QVERIFY(!w.editor().edicionhabilitada());
    QVERIFY(flat(w.button("edit")));
    // Compared with a neighbouring button and not with a fixed colour, because a change of skin
    // may give the buttons another one.
    QCOMPARE(w.button("edit")->backColor(), w.button("abrir")->backColor());
    // Turned on again, it looks pressed again; the other buttons stay flat.
    w.edit_Click();
    QVERIFY(!flat(w.button("edit")));
    QVERIFY(flat(w.button("abrir")));
}

// The advice about the group is expected only where permission was refused; a port that does not
// exist gets its reason alone, and a silent board adds nothing. The empty first entry is the blank
// line before the reason.
void TestLegible::failureBoxSaysWhy_data()
{
    QTest::addColumn<QString>("port");     // empty: the simulated board, silent
    QTest::addColumn<bool>("refused");     // a line the system refuses the user
    QTest::addColumn<QStringList>("extra");  // what follows the seven lines
    QTest::newRow("board silent") << QString() << false << QStringList();
    QTest::newRow("no such port") << "/nonexistent/ttyAT28" << false
                                  << QStringList{"", "No se ha podido abrir el puerto /nonexistent/ttyAT28 : "
                                                     "No existe el dispositivo"};
    QTest::newRow("permission refused")
        << QString() << true
        << QStringList{"", "No se ha podido abrir el puerto /dev/ttyS0 : Permiso denegado",
                       QStringLiteral("Su usuario no tiene permiso para usar el puerto: agréguelo al grupo dialout"),
                       QStringLiteral("(sudo usermod -aG dialout $USER) y vuelva a iniciar la sesión.")};
}

// One of two windows is built, and w points to it. The dialogs and the shell are declared before
// refusedWindow, so they are destroyed after the window that was given them.
void TestLegible::failureBoxSaysWhy()
{
    QFETCH(QString, port);
    QFETCH(bool, refused);
    QFETCH(QStringList, extra);
    std::unique_ptr<WindowFixture> f;
    RecordingDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<MainWindow> refusedWindow;
    MainWindow* w = nullptr;
    if (refused) {
        refusedWindow = std::make_unique<MainWindow>(std::make_unique<RefusedLine>(), dialogs, shell);
        refusedWindow->mostrar();
        w = refusedWindow.get();
    } else {
        // Without a port the fixture's simulated board is told to stay silent; with one, that port
        // is used and the board gets no extra option.
        f = std::make_unique<WindowFixture>(port.isEmpty() ? QStringList{"--fault", "silent"} : QStringList{},
                                            QByteArray(), port);
        w = f->window.get();
    }
    RecordingDialogs& seen = refused ? dialogs : f->dialogs;
    w->leer_Click();
    QCOMPARE(seen.messages.size(), 1);
    QCOMPARE(seen.messages[0].title, avisoerrorTitle());
    QStringList lines = seen.messages[0].text.split("\r\n");
    const QStringList seven = avisoerrorText().split("\r\n");
    // The count is pinned because the lines are split at 7 below: the first seven must be the
    // common text, and the rest exactly the extra lines, possibly none.
    QCOMPARE(seven.size(), 7);
    QCOMPARE(lines.mid(0, 7), seven);
    QCOMPARE(lines.mid(7), extra);
}

void TestLegible::missingSideFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("present");
    // Two entries, each with its file present and missing, give four rows.
    for (bool present : {false, true}) {
        const char* how = present ? "present" : "missing";
        QTest::addRow("El_circuito, %s", how) << "opcionel_circuito" << "circuito/Eeprog.bmp" << present;
        QTest::addRow("Programa, %s", how) << "opcionprograma" << "circuito/at28c64b.hex" << present;
    }
}

void TestLegible::missingSideFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, file);
    QFETCH(bool, present);
    WindowFixture f;
    MainWindow& w = *f.window;
    const QString folder = f.dir.filePath("programa");
    QVERIFY(QDir().mkpath(folder + "/circuito"));
    // The other side file is there either way: each entry looks for its own.
    for (const char* side : {"circuito/Eeprog.bmp", "circuito/at28c64b.hex"}) {
        // side is compared with a QString, so this compares the text and not the pointers. Only
        // the file under test is left out.
        if (side == file && !present)
            continue;
        // An empty file is enough, as the entry just hands its path to the shell.
        QFile out(folder + "/" + side);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    w.setProgramFolder(folder);
    const QString log = w.informe();
    w.findChild<QAction*>(entry)->trigger();
    QCOMPARE(w.informe(), log);
    if (present) {
        // Exactly one path, and the right one of the two files that are there.
        QCOMPARE(f.shell.opened, QStringList{folder + "/" + file});
        QVERIFY(f.dialogs.messages.isEmpty());
        return;
    }
    QVERIFY(f.shell.opened.isEmpty());
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, "No se encuentra el archivo\r\n" + folder + "/" + file);
    QCOMPARE(f.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
}

void TestLegible::windowGrows()
{
    WindowFixture f;
    MainWindow& w = *f.window;
    auto* log = w.findChild<QPlainTextEdit*>("txtinforme");
    EditorGrids& e = w.editor();
    const QList<QWidget*> grids = {e.fgdir(), e.fghex(), e.fgascii()};
    // The design rectangles overlap: the first grid ends at 120 + 900 = 1020 twips while the
    // second starts at 645, so their places are compared one by one and not as a row of
    // neighbours.
    const QList<QRect> gridPlaces = {twipRect(120, 1800, 900, 3735), twipRect(645, 1800, 5205, 3735),
                                     twipRect(5475, 1800, 3420, 3735)};
    // A failing check inside the lambda leaves only the lambda: the failure is recorded, but the
    // test itself goes on.
    const auto checkDesign = [&] {
        QCOMPARE(log->geometry(), twipRect(120, 960, 8775, 735));
        QCOMPARE(w.progressBar()->geometry(), twipRect(120, 5640, 8655, 255));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(grids[i]->geometry(), gridPlaces[i]);
            // At the design size a grid has the same position in its parent as in the central
            // widget. After growing, the two differ, which is why both are checked.
            QCOMPARE(grids[i]->mapTo(w.centralWidget(), QPoint(0, 0)), gridPlaces[i].topLeft());
        }
        QCOMPARE(panel(w, 1)->width(), twips(4500));
    };
    checkDesign();
    const QSize design = w.size();
    // The smallest size Qt allows is the larger of the two in each direction, and that has to be
    // the design size.
    QCOMPARE(w.minimumSize().expandedTo(w.minimumSizeHint()), design);
    const int visibleRows = e.fgascii()->viewport()->height();

    w.resize(design + QSize(200, 150));
    QTRY_COMPARE(w.size(), design + QSize(200, 150));
    // The log takes 60 of the 150 extra pixels and the grids, moved down by
    // as much, the other 90.
    QCOMPARE(log->geometry(), twipRect(120, 960, 8775, 735).adjusted(0, 0, 200, 60));
    // The bar moves down by the whole 150 pixels and gets wider by 200, but no taller.
    QCOMPARE(w.progressBar()->geometry(), twipRect(120, 5640, 8655, 255).translated(0, 150).adjusted(0, 0, 200, 0));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(grids[i]->geometry(), gridPlaces[i].adjusted(0, 0, 0, 90));
        // The grids' own geometry keeps its top and grows by 90, while their position in the
        // window drops by 60: it is their parent that has moved.
        QCOMPARE(grids[i]->mapTo(w.centralWidget(), QPoint(0, 0)), gridPlaces[i].topLeft() + QPoint(0, 60));
    }
    QVERIFY(log->geometry().bottom() < grids[0]->mapTo(w.centralWidget(), QPoint(0, 0)).y());
    QVERIFY(e.fgascii()->viewport()->height() > visibleRows);
    // Panel 1 takes the whole extra width, so the other panels have none to share and simply move
    // to the right.
    QCOMPARE(panel(w, 1)->width(), twips(4500) + 200);
    for (int n = 1; n <= 5; ++n)
        QTRY_VERIFY(placedWhole(w, n));
    QVERIFY(w.progressBar()->geometry().bottom() < w.statusBar()->geometry().top());
    // The grids' clicks still land on the grids, not on the pane under them.
    const int row = e.fgascii()->TopRow() + 15;  // below the rows the design size shows
    const QRect cell = e.fgascii()->cellRect(row, 3);
    // Confirms that the point is on screen, which a row this far down owes to the added height,
    // before the click relies on it.
    QVERIFY(e.fgascii()->viewport()->rect().contains(cell.center() - e.fgascii()->viewport()->pos()));
    QTest::mouseClick(e.fgascii()->viewport(), Qt::LeftButton, {}, cell.center() - e.fgascii()->viewport()->pos());
    // The address is written without leading zeros: were the top row 0, row 15 and column 3 would
    // give 243, shown as F3.
    QCOMPARE(w.panelText(3), "Dir= " + QString::number(row * 16 + 3, 16).toUpper());

    // Smaller than designed it does not go; back at the design size, the design places.
    w.resize(design - QSize(100, 100));
    QVERIFY(w.width() >= design.width() && w.height() >= design.height());
    w.resize(design);
    QTRY_COMPARE(w.size(), design);
    checkDesign();
}

QTEST_MAIN(TestLegible)
#include "tst_legible.moc"
