// The hex editor on real widgets (offscreen): the code pages, the grid
// component, the three grids' layout and filling, scrolling together, the
// clicked byte's status and the two in-place editors, driven by Qt Test key
// and mouse events.

#include "editor/celledit.h"
#include "editor/codepage.h"
#include "editor/editorgrids.h"
#include "editor/editorpane.h"
#include "editor/edithistory.h"
#include "editor/flexgrid.h"
#include "editor/twips.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace at28;

Q_DECLARE_METATYPE(FlexGrid*)

namespace {

const QChar kGlyph255(0x00A0);  // what the character of code 255 draws as

// The count of 1 matters for zero: byte(0) is a one-byte array holding NUL, which is not equal to
// an empty array. Cells holding the byte 0 are compared with it.
QByteArray byte(int v)
{
    return QByteArray(1, char(v));
}

}  // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once for each row of
// its _data partner. init and cleanup run around each of those calls, so no row sees the cells,
// marks or focus another row left. The members under plain private are helpers and are not run as
// tests.
class TestEditor : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // code pages
    void cp437Glyphs_data();
    void cp437Glyphs();
    void cp437GlyphsAreDistinct();
    void windows1252_data();
    void windows1252();
    void windows1252RoundTrip();

    // grid component
    void textMatrixKeepsBytes_data();
    void textMatrixKeepsBytes();
    void rowColRaiseEnterCellOnChange();
    void bulkWritesSignalOnce();
    void cellsAreAccessible();
    void cellsDrawSkinColourAndBlackLines();

    // layout and filling
    void layout();
    void onlyTheCharacterGridsScrollBarShows();
    void addresses_data();
    void addresses();
    void freshContents();
    void loadgrid_data();
    void loadgrid();
    void loadgridKeepsRowsFrom512();
    void limpiarRestoresAndKeepsState();
    void mostrarBytePastFFFFIsLeftOut();
    void gridsFollowTheChip_data();
    void gridsFollowTheChip();
    void aFlashChipAcrossItsRows();
    void paneHoldsTheEditorUnderItsSiblings();

    // scrolling together and the clicked byte
    void scrollingMovesTheOtherTwo_data();
    void scrollingMovesTheOtherTwo();
    void scrollClampsAtTheEnd();
    void clickStatus_data();
    void clickStatus();
    void clickInAddressGridChangesNothing();
    void keyboardLeavesStatus();

    // in-place editors
    void editingOffOpensNoBox();
    void boxLiesOverItsCell_data();
    void boxLiesOverItsCell();
    void boxFollowsItsCellWhenScrolled();
    void typingRunsPastTheVisibleRows();
    void typeCharacter_data();
    void typeCharacter();
    void nonInsertingKeysOnlyMove_data();
    void nonInsertingKeysOnlyMove();
    void endOfRow_data();
    void endOfRow();
    void hexPair();
    void rejectedHexKeys_data();
    void rejectedHexKeys();
    void pendingDigitSurvivesAClick();
    void skinForgetsPendingDigit();
    void filamaximaFollowsTheMarks();
    void keysMoveTheEditedCell_data();
    void keysMoveTheEditedCell();
    void tabSwitchesPanes();
    void lowerCaseDigits();
    void undoRedoAcrossPanes();
    void undoTakesAPendingDigitFirst();
    void fillIsOneStep();
    void undoAfterProgramMarks();
    void rowsPastTheChipTakeNoEdit_data();
    void rowsPastTheChipTakeNoEdit();
    void cellsALoadLeavesAreStale();
    void find_data();
    void find();
    void historyMarks_data();
    void historyMarks();
    void textBehindTheKeyHandler_data();
    void textBehindTheKeyHandler();

private:
    FlexGrid* grid(const QString& name) const;
    void showCell(FlexGrid* g, int row, int col);
    QPoint cellCentre(FlexGrid* g, int row, int col) const;
    void click(FlexGrid* g, int row, int col);
    QRect cellInWindow(FlexGrid* g, int row, int col) const;
    void type(const QString& text);
    void key(Qt::Key k);
    void openAt(FlexGrid* g, int row, int col);

    // Owns the window built by init, and through it the grids and boxes, which are its child
    // widgets. m_editor is a plain pointer into that window and must not be deleted by a test.
    std::unique_ptr<QWidget> m_window;
    EditorGrids* m_editor = nullptr;
};

// Gives each test, and each data row, a new window with a freshly drawn editor in it.
void TestEditor::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(twips(9045), twips(6225));
    m_editor = new EditorGrids(m_window.get());
    m_editor->dibujareditor();
    m_window->show();
    m_window->activateWindow();
    // Waiting for activation is needed because QApplication::focusWidget() gives null while no
    // window of the program is active, and the typing helpers send their keys to that widget. When
    // this check fails in init, Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// The window goes first and takes its child widgets with it; clearing the pointer afterwards keeps
// a stale editor from being reached between two tests.
void TestEditor::cleanup()
{
    m_window.reset();
    m_editor = nullptr;
}

// Looks the grid up by its object name, so data rows can name a grid that does not exist yet when
// the rows are built. It gives null for an unknown name.
FlexGrid* TestEditor::grid(const QString& name) const
{
    return m_window->findChild<FlexGrid*>(name);
}

// Brings the cell into view. The other two grids scroll along with this one, so a test that
// depends on the top rows must set them after this call.
void TestEditor::showCell(FlexGrid* g, int row, int col)
{
    g->scrollTo(g->model()->index(row, col));
}

// The point is in the viewport's coordinates, which is what mouse events sent to g->viewport()
// expect. The cell must be in view already, or the point falls outside the viewport.
QPoint TestEditor::cellCentre(FlexGrid* g, int row, int col) const
{
    return g->visualRect(g->model()->index(row, col)).center();
}

// Scrolls first, since a cell far down the grid has no point on the viewport to press.
void TestEditor::click(FlexGrid* g, int row, int col)
{
    showCell(g, row, col);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, row, col));
}

// Where a cell really is in the window, from the view's own geometry.
QRect TestEditor::cellInWindow(FlexGrid* g, int row, int col) const
{
    // visualRect() counts from the viewport, while the boxes are children of the window. Mapping
    // the corner makes the result directly comparable with box->geometry().
    const QRect r = g->visualRect(g->model()->index(row, col));
    return QRect(g->viewport()->mapTo(m_window.get(), r.topLeft()), r.size());
}

// Sends each character as the keyboard would, to whatever has the focus.
void TestEditor::type(const QString& text)
{
    // The focus is looked up again for each character, because a character that completes a cell
    // can move the edit on and scroll the grid before the next one is sent.
    for (QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        // A failure here leaves only this helper; the calling test runs on and reports its own
        // comparisons too.
        QVERIFY(target);
        // The event carries the text but no real key code, so the editor has to judge it by its
        // text. Keys without text, such as the arrows, go through key() or QTest::keyClick
        // instead.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

// Sends a real key code, which type() does not. Something must have the focus, so a test calls
// openAt first.
void TestEditor::key(Qt::Key k)
{
    QTest::keyClick(QApplication::focusWidget(), k);
}

// Switches editing on, clicks the cell and checks that the box belonging to that grid took the
// focus. Most editing tests start here. It works on the grids of m_editor, since the box is chosen
// by comparing with them.
void TestEditor::openAt(FlexGrid* g, int row, int col)
{
    // Editing has to be on before the click: with it off, a click gives the status of the byte but
    // opens no box.
    m_editor->habilitarEdicion();
    click(g, row, col);
    QLineEdit* box = g == m_editor->fghex() ? m_editor->HEXcelda() : m_editor->txtcelda();
    QCOMPARE(QApplication::focusWidget(), box);
}

// --- code pages --------------------------------------------------------------

void TestEditor::cp437Glyphs_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QChar>("glyph");
    // Byte 0 has no picture of its own and shares the blank with byte 32, so this row does not
    // read back as itself.
    QTest::newRow("0 blank") << 0 << QChar(' ');
    QTest::newRow("1 smiley") << 1 << QChar(0x263A);
    QTest::newRow("2 dark smiley") << 2 << QChar(0x263B);
    QTest::newRow("10 inverse circle") << 10 << QChar(0x25D9);
    QTest::newRow("13 note") << 13 << QChar(0x266A);
    QTest::newRow("31 down triangle") << 31 << QChar(0x25BC);
    QTest::newRow("65 A") << 65 << QChar('A');
    QTest::newRow("127 house") << 127 << QChar(0x2302);
    QTest::newRow("128 C cedilla") << 128 << QChar(0x00C7);
    QTest::newRow("176 light shade") << 176 << QChar(0x2591);
    QTest::newRow("224 alpha") << 224 << QChar(0x03B1);
    QTest::newRow("254 square") << 254 << QChar(0x25A0);
    QTest::newRow("255 no-break space") << 255 << kGlyph255;
}

// Checks both directions of the table: byte to glyph, then the same glyph back to its byte.
void TestEditor::cp437Glyphs()
{
    QFETCH(int, byte);
    QFETCH(QChar, glyph);
    QCOMPARE(cp437Glyph(std::uint8_t(byte)), glyph);
    // The blank reads back as the space. For byte 0 the glyph is ' ', and cp437Byte(' ') gives 32,
    // so 32 is expected there; other bytes return unchanged.
    const std::uint8_t back = byte == 0 ? ' ' : std::uint8_t(byte);
    QCOMPARE(cp437Byte(glyph), back);
}

// A slip in the table shows as two bytes with one glyph, or a glyph that
// reads back as another byte.
void TestEditor::cp437GlyphsAreDistinct()
{
    QSet<QChar> seen;
    // Starts at 1 because byte 0 draws the same blank as byte 32 and would count as a duplicate.
    for (int b = 1; b < 256; ++b) {
        const QChar g = cp437Glyph(std::uint8_t(b));
        QVERIFY2(!seen.contains(g), qPrintable(QString::number(b)));
        seen.insert(g);
        QCOMPARE(int(cp437Byte(g)), b);
    }
    // A character outside the code page, here a Chinese one, must become a question mark (0x3F)
    // and not some arbitrary byte.
    QCOMPARE(int(cp437Byte(QChar(0x4E00))), int('?'));
}

void TestEditor::windows1252_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<int>("byte");
    QTest::newRow("A") << QChar('A') << 0x41;
    QTest::newRow("space") << QChar(' ') << 0x20;
    QTest::newRow("e acute") << QChar(0x00E9) << 0xE9;
    QTest::newRow("n tilde") << QChar(0x00F1) << 0xF1;
    // Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1, so the character code and
    // the byte differ: U+20AC becomes 0x80. Above 0x9F they agree, as the rows for e acute and n
    // tilde show.
    QTest::newRow("euro") << QChar(0x20AC) << 0x80;
    QTest::newRow("ellipsis") << QChar(0x2026) << 0x85;
    QTest::newRow("Y diaeresis") << QChar(0x0178) << 0x9F;
    // Windows-1252 assigns no character to byte 0x81, so U+0081 passes through with the same
    // number. In the next row U+0080 cannot do so, because byte 0x80 already belongs to the euro
    // sign.
    QTest::newRow("undefined 81 kept") << QChar(0x0081) << 0x81;
    QTest::newRow("C1 control 80 not held") << QChar(0x0080) << int('?');
    QTest::newRow("l stroke not held") << QChar(0x0142) << int('?');
    QTest::newRow("smiley not held") << QChar(0x263A) << int('?');
}

void TestEditor::windows1252()
{
    QFETCH(QChar, character);
    QFETCH(int, byte);
    QCOMPARE(int(toWindows1252(character)), byte);
}

// Any byte must survive the trip to a character and back, the unassigned ones included: 0x81
// becomes U+0081 and returns as 0x81. Two bytes sharing one character would fail here.
void TestEditor::windows1252RoundTrip()
{
    for (int b = 0; b < 256; ++b)
        QCOMPARE(int(toWindows1252(fromWindows1252(std::uint8_t(b)))), b);
}

// --- grid component -------------------------------------------------------------

void TestEditor::textMatrixKeepsBytes_data()
{
    // A null array means that nothing is written before the text under test. The test asks
    // isNull(), not isEmpty(), to tell that apart from writing an empty text.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("NUL") << QByteArray() << byte(0);
    QTest::newRow("control code") << QByteArray() << byte(1);
    QTest::newRow("byte 255") << QByteArray() << byte(255);
    QTest::newRow("four bytes") << QByteArray() << QByteArray("FFF0");
    QTest::newRow("empty") << QByteArray() << QByteArray("");
    // The length is given because the literal holds a NUL in the middle: seven letters, the NUL
    // and the H make nine bytes. Without it the array would stop at the G.
    QTest::newRow("longer than inline") << QByteArray() << QByteArray("ABCDEFG\0H", 9);
    // A shorter text over a longer one must leave no tail: the cell reads "Z" afterwards, not
    // "ZBCDEFGH".
    QTest::newRow("short over long") << QByteArray("ABCDEFGH") << QByteArray("Z");
    QTest::newRow("long over long") << QByteArray("ABCDEFGH") << QByteArray("12345");
}

// Writes one cell in the middle of the character grid, reads it back byte for byte, and checks
// that the cells on either side still hold 0xFF.
void TestEditor::textMatrixKeepsBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, text);
    FlexGrid* g = m_editor->fgascii();
    if (!before.isNull())
        g->setTextMatrix(300, 9, before);
    g->setTextMatrix(300, 9, text);
    QCOMPARE(g->TextMatrix(300, 9), text);
    QCOMPARE(g->TextMatrix(300, 8), byte(255));
    QCOMPARE(g->TextMatrix(300, 10), byte(255));
    // Row 4096 and column 16 are each one past the end. Such writes are dropped, a read past the
    // end gives an empty array, and the last real cell (4095, 15) stays as it was.
    g->setTextMatrix(4096, 0, "X");
    g->setTextMatrix(0, 16, "X");
    QCOMPARE(g->TextMatrix(4096, 0), QByteArray());
    QCOMPARE(g->TextMatrix(4095, 15), byte(255));
}

void TestEditor::rowColRaiseEnterCellOnChange()
{
    FlexGrid* g = m_editor->fgdir();
    QList<QPoint> entered;  // (col, row) as EnterCell saw the grid
    connect(g, &FlexGrid::EnterCell, this, [&] { entered << QPoint(g->Col(), g->Row()); });

    g->setRow(40);
    QCOMPARE(entered, QList<QPoint>{QPoint(0, 40)});
    // Writing the row the grid is already on raises no second EnterCell.
    g->setRow(40);
    QCOMPARE(entered.size(), 1);
    // Rows outside 0 to 4095 are ignored: there is no signal, and the current row stays 40.
    g->setRow(4096);
    g->setRow(-1);
    QCOMPARE(entered.size(), 1);
    QCOMPARE(g->Row(), 40);

    // A drag leaves the far end elsewhere; writing Row brings it back.
    FlexGrid* h = m_editor->fghex();
    // The drag goes from row 2, column 3 to row 4, column 5. In the hex grid the current cell
    // stays where the button went down, ColSel and RowSel give the far end, and MouseCol and
    // MouseRow follow the pointer.
    showCell(h, 2, 3);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, cellCentre(h, 2, 3));
    QTest::mouseMove(h->viewport(), cellCentre(h, 4, 5));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, cellCentre(h, 4, 5));
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(3, 2));
    QCOMPARE(QPoint(h->ColSel(), h->RowSel()), QPoint(5, 4));
    QCOMPARE(QPoint(h->MouseCol(), h->MouseRow()), QPoint(5, 4));
    // Row is 2 already, so this write does not move the current cell. It still has to pull the far
    // end back from (5, 4) to (3, 2).
    h->setRow(2);
    QCOMPARE(QPoint(h->ColSel(), h->RowSel()), QPoint(3, 2));
}

// Counts the dataChanged signals, each of which makes a view repaint. Work on a whole grid must
// raise one for the grid, not one for each of its 65,536 cells.
void TestEditor::bulkWritesSignalOnce()
{
    QSignalSpy hex(m_editor->fghex()->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy ascii(m_editor->fgascii()->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy dir(m_editor->fgdir()->model(), &QAbstractItemModel::dataChanged);

    m_editor->opcionlimpiar();
    QCOMPARE(hex.size(), 1);
    QCOMPARE(ascii.size(), 1);

    ReadImage image;
    m_editor->loadgrid(image);
    QCOMPARE(hex.size(), 2);
    QCOMPARE(ascii.size(), 2);

    m_editor->beginBulk();
    // 0x10000 addresses are 4096 rows of 16, so this writes each cell once, with the low eight
    // bits of its address as the value.
    for (int a = 0; a < 0x10000; ++a)
        m_editor->mostrarByte(a, std::uint8_t(a));
    // Between beginBulk and endBulk the signals are held back, so the counts are still those left
    // by loadgrid. endBulk then sends one for the hex grid and one for the character grid.
    QCOMPARE(hex.size(), 2);
    m_editor->endBulk();
    QCOMPARE(hex.size(), 3);
    QCOMPARE(ascii.size(), 3);
    // Arguments 0 and 1 of dataChanged are the top left and bottom right corners. Together they
    // have to span the whole grid, or cells outside the range would keep their old picture.
    const auto topLeft = hex.last().at(0).toModelIndex();
    const auto bottomRight = hex.last().at(1).toModelIndex();
    QCOMPARE(QPoint(topLeft.column(), topLeft.row()), QPoint(0, 0));
    QCOMPARE(QPoint(bottomRight.column(), bottomRight.row()), QPoint(15, 4095));

    m_editor->dibujareditor();
    // This one signal comes from the redraw just above. The clearing, the load and the bulk write
    // raised none here, as addresses do not change with the chip's contents.
    QCOMPARE(dir.size(), 1);
    QCOMPARE(m_editor->fghex()->TextMatrix(4095, 15), QByteArray("FF"));
}

// Assistive technology reads the grids as tables, every cell by its text.
void TestEditor::cellsAreAccessible()
{
    // Address 0x12 is row 1, column 2. Its value 1 must be read out as "01" in the hex grid and as
    // the smiley glyph in the character grid, while the untouched cell beside it reads as the
    // glyph of 255.
    m_editor->mostrarByte(0x12, 1);
    struct Case { FlexGrid* grid; int row; int col; QString text; };
    const Case cases[] = {
        {m_editor->fgdir(), 4095, 0, QStringLiteral("FFF0")},
        {m_editor->fghex(), 1, 2, QStringLiteral("01")},
        {m_editor->fgascii(), 1, 2, QString(QChar(0x263A))},
        {m_editor->fgascii(), 1, 3, QString(kGlyph255)},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(c.grid);
        QVERIFY(table && table->tableInterface());
        // The table interface has to report the full 4096 rows, not just the rows in view.
        QCOMPARE(table->tableInterface()->rowCount(), 4096);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(c.row, c.col);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), c.text);
    }
}

void TestEditor::cellsDrawSkinColourAndBlackLines()
{
    const QColor skin(200, 180, 40);
    m_editor->setSkinColor(skin);
    for (FlexGrid* g : {m_editor->fgdir(), m_editor->fghex(), m_editor->fgascii()}) {
        QCOMPARE(g->BackColor(), skin);
        QCOMPARE(g->GridColor(), QColor(Qt::black));
        const QImage shot = g->viewport()->grab().toImage();
        // One pixel inside the top left corner shows the background. The lines are drawn on the
        // cell's last column and last row of pixels, which is what right() and bottom() return.
        const QRect cell = g->visualRect(g->model()->index(1, 0));
        QCOMPARE(shot.pixelColor(cell.left() + 1, cell.top() + 1), skin);
        QCOMPARE(shot.pixelColor(cell.right(), cell.center().y()), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(cell.center().x(), cell.bottom()), QColor(Qt::black));
    }
}

// --- layout and filling -------------------------------------------------------

void TestEditor::layout()
{
    // The grids overlap on purpose of layout: the address grid reaches from 120 to 1020 twips
    // while the hex grid starts at 645, and the hex grid ends at 5850 while the character grid
    // starts at 5475. The bar test below depends on these overlaps.
    QCOMPARE(m_editor->fgdir()->geometry(), twipRect(120, 1800, 900, 3735));
    QCOMPARE(m_editor->fghex()->geometry(), twipRect(645, 1800, 5205, 3735));
    QCOMPARE(m_editor->fgascii()->geometry(), twipRect(5475, 1800, 3420, 3735));
    // These object names are what grid() and the data rows look up, so a renamed widget fails here
    // first.
    for (const char* name : {"fgdir", "fghex", "fgascii", "HEXcelda", "txtcelda", "lblcelda"})
        QVERIFY2(m_window->findChild<QWidget*>(name), name);
    QVERIFY(m_editor->HEXcelda()->isHidden());
    QVERIFY(m_editor->txtcelda()->isHidden());
    QVERIFY(m_editor->lblcelda()->isHidden());

    for (FlexGrid* g : {m_editor->fgdir(), m_editor->fghex(), m_editor->fgascii()}) {
        QCOMPARE(g->Rows(), 4096);
        QCOMPARE(g->RowHeight(0), 18);
        QCOMPARE(g->RowHeight(4095), 18);
        // Text() reads the current cell, which is the first one in a newly drawn grid.
        QCOMPARE(g->Text(), g->TextMatrix(0, 0));
        // Every column shows whole: no sideways scrolling is ever needed.
        const QModelIndex last = g->model()->index(0, g->Cols() - 1);
        QVERIFY(g->viewport()->rect().contains(g->visualRect(last)));
        QCOMPARE(g->horizontalScrollBar()->maximum(), 0);
    }
    QCOMPARE(m_editor->fgdir()->Cols(), 1);
    QCOMPARE(m_editor->fgdir()->ColWidth(0), 33);
    QCOMPARE(m_editor->fghex()->Cols(), 16);
    QCOMPARE(m_editor->fghex()->ColWidth(15), 20);
    QCOMPARE(m_editor->fgascii()->Cols(), 16);
    QCOMPARE(m_editor->fgascii()->ColWidth(15), 13);
    QCOMPARE(m_editor->fgdir()->font().family(), QStringLiteral("Liberation Mono"));
    QCOMPARE(m_editor->fghex()->font().family(), QStringLiteral("Liberation Mono"));
    QCOMPARE(m_editor->fgascii()->font().family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(m_editor->fgascii()->font().pointSize(), 9);
    QCOMPARE(m_editor->txtcelda()->font().pointSize(), 12);
    QVERIFY(m_editor->HEXcelda()->font().bold());
}

void TestEditor::onlyTheCharacterGridsScrollBarShows()
{
    // Gives the scroll bar's rectangle in window coordinates, or a null rectangle while the bar is
    // hidden.
    auto barInWindow = [this](FlexGrid* g) {
        QScrollBar* bar = g->verticalScrollBar();
        return bar->isVisible() ? QRect(bar->mapTo(m_window.get(), QPoint(0, 0)), bar->size()) : QRect();
    };
    // As widgets, the three bars are all visible. Two of them go unseen because the next grid
    // covers them: the address grid's bar lies inside the hex grid, and the hex grid's bar inside
    // the character grid.
    for (FlexGrid* g : {m_editor->fgdir(), m_editor->fghex(), m_editor->fgascii()})
        QVERIFY(!barInWindow(g).isNull());
    QVERIFY(m_editor->fghex()->geometry().contains(barInWindow(m_editor->fgdir())));
    QVERIFY(m_editor->fgascii()->geometry().contains(barInWindow(m_editor->fghex())));
    QVERIFY(m_window->rect().contains(barInWindow(m_editor->fgascii())));
    // The later grid lies on top where they overlap.
    const QList<QObject*> order = m_window->children();
    // Sibling widgets are painted in the order of the parent's child list, so a lower index lies
    // further down.
    QVERIFY(order.indexOf(m_editor->fgdir()) < order.indexOf(m_editor->fghex()));
    QVERIFY(order.indexOf(m_editor->fghex()) < order.indexOf(m_editor->fgascii()));
    // Both boxes come after the last grid, so that no grid can cover the box opened over one of
    // its cells.
    QVERIFY(order.indexOf(m_editor->fgascii()) < order.indexOf(m_editor->txtcelda()));
    QVERIFY(order.indexOf(m_editor->fgascii()) < order.indexOf(m_editor->HEXcelda()));
}

void TestEditor::addresses_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("0") << 0 << QByteArray("0000");
    // The address is the row times 16 in hexadecimal: row 15 gives 240, which is 00F0, and row 511
    // gives 8176, which is 1FF0, the start of the last row of an 8 KB chip.
    QTest::newRow("15") << 15 << QByteArray("00F0");
    QTest::newRow("16") << 16 << QByteArray("0100");
    QTest::newRow("255") << 255 << QByteArray("0FF0");
    QTest::newRow("256") << 256 << QByteArray("1000");
    QTest::newRow("511") << 511 << QByteArray("1FF0");
    QTest::newRow("4095") << 4095 << QByteArray("FFF0");
}

// The text is read from the grid and through addressCell(); both ways must give the same four
// digits.
void TestEditor::addresses()
{
    QFETCH(int, row);
    QFETCH(QByteArray, address);
    QCOMPARE(m_editor->fgdir()->TextMatrix(row, 0), address);
    QCOMPARE(m_editor->addressCell(row), address);
}

void TestEditor::freshContents()
{
    for (int r = 0; r < 4096; ++r) {
        for (int c = 0; c < 16; ++c) {
            // The check is made by hand so that a failure can name the cell, which comparing the
            // bytes alone would not.
            if (m_editor->fghex()->TextMatrix(r, c) != "FF" || m_editor->charCell(r, c) != byte(255))
                QFAIL(qPrintable(QStringLiteral("cell %1,%2").arg(r).arg(c)));
        }
    }
    // Zero stands both for no marks and for marks in row 0 alone, so this value by itself does not
    // tell whether anything was edited. hasEdits() does.
    QCOMPARE(m_editor->filamaxima(), 0);
    QVERIFY(!m_editor->edicionhabilitada());
    QCOMPARE(m_editor->cuentadigitos(), 0);
}

void TestEditor::loadgrid_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("10 at 0") << 0 << 10 << QByteArray("0A");
    QTest::newRow("255 at 1") << 1 << 255 << QByteArray("FF");
    QTest::newRow("0 at 0120") << 0x120 << 0 << QByteArray("00");
    // 0x1FF0 and 0x1FFF are the first and the last byte of row 511, the last row of an 8192-byte
    // chip.
    QTest::newRow("41 at 1FF0") << 0x1FF0 << 0x41 << QByteArray("41");
    QTest::newRow("80 at 1FFF") << 0x1FFF << 0x80 << QByteArray("80");
}

// Puts one value into an otherwise zero image, loads it, and checks the hex digits and the
// character at row address / 16, column address % 16. Address 0x120, for instance, lands in row
// 18, column 0.
void TestEditor::loadgrid()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(QByteArray, hex);
    auto image = std::make_unique<ReadImage>();
    image->vectorleido[std::size_t(address)] = std::int16_t(value);
    m_editor->loadgrid(*image);
    const int row = address / 16;
    const int col = address % 16;
    QCOMPARE(m_editor->fghex()->TextMatrix(row, col), hex);
    QCOMPARE(m_editor->charCell(row, col), byte(value));
    // The rest of the chip reads as the zeros of the image.
    const int other = (address + 1) % 8192;
    QCOMPARE(m_editor->fghex()->TextMatrix(other / 16, other % 16), QByteArray("00"));
    QCOMPARE(m_editor->charCell(other / 16, other % 16), byte(0));
    // The expected address is worked out afresh from the row: 18 * 16 is 288, "120" in
    // hexadecimal, padded to "0120". Loading must not disturb this column.
    QCOMPARE(m_editor->addressCell(row), QByteArray::number(row * 16, 16).toUpper().rightJustified(4, '0'));
}

// An 8192-byte chip ends with row 511. A load replaces the cells up to there and leaves row 512
// onwards as it was, both the written cells and the untouched FF at (512, 1).
void TestEditor::loadgridKeepsRowsFrom512()
{
    m_editor->mostrarByte(0x2000, 0x41);
    m_editor->mostrarByte(0xFFFF, 0x42);
    auto image = std::make_unique<ReadImage>();
    image->vectorleido[0x2000] = 0x55;  // never shown: the chip ends at 1FFF
    m_editor->loadgrid(*image);
    QCOMPARE(m_editor->fghex()->TextMatrix(512, 0), QByteArray("41"));
    QCOMPARE(m_editor->charCell(512, 0), QByteArray("A"));
    QCOMPARE(m_editor->fghex()->TextMatrix(512, 1), QByteArray("FF"));
    QCOMPARE(m_editor->charCell(4095, 15), QByteArray("B"));
    QCOMPARE(m_editor->fghex()->TextMatrix(511, 15), QByteArray("00"));
}

void TestEditor::limpiarRestoresAndKeepsState()
{
    // Makes an edit in row 9, so there is a mark and an enabled edit mode that the load and the
    // clearing could lose.
    openAt(m_editor->fgascii(), 9, 0);
    type(QStringLiteral("Z"));
    QCOMPARE(m_editor->filamaxima(), 9);
    auto image = std::make_unique<ReadImage>();
    std::fill(image->vectorleido.begin(), image->vectorleido.end(), 0x33);
    m_editor->loadgrid(*image);

    m_editor->opcionlimpiar();
    // The samples are the first row, the edited row, the rows on both sides of the chip's end (511
    // and 512) and the last row, so the clearing is seen to go past the chip.
    for (int r : {0, 9, 511, 512, 4095}) {
        for (int c : {0, 1, 15}) {
            QCOMPARE(m_editor->fghex()->TextMatrix(r, c), QByteArray("FF"));
            QCOMPARE(m_editor->charCell(r, c), byte(255));
        }
    }
    QCOMPARE(m_editor->addressCell(9), QByteArray("0090"));
    // Clearing resets the cells only. The marks, and with them the highest marked row, stay until
    // clearEdits() or programmed(), and editing stays on.
    QCOMPARE(m_editor->filamaxima(), 9);
    QVERIFY(m_editor->edicionhabilitada());
}

void TestEditor::mostrarBytePastFFFFIsLeftOut()
{
    m_editor->mostrarByte(0xFFFF, 0);
    // 0x10000 is one past the last cell and would become 0 if cut to 16 bits. The last cell
    // keeping 00 and the first keeping FF show that it was dropped, not wrapped, and the same goes
    // for -1.
    m_editor->mostrarByte(0x10000, 0x41);
    m_editor->mostrarByte(-1, 0x41);
    QCOMPARE(m_editor->fghex()->TextMatrix(4095, 15), QByteArray("00"));
    QCOMPARE(m_editor->charCell(4095, 15), byte(0));
    QCOMPARE(m_editor->fghex()->TextMatrix(0, 0), QByteArray("FF"));
}

void TestEditor::gridsFollowTheChip_data()
{
    QTest::addColumn<int>("chipBytes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("lastAddress");
    // 2048 bytes would fill 128 rows, yet the grids stay at 4096.
    QTest::newRow("AT28C16") << 2048 << 4096 << QByteArray("FFF0");
    QTest::newRow("AT28C256") << 32768 << 4096 << QByteArray("FFF0");
    // 131072 / 16 is 8192 rows. The last one starts at 8191 * 16, which is 1FFF0, so addresses
    // need five digits for this chip.
    QTest::newRow("SST39SF010A") << 131072 << 8192 << QByteArray("1FFF0");
    QTest::newRow("SST39SF040") << 524288 << 32768 << QByteArray("7FFF0");
}

// The rows and the address digits a chip needs; the AT28 chips keep the
// 4096 rows of 64 KB. Every address shows whole in the part of the address
// grid the hex grid leaves uncovered, and the last row scrolls into view.
void TestEditor::gridsFollowTheChip()
{
    QFETCH(int, chipBytes);
    QFETCH(int, rows);
    QFETCH(QByteArray, lastAddress);
    m_editor->setChipBytes(chipBytes);
    for (FlexGrid* g : {m_editor->fgdir(), m_editor->fghex(), m_editor->fgascii()})
        QCOMPARE(g->Rows(), rows);
    QCOMPARE(m_editor->addressCell(rows - 1), lastAddress);
    // The first address is padded to the same width as the last: "00000" for a chip whose last row
    // is 1FFF0.
    QCOMPARE(m_editor->addressCell(0), QByteArray(lastAddress.size(), '0'));
    QCOMPARE(m_editor->fghex()->TextMatrix(rows - 1, 15), QByteArray("FF"));
    QCOMPARE(m_editor->charCell(rows - 1, 15), byte(255));

    FlexGrid* dir = m_editor->fgdir();
    // The width of the strip of the address grid that can be seen, from the left edge of its
    // viewport to the left edge of the hex grid lying over it.
    const int uncovered = m_editor->fghex()->x() - dir->x() - dir->viewport()->x();
    const int textWidth = QFontMetrics(dir->font()).horizontalAdvance(QString::fromLatin1(lastAddress));
    // The text must fit both limits, the uncovered strip and the column itself; the narrower one
    // decides.
    QVERIFY2(textWidth < std::min(uncovered, dir->ColWidth(0)), qPrintable(QString::number(textWidth)));

    // The last row cannot become the top row, since the grid stops when its last page is full. The
    // top row must still come within 40 rows of the end, and the address grid must follow.
    m_editor->fgascii()->setTopRow(rows - 1);
    QCOMPARE(m_editor->fgdir()->TopRow(), m_editor->fgascii()->TopRow());
    QVERIFY(m_editor->fgascii()->TopRow() > rows - 40);
}

// The 512 KB chip: a read fills every row, a load reaches its last byte, a
// verify's marks and a click's status speak of addresses past FFFF, and an
// AT28 chip chosen after it has its 4096 rows of four digits back.
void TestEditor::aFlashChipAcrossItsRows()
{
    constexpr int kFlash = 524288;
    m_editor->setChipBytes(kFlash);
    QCOMPARE(m_editor->chipSize(), kFlash);
    auto read = std::make_unique<ReadImage>();
    // The value is the address divided by 4096, kept to eight bits. Address 0x12345 holds 0x12 and
    // the last one, 0x7FFFF, holds 0x7F, so a row filled from the wrong part of the image shows.
    for (int a = 0; a < kFlash; ++a)
        read->vectorleido[std::size_t(a)] = std::int16_t((a >> 12) & 0xFF);
    m_editor->loadgrid(*read);
    QCOMPARE(m_editor->fghex()->TextMatrix(0x7FFFF / 16, 15), QByteArray("7F"));
    QCOMPARE(m_editor->fghex()->TextMatrix(0x12345 / 16, 5), QByteArray("12"));

    m_editor->beginBulk();
    m_editor->mostrarByte(0x7FFFF, 0x41);
    // kFlash is one past the last address, so this write has no cell to land in and is left out.
    m_editor->mostrarByte(kFlash, 0x42);
    m_editor->endBulk();
    QCOMPARE(m_editor->charCell(0x7FFF, 15), QByteArray("A"));
    // A bulk write leaves the cells it did not cover stale. 0x7FFFF was written and is current;
    // its neighbour still shows the earlier read.
    QVERIFY(!m_editor->isStale(0x7FFFF));
    QVERIFY(m_editor->isStale(0x7FFFE));

    m_editor->markDifferences({0x10000, 0x7FFFF});
    QVERIFY(m_editor->isMarked(0x10000));
    QVERIFY(m_editor->isMarked(0x7FFFF));
    // 0xFFFF lies just below the marked 0x10000. Its staying unmarked shows that marks do not
    // spill over at the 64 KB border.
    QVERIFY(!m_editor->isMarked(0xFFFF));

    // The status panels used are numbered 3 to 5; subtracting 3 gives their places in this list:
    // address, hex, character.
    QStringList shown(3);
    connect(m_editor, &EditorGrids::statusPanel, this,
            [&shown](int panel, const QString& text) { shown[panel - 3] = text; });
    FlexGrid* g = m_editor->fgascii();
    showCell(g, 0x7FFF, 15);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 0x7FFF, 15));
    QCOMPARE(shown, (QStringList{"Dir= 7FFFF", "Hex= 41", "Ascii= A"}));

    m_editor->goTo(0x7FFF0);
    QCOMPARE(m_editor->currentAddress(), 0x7FFF0);

    // Choosing a chip starts the grids afresh: the first cell held 00 from the read and is FF
    // again, with the addresses back to four digits.
    m_editor->setChipBytes(8192);
    QCOMPARE(g->Rows(), 4096);
    QCOMPARE(m_editor->addressCell(4095), QByteArray("FFF0"));
    QCOMPARE(m_editor->fghex()->TextMatrix(0, 0), QByteArray("FF"));
}

// The window's editor is one widget at the window's corner: its six widgets
// keep their places in the window, go with it, and its empty part lies under
// the buttons and the log that share that corner.
void TestEditor::paneHoldsTheEditorUnderItsSiblings()
{
    QWidget window;
    window.resize(twips(9045), twips(6225));
    // One button is made before the pane and one after it. Both must stay reachable, so the result
    // cannot rest on the order in which the widgets are created.
    auto* button = new QPushButton(&window);
    button->setGeometry(twipRect(120, 120, 750, 750));
    auto* pane = new EditorPane(&window);
    auto* below = new QPushButton(&window);
    below->setGeometry(twipRect(120, 5640, 8655, 255));
    EditorGrids& grids = pane->grids();
    grids.dibujareditor();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(pane->pos(), QPoint(0, 0));
    QCOMPARE(grids.fgascii()->geometry(), twipRect(5475, 1800, 3420, 3735));
    QCOMPARE(grids.fgdir()->parentWidget(), pane);
    QCOMPARE(window.childAt(button->geometry().center()), button);
    QCOMPARE(window.childAt(below->geometry().center()), below);
    // childAt() returns the innermost widget, which may be the grid's viewport, so a descendant of
    // the grid counts as a hit.
    QWidget* hit = window.childAt(grids.fghex()->geometry().center());
    QVERIFY(hit == grids.fghex() || grids.fghex()->isAncestorOf(hit));

    // openAt() cannot be used here because it works on m_editor, while these grids belong to the
    // pane. click() takes its coordinates from the grid it is given and works for both.
    grids.habilitarEdicion();
    click(grids.fgascii(), 2, 3);
    QCOMPARE(QApplication::focusWidget(), grids.txtcelda());
    // A QPointer turns null when its object is destroyed, so the list can show after the delete
    // that the six widgets went with the pane.
    QList<QPointer<QWidget>> six;
    for (const char* name : {"fgdir", "fghex", "fgascii", "HEXcelda", "txtcelda", "lblcelda"})
        six << pane->findChild<QWidget*>(name);
    delete pane;
    for (const QPointer<QWidget>& w : six)
        QVERIFY(w.isNull());
    QCOMPARE(window.childAt(button->geometry().center()), button);
}

// --- scrolling together and the clicked byte -------------------------------------

void TestEditor::scrollingMovesTheOtherTwo_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("how");
    // The handlers nest, so the grids' Scroll signals reach a listener
    // connected after them innermost first: the reverse of the write order
    // source, first target, second target.
    QTest::addColumn<QStringList>("order");
    // Scrolling the address grid writes the hex grid and then the character grid. The character
    // grid, written last, is heard first and the address grid itself last.
    const QStringList fromDir{"fgascii", "fghex", "fgdir"};
    const QStringList fromHex{"fgascii", "fgdir", "fghex"};
    const QStringList fromAscii{"fghex", "fgdir", "fgascii"};
    // Four ways of scrolling for each of the three grids make twelve rows; the order heard depends
    // on the grid, not on the way.
    for (const QString how : {"code", "page", "keyboard", "wheel"}) {
        QTest::newRow(qPrintable("fgdir " + how)) << "fgdir" << how << fromDir;
        QTest::newRow(qPrintable("fghex " + how)) << "fghex" << how << fromHex;
        QTest::newRow(qPrintable("fgascii " + how)) << "fgascii" << how << fromAscii;
    }
}

// Scrolls one grid and checks that the other two end on the same top row, and in which order the
// three Scroll signals were heard.
void TestEditor::scrollingMovesTheOtherTwo()
{
    QFETCH(QString, source);
    QFETCH(QString, how);
    QFETCH(QStringList, order);
    QStringList raised;
    for (const char* name : {"fgdir", "fghex", "fgascii"}) {
        FlexGrid* g = grid(name);
        // Slots run in the order of connection. This listener comes after the editor's own
        // handlers, so it hears a grid only once those have finished moving the others.
        connect(g, &FlexGrid::Scroll, this, [&raised, name] { raised << name; });
    }
    FlexGrid* g = grid(source);
    if (how == "code") {
        g->setTopRow(300);
    } else if (how == "page") {
        g->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (how == "keyboard") {
        g->setFocus();
        QTest::keyClick(g, Qt::Key_PageDown);
        QTest::keyClick(g, Qt::Key_PageDown);
    } else {
        const QPoint at = g->viewport()->rect().center();
        // An angle of -120 is one notch of the wheel towards the user, which scrolls down.
        QWheelEvent wheel(at, g->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g->viewport(), &wheel);
    }
    const int top = g->TopRow();
    QVERIFY(top > 0);
    QCOMPARE(m_editor->fgdir()->TopRow(), top);
    QCOMPARE(m_editor->fghex()->TopRow(), top);
    QCOMPARE(m_editor->fgascii()->TopRow(), top);
    // Two key presses may scroll twice; each scroll runs every handler once.
    QCOMPARE(raised.mid(0, 3), order);
    // Each scroll must raise one signal per grid. A count that is not a multiple of three means
    // that a grid scrolled without the others, or was moved a second time by their answer.
    QCOMPARE(raised.size() % 3, 0);
}

void TestEditor::scrollClampsAtTheEnd()
{
    // Row 4095 cannot be the top row, because the last page stays full. The grids must agree on
    // the clamped row, not on the one asked for.
    m_editor->fgdir()->setTopRow(4095);
    const int top = m_editor->fgascii()->TopRow();
    QVERIFY(top > 4000 && top < 4095);
    QCOMPARE(m_editor->fgdir()->TopRow(), top);
    QCOMPARE(m_editor->fghex()->TopRow(), top);
    QSignalSpy again(m_editor->fgascii(), &FlexGrid::Scroll);
    // Writing the top row a grid already has raises no Scroll. The three grids set one another's
    // top row, so this silence is what ends the chain.
    m_editor->fgascii()->setTopRow(top);
    QCOMPARE(again.size(), 0);
}

void TestEditor::clickStatus_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QPoint>("press");    // (col, row)
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QStringList>("panels");
    QTest::addColumn<QPoint>("current");
    const QString ff = QStringLiteral("Ascii= ") + kGlyph255;
    QTest::newRow("first byte") << "fgascii" << QPoint(0, 0) << QPoint(0, 0)
                                << QStringList{"Dir= 0", "Hex= FF", ff} << QPoint(0, 0);
    QTest::newRow("end of chip") << "fgascii" << QPoint(15, 511) << QPoint(15, 511)
                                 << QStringList{"Dir= 1FFF", "Hex= FF", ff} << QPoint(15, 511);
    QTest::newRow("last byte") << "fgascii" << QPoint(15, 4095) << QPoint(15, 4095)
                               << QStringList{"Dir= FFFF", "Hex= FF", ff} << QPoint(15, 4095);
    // Address 0x16 is row 1, column 6, and the status gives it in hexadecimal without leading
    // zeros.
    QTest::newRow("control glyph") << "fgascii" << QPoint(6, 1) << QPoint(6, 1)
                                   << QStringList{"Dir= 16", "Hex= 01", QStringLiteral("Ascii= ") + QChar(0x263A)}
                                   << QPoint(6, 1);
    // Pressed on 0x23, which holds 'B' (42), and released on 0x45, which holds 'A' (41). The
    // address and the hex value come from the release cell, the character from the press cell, and
    // the current cell ends at the release.
    QTest::newRow("character drag") << "fgascii" << QPoint(3, 2) << QPoint(5, 4)
                                    << QStringList{"Dir= 45", "Hex= 41", "Ascii= B"} << QPoint(5, 4);
    QTest::newRow("hex first byte") << "fghex" << QPoint(0, 0) << QPoint(0, 0)
                                    << QStringList{"Dir= 0", "Hex= FF", ff} << QPoint(0, 0);
    QTest::newRow("hex last byte") << "fghex" << QPoint(15, 4095) << QPoint(15, 4095)
                                   << QStringList{"Dir= FFFF", "Hex= FF", ff} << QPoint(15, 4095);
    // The same drag in the hex grid gives the other mixture: the hex value 42 comes from the press
    // cell, the address and the character from the release cell, and the current cell stays at the
    // press.
    QTest::newRow("hex drag") << "fghex" << QPoint(3, 2) << QPoint(5, 4)
                              << QStringList{"Dir= 45", "Hex= 42", "Ascii= A"} << QPoint(3, 2);
}

void TestEditor::clickStatus()
{
    QFETCH(QString, grid);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QStringList, panels);
    QFETCH(QPoint, current);
    // The bytes used by the data rows: the smiley at 0x16, and two different letters at the two
    // ends of the drag, so that the panels show which end each was read from.
    m_editor->mostrarByte(0x16, 0x01);
    m_editor->mostrarByte(0x23, 'B');
    m_editor->mostrarByte(0x45, 'A');
    QStringList shown(3);
    connect(m_editor, &EditorGrids::statusPanel, this, [&shown](int panel, const QString& text) {
        // Guards the index below. A failure leaves only this lambda, and the comparison of the
        // panels then fails as well.
        QVERIFY(panel >= 3 && panel <= 5);
        shown[panel - 3] = text;
    });
    // The fetched string named grid hides the member function, hence this->.
    FlexGrid* g = this->grid(grid);
    showCell(g, press.y(), press.x());
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, cellCentre(g, press.y(), press.x()));
    QTest::mouseMove(g->viewport(), cellCentre(g, release.y(), release.x()));
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, cellCentre(g, release.y(), release.x()));
    QCOMPARE(shown, panels);
    QCOMPARE(QPoint(g->Col(), g->Row()), current);
}

// A click on an address moves that grid's own row and nothing else: no status, no box even with
// editing on, and the other grids keep their current row.
void TestEditor::clickInAddressGridChangesNothing()
{
    QSignalSpy status(m_editor, &EditorGrids::statusPanel);
    m_editor->habilitarEdicion();
    click(m_editor->fgdir(), 5, 0);
    QCOMPARE(m_editor->fgdir()->Row(), 5);
    QCOMPARE(status.size(), 0);
    QVERIFY(m_editor->HEXcelda()->isHidden());
    QVERIFY(m_editor->txtcelda()->isHidden());
    QCOMPARE(m_editor->fghex()->Row(), 0);
    QCOMPARE(m_editor->fgascii()->Row(), 0);
}

// Moving the current cell with the keyboard must not report a byte; the status follows mouse
// clicks. Down leads to row 1, and PageDown must go beyond it.
void TestEditor::keyboardLeavesStatus()
{
    QSignalSpy status(m_editor, &EditorGrids::statusPanel);
    FlexGrid* h = m_editor->fghex();
    h->setFocus();
    QTest::keyClick(h, Qt::Key_Down);
    QTest::keyClick(h, Qt::Key_PageDown);
    QVERIFY(h->Row() > 1);
    QCOMPARE(status.size(), 0);
}

// --- in-place editors -------------------------------------------------------------

void TestEditor::editingOffOpensNoBox()
{
    click(m_editor->fgascii(), 3, 4);
    click(m_editor->fghex(), 3, 4);
    QVERIFY(m_editor->txtcelda()->isHidden());
    QVERIFY(m_editor->HEXcelda()->isHidden());

    openAt(m_editor->fgascii(), 3, 4);
    const QRect placed = m_editor->txtcelda()->geometry();
    // Switching editing off does not hide a box that is already open. It stays visible where it
    // was, and a click on another cell neither moves it nor opens the other box.
    m_editor->olvidarEdicion();
    click(m_editor->fgascii(), 6, 7);
    QVERIFY(m_editor->txtcelda()->isVisible());
    QCOMPARE(m_editor->txtcelda()->geometry(), placed);
    QVERIFY(m_editor->HEXcelda()->isHidden());
}

void TestEditor::boxLiesOverItsCell_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    for (const QString g : {"fghex", "fgascii"}) {
        QTest::newRow(qPrintable(g + " top")) << g << 0 << 0 << 0;
        QTest::newRow(qPrintable(g + " scrolled")) << g << 100 << 105 << 7;
        QTest::newRow(qPrintable(g + " chip's last row")) << g << 511 << 511 << 15;
        QTest::newRow(qPrintable(g + " bottom line")) << g << 20 << 32 << 15;
        // With row 20 on top and rows 18 pixels high, row 33 begins 13 * 18 = 234 pixels down,
        // where just its upper part fits into the viewport.
        QTest::newRow(qPrintable(g + " partly shown")) << g << 20 << 33 << 4;
    }
}

void TestEditor::boxLiesOverItsCell()
{
    QFETCH(QString, grid);
    QFETCH(int, top);
    QFETCH(int, row);
    QFETCH(int, col);
    FlexGrid* g = this->grid(grid);
    g->setTopRow(top);
    // The value 2 gives "02" in the hex box and the dark smiley in the character box, so the text
    // shows which box was filled and from which grid.
    m_editor->mostrarByte(row * 16 + col, 0x02);
    m_editor->habilitarEdicion();
    // Pressed where the cell shows, even when only its top edge does.
    const QRect shown = g->visualRect(g->model()->index(row, col));
    QVERIFY(g->viewport()->rect().contains(shown.topLeft() + QPoint(2, 2)));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, shown.topLeft() + QPoint(2, 2));
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(col, row));
    QLineEdit* box = g == m_editor->fghex() ? m_editor->HEXcelda() : m_editor->txtcelda();
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(box->isVisible());
    // The cell's place is computed again after the click, because clicking a partly shown row
    // scrolls it fully into view. The rectangle taken before the click would be out of date.
    QCOMPARE(box->geometry(), cellInWindow(g, row, col));
    QCOMPARE(box->geometry().topLeft(), g->pos() + QPoint(g->CellLeft(), g->CellTop()));
    QVERIFY(g->viewport()->rect().contains(g->visualRect(g->model()->index(row, col))));
    QCOMPARE(box->text(), g == m_editor->fghex() ? QStringLiteral("02") : QString(QChar(0x263B)));
    QCOMPARE(box->cursorPosition(), 0);
    QCOMPARE(box->palette().color(QPalette::Base), QColor(0, 255, 0));
    // The corner pixel already has the base colour, so the box has no frame that would cut into
    // the cell.
    QCOMPARE(box->grab().toImage().pixelColor(0, 0), QColor(0, 255, 0));
    // The box lies over the grids.
    QCOMPARE(m_window->childAt(box->geometry().center()), box);
}

void TestEditor::boxFollowsItsCellWhenScrolled()
{
    FlexGrid* a = m_editor->fgascii();
    openAt(a, 4, 2);
    QLineEdit* box = m_editor->txtcelda();

    // Row 4 is still in view with row 2 on top, so the box has to move up with its cell by two
    // rows.
    m_editor->fgdir()->setTopRow(2);
    QCOMPARE(box->geometry(), cellInWindow(a, 4, 2));
    QVERIFY(box->isVisible());

    // The cell is now out of view. The box hides and hands the focus to its grid, so that keys
    // such as PageDown still have somewhere to go.
    m_editor->fgdir()->setTopRow(200);
    QVERIFY(box->isHidden());
    QCOMPARE(QApplication::focusWidget(), a);

    // Bringing the cell back restores the box, its place and the focus, and the next character
    // goes into the same cell (4, 2). Hiding the box does not end the edit.
    a->setTopRow(1);
    QVERIFY(box->isVisible());
    QCOMPARE(box->geometry(), cellInWindow(a, 4, 2));
    QCOMPARE(QApplication::focusWidget(), box);
    type(QStringLiteral("Q"));
    QCOMPARE(m_editor->charCell(4, 2), QByteArray("Q"));
}

void TestEditor::typingRunsPastTheVisibleRows()
{
    FlexGrid* h = m_editor->fghex();
    // The number of rows that fit whole. With row 0 on top, the last of them is visible - 1.
    const int visible = h->viewport()->height() / h->RowHeight(0);
    openAt(h, visible - 1, 15);
    // The second digit completes the byte in the last column, so the edit moves to column 0 of the
    // next row. That row is not fully in view, which forces a scroll that the other two grids must
    // follow.
    type(QStringLiteral("7E"));
    QCOMPARE(h->TextMatrix(visible - 1, 15), QByteArray("7E"));
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(0, visible));
    QVERIFY(h->TopRow() > 0);
    QCOMPARE(m_editor->fgascii()->TopRow(), h->TopRow());
    QCOMPARE(m_editor->fgdir()->TopRow(), h->TopRow());
    QCOMPARE(m_editor->HEXcelda()->geometry(), cellInWindow(h, visible, 0));
    QVERIFY(m_editor->HEXcelda()->isVisible());
}

void TestEditor::typeCharacter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("A") << "A" << QByteArray("A") << QByteArray("41");
    QTest::newRow("space") << " " << QByteArray(" ") << QByteArray("20");
    QTest::newRow("e acute") << QString(QChar(0x00E9)) << byte(0xE9) << QByteArray("E9");
    QTest::newRow("euro") << QString(QChar(0x20AC)) << byte(0x80) << QByteArray("80");
    // A character that Windows-1252 cannot hold is stored as a question mark, and the cell then
    // really contains 3F.
    QTest::newRow("not in 1252") << QString(QChar(0x0142)) << QByteArray("?") << QByteArray("3F");
}

// Types one character into the first cell and checks the stored byte, its hex digits, the label
// and the step to the next cell.
void TestEditor::typeCharacter()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, hex);
    FlexGrid* a = m_editor->fgascii();
    openAt(a, 0, 0);
    type(typed);
    QCOMPARE(m_editor->charCell(0, 0), cell);
    QCOMPARE(m_editor->fghex()->TextMatrix(0, 0), hex);
    // The byte is stored by Windows-1252 but drawn by code page 437. A typed e acute is stored as
    // E9, for which the label shows a capital theta.
    QCOMPARE(m_editor->lblcelda()->text(), QString(cp437Glyph(std::uint8_t(cell[0]))));
    QCOMPARE(QPoint(a->Col(), a->Row()), QPoint(1, 0));
    // The box already belongs to the next cell and shows its contents, the glyph of 255.
    QCOMPARE(m_editor->txtcelda()->text(), QString(kGlyph255));
    QCOMPARE(m_editor->txtcelda()->geometry(), cellInWindow(a, 0, 1));
    QCOMPARE(m_editor->filamaxima(), 0);
    QCOMPARE(m_editor->charCell(0, 1), byte(255));
}

void TestEditor::nonInsertingKeysOnlyMove_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Backspace") << int(Qt::Key_Backspace);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestEditor::nonInsertingKeysOnlyMove()
{
    QFETCH(int, key);
    FlexGrid* a = m_editor->fgascii();
    // Address 0x31 is row 3, column 1, the cell the key should lead to. Its 'x' must appear in the
    // box, which shows that the box was filled again after the move.
    m_editor->mostrarByte(0x31, 'x');
    openAt(a, 3, 0);
    this->key(Qt::Key(key));
    QCOMPARE(QPoint(a->Col(), a->Row()), QPoint(1, 3));
    QCOMPARE(m_editor->txtcelda()->text(), QStringLiteral("x"));
    QCOMPARE(m_editor->charCell(3, 0), byte(255));
    QCOMPARE(m_editor->charCell(3, 1), QByteArray("x"));
    QCOMPARE(m_editor->fghex()->TextMatrix(3, 0), QByteArray("FF"));
    // Still zero although the key was pressed in row 3: moving on without writing sets no mark.
    QCOMPARE(m_editor->filamaxima(), 0);
}

void TestEditor::endOfRow_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("row");
    QTest::addColumn<QPoint>("next");
    QTest::newRow("characters row 7") << "fgascii" << 7 << QPoint(0, 8);
    // After the last byte of the chip the column goes back to 0 but the row stays 511, so typing
    // cannot run into the rows past the chip.
    QTest::newRow("characters chip's last row") << "fgascii" << 511 << QPoint(0, 511);
    QTest::newRow("hex row 7") << "fghex" << 7 << QPoint(0, 8);
    QTest::newRow("hex chip's last row") << "fghex" << 511 << QPoint(0, 511);
}

void TestEditor::endOfRow()
{
    QFETCH(QString, grid);
    QFETCH(int, row);
    QFETCH(QPoint, next);
    FlexGrid* g = this->grid(grid);
    openAt(g, row, 15);
    // "41" in the hex grid and "A" in the character grid are the same byte, so the checks below
    // hold for both.
    type(g == m_editor->fghex() ? QStringLiteral("41") : QStringLiteral("A"));
    QCOMPARE(m_editor->charCell(row, 15), QByteArray("A"));
    QCOMPARE(m_editor->fghex()->TextMatrix(row, 15), QByteArray("41"));
    QCOMPARE(QPoint(g->Col(), g->Row()), next);
    QLineEdit* box = g == m_editor->fghex() ? m_editor->HEXcelda() : m_editor->txtcelda();
    QCOMPARE(box->geometry(), cellInWindow(g, next.y(), next.x()));
    QCOMPARE(m_editor->filamaxima(), row);
}

void TestEditor::hexPair()
{
    FlexGrid* h = m_editor->fghex();
    // Address 0x56 is row 5, column 6, the cell after the one being edited. Its 3C shows that the
    // box moves on with the right contents.
    m_editor->mostrarByte(0x56, 0x3C);
    openAt(h, 5, 5);
    QCOMPARE(m_editor->HEXcelda()->text(), QStringLiteral("FF"));

    // One digit is kept in the box and the counter alone. Neither grid changes and the edit does
    // not move until the second digit completes the byte.
    type(QStringLiteral("4"));
    QCOMPARE(m_editor->HEXcelda()->text(), QStringLiteral("4"));
    QCOMPARE(m_editor->cuentadigitos(), 1);
    QCOMPARE(m_editor->digitospendientes(), QByteArray("4"));
    QCOMPARE(h->TextMatrix(5, 5), QByteArray("FF"));
    QCOMPARE(m_editor->charCell(5, 5), byte(255));
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(5, 5));

    type(QStringLiteral("1"));
    QCOMPARE(h->TextMatrix(5, 5), QByteArray("41"));
    QCOMPARE(m_editor->charCell(5, 5), QByteArray("A"));
    QCOMPARE(m_editor->cuentadigitos(), 0);
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(6, 5));
    QCOMPARE(m_editor->HEXcelda()->text(), QStringLiteral("3C"));
    QCOMPARE(m_editor->HEXcelda()->geometry(), cellInWindow(h, 5, 6));
    QCOMPARE(m_editor->filamaxima(), 5);

    // Zero is a valid byte: the character cell must hold one NUL and not end up empty.
    type(QStringLiteral("00"));
    QCOMPARE(h->TextMatrix(5, 6), QByteArray("00"));
    QCOMPARE(m_editor->charCell(5, 6), byte(0));
}

void TestEditor::rejectedHexKeys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");  // used when typed is empty
    QTest::addColumn<bool>("pending");
    QTest::newRow("G") << "G" << 0 << false;
    QTest::newRow("space") << " " << 0 << false;
    QTest::newRow("Backspace") << "" << int(Qt::Key_Backspace) << false;
    QTest::newRow("Enter") << "" << int(Qt::Key_Return) << false;
    QTest::newRow("Escape") << "" << int(Qt::Key_Escape) << false;
    QTest::newRow("g after a digit") << "g" << 0 << true;
    QTest::newRow("Backspace after a digit") << "" << int(Qt::Key_Backspace) << true;
}

// Sends a key that is not a hex digit and checks that it is reported once and changes nothing: not
// the box, the digit count, the current cell or the grids.
void TestEditor::rejectedHexKeys()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, pending);
    FlexGrid* h = m_editor->fghex();
    openAt(h, 2, 2);
    if (pending)
        type(QStringLiteral("7"));
    const QString boxBefore = m_editor->HEXcelda()->text();
    const int count = m_editor->cuentadigitos();
    // The spy is set up after the pending digit, so it counts the rejected key alone.
    QSignalSpy rejected(m_editor, &EditorGrids::keyRejected);
    if (typed.isEmpty())
        this->key(Qt::Key(key));
    else
        type(typed);
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(m_editor->HEXcelda()->text(), boxBefore);
    QCOMPARE(m_editor->cuentadigitos(), count);
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(2, 2));
    QCOMPARE(h->TextMatrix(2, 2), QByteArray("FF"));
    QCOMPARE(m_editor->charCell(2, 2), byte(255));
    // The digit typed before the rejected key still counts: 7, then the refused key, then E gives
    // 7E.
    if (pending) {
        type(QStringLiteral("E"));
        QCOMPARE(h->TextMatrix(2, 2), QByteArray("7E"));
    }
}

void TestEditor::pendingDigitSurvivesAClick()
{
    FlexGrid* h = m_editor->fghex();
    openAt(h, 1, 1);
    type(QStringLiteral("4"));
    // The pending digit belongs to the editor, not to a cell. The box shows the new cell's FF, but
    // the 4 still waits, so the 2 typed next writes 42 into (9, 12) and leaves (1, 1) alone.
    click(h, 9, 12);
    QCOMPARE(m_editor->HEXcelda()->text(), QStringLiteral("FF"));
    QCOMPARE(m_editor->cuentadigitos(), 1);
    type(QStringLiteral("2"));
    QCOMPARE(h->TextMatrix(9, 12), QByteArray("42"));
    QCOMPARE(m_editor->charCell(9, 12), QByteArray("B"));
    QCOMPARE(h->TextMatrix(1, 1), QByteArray("FF"));
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(13, 9));
}

void TestEditor::skinForgetsPendingDigit()
{
    FlexGrid* h = m_editor->fghex();
    openAt(h, 1, 1);
    type(QStringLiteral("4"));
    // Unlike a click, this call drops the pending digit. If the 4 survived, the "23" typed next
    // would begin by writing 42 into cell (3, 3).
    m_editor->olvidarEdicion();
    QVERIFY(!m_editor->edicionhabilitada());
    QCOMPARE(m_editor->cuentadigitos(), 0);
    openAt(h, 3, 3);
    type(QStringLiteral("23"));
    QCOMPARE(h->TextMatrix(3, 3), QByteArray("23"));
    QCOMPARE(h->TextMatrix(1, 1), QByteArray("FF"));
}

// The bound of programming from the editor is the highest marked row: it
// falls with an undo, and goes with a program or a clearing.
void TestEditor::filamaximaFollowsTheMarks()
{
    FlexGrid* a = m_editor->fgascii();
    openAt(a, 5, 0);
    type(QStringLiteral("a"));
    QCOMPARE(m_editor->filamaxima(), 5);
    openAt(m_editor->fghex(), 20, 3);
    type(QStringLiteral("11"));
    QCOMPARE(m_editor->filamaxima(), 20);
    openAt(a, 3, 0);
    type(QStringLiteral("b"));
    QCOMPARE(m_editor->filamaxima(), 20);
    m_editor->opcionlimpiar();  // the window's "&Limpiar" clears the edits too
    m_editor->olvidarEdicion();
    QCOMPARE(m_editor->filamaxima(), 20);
    // The first undo takes back the 'b' in row 3 and leaves row 20 the highest; the second takes
    // back row 20, so the bound falls to 5.
    m_editor->undo();
    m_editor->undo();
    QCOMPARE(m_editor->filamaxima(), 5);
    // Programming removes the marks but keeps the steps, so the redo below still works. It puts
    // the 11 back into row 20, where the chip was programmed with the older value, and the row is
    // marked again.
    m_editor->programmed();
    QCOMPARE(m_editor->filamaxima(), 0);
    QVERIFY(!m_editor->hasEdits());
    m_editor->redo();
    QCOMPARE(m_editor->filamaxima(), 20);
    // Unlike programmed(), this empties the history as well, so nothing is left to undo.
    m_editor->clearEdits();
    QCOMPARE(m_editor->filamaxima(), 0);
    QVERIFY(!m_editor->canUndo());
}

void TestEditor::keysMoveTheEditedCell_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QPoint>("from");  // (col, row)
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("pages");  // screens of rows added to `to`
    for (const QString g : {"fghex", "fgascii"}) {
        // Starts a data row with the grid's name already filled in as its first column; the caller
        // adds the remaining five.
        auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(g + " " + name)) << g; };
        row("Down") << QPoint(0, 2) << int(Qt::Key_Down) << false << QPoint(0, 3) << 0;
        row("Up") << QPoint(4, 200) << int(Qt::Key_Up) << false << QPoint(4, 199) << 0;
        row("Right") << QPoint(4, 200) << int(Qt::Key_Right) << false << QPoint(5, 200) << 0;
        row("Right at the row's end") << QPoint(15, 200) << int(Qt::Key_Right) << false << QPoint(0, 201) << 0;
        row("Left at the row's start") << QPoint(0, 200) << int(Qt::Key_Left) << false << QPoint(15, 199) << 0;
        // The target is given as the starting row plus one page. The height of a page is known
        // only once the window exists, so the test adds it.
        row("PageDown") << QPoint(3, 200) << int(Qt::Key_PageDown) << false << QPoint(3, 200) << 1;
        row("PageUp") << QPoint(3, 200) << int(Qt::Key_PageUp) << false << QPoint(3, 200) << -1;
        row("Home") << QPoint(9, 200) << int(Qt::Key_Home) << false << QPoint(0, 200) << 0;
        row("End") << QPoint(9, 200) << int(Qt::Key_End) << false << QPoint(15, 200) << 0;
        row("Ctrl+Home") << QPoint(9, 200) << int(Qt::Key_Home) << true << QPoint(0, 0) << 0;
        // The end is the chip's last byte, row 511, and not the last row of the grid, 4095.
        row("Ctrl+End") << QPoint(9, 200) << int(Qt::Key_End) << true << QPoint(15, 511) << 0;
        // At the chip's edges the cell stays inside it.
        row("Up at 0000") << QPoint(0, 0) << int(Qt::Key_Up) << false << QPoint(0, 0) << 0;
        row("Left at 0000") << QPoint(0, 0) << int(Qt::Key_Left) << false << QPoint(0, 0) << 0;
        row("PageUp near 0000") << QPoint(2, 3) << int(Qt::Key_PageUp) << false << QPoint(2, 0) << 0;
        row("Down at 1FF0") << QPoint(0, 511) << int(Qt::Key_Down) << false << QPoint(0, 511) << 0;
        // Moving right from the last byte stays on it, whereas typing there goes back to column 0
        // of the same row.
        row("Right at 1FFF") << QPoint(15, 511) << int(Qt::Key_Right) << false << QPoint(15, 511) << 0;
        row("PageDown near 1FFF") << QPoint(6, 505) << int(Qt::Key_PageDown) << false << QPoint(6, 511) << 0;
        row("Ctrl+End at 1FFF") << QPoint(15, 511) << int(Qt::Key_End) << true << QPoint(15, 511) << 0;
    }
}

void TestEditor::keysMoveTheEditedCell()
{
    QFETCH(QString, grid);
    QFETCH(QPoint, from);
    QFETCH(int, key);
    QFETCH(bool, ctrl);
    QFETCH(QPoint, to);
    QFETCH(int, pages);
    FlexGrid* g = this->grid(grid);
    // The rows near the chip's edges need a page of at least six rows: from 505, six rows down
    // reach 511, and from 3, three rows up reach 0. With a smaller page they would not meet the
    // edge.
    QVERIFY(g->visibleRows() > 5);
    to.ry() += pages * g->visibleRows();
    openAt(g, from.y(), from.x());
    QLineEdit* box = g == m_editor->fghex() ? m_editor->HEXcelda() : m_editor->txtcelda();
    QTest::keyClick(box, Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(QPoint(g->Col(), g->Row()), to);
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->geometry(), cellInWindow(g, to.y(), to.x()));
    for (FlexGrid* other : {m_editor->fgdir(), m_editor->fghex(), m_editor->fgascii()})
        QCOMPARE(other->TopRow(), g->TopRow());
    // The next byte typed lands on the cell moved to.
    type(g == m_editor->fghex() ? QStringLiteral("CC") : QStringLiteral("\u00CC"));
    // "CC" in the hex box and the letter U+00CC in the character box both write the byte CC, so
    // one comparison serves both grids.
    QCOMPARE(m_editor->charCell(to.y(), to.x()), byte(0xCC));
    QCOMPARE(m_editor->filamaxima(), to.y());
}

void TestEditor::tabSwitchesPanes()
{
    FlexGrid* h = m_editor->fghex();
    FlexGrid* a = m_editor->fgascii();
    openAt(h, 300, 6);
    // Tab opens the other grid's box on the same cell, so one byte can be edited from either side
    // without the mouse.
    QTest::keyClick(m_editor->HEXcelda(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_editor->txtcelda());
    QCOMPARE(QPoint(a->Col(), a->Row()), QPoint(6, 300));
    QCOMPARE(m_editor->txtcelda()->geometry(), cellInWindow(a, 300, 6));
    type(QStringLiteral("Q"));
    QCOMPARE(h->TextMatrix(300, 6), QByteArray("51"));
    QTest::keyClick(m_editor->txtcelda(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), m_editor->HEXcelda());
    // The 'Q' moved the edit from column 6 to 7, and Shift+Tab carries that new position back to
    // the hex grid.
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(7, 300));
    // Ctrl+Tab leaves the editor along the focus chain.
    QTest::keyClick(m_editor->HEXcelda(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(QApplication::focusWidget() != m_editor->HEXcelda());
    QVERIFY(QApplication::focusWidget() != m_editor->txtcelda());
}

void TestEditor::lowerCaseDigits()
{
    FlexGrid* h = m_editor->fghex();
    openAt(h, 2, 2);
    type(QStringLiteral("ab"));
    QCOMPARE(h->TextMatrix(2, 2), QByteArray("AB"));
    QCOMPARE(m_editor->charCell(2, 2), byte(0xAB));
    // A single digit is turned to upper case as soon as it is typed, in the box as well as in the
    // pending digits, and not just when the byte is written.
    type(QStringLiteral("c"));
    QCOMPARE(m_editor->HEXcelda()->text(), QStringLiteral("C"));
    QCOMPARE(m_editor->digitospendientes(), QByteArray("C"));
    type(QStringLiteral("F"));
    QCOMPARE(h->TextMatrix(2, 3), QByteArray("CF"));
}

void TestEditor::undoRedoAcrossPanes()
{
    FlexGrid* h = m_editor->fghex();
    // The cell holds 05 before it is edited, so the undo has to bring back that value; restoring a
    // fixed FF would fail.
    m_editor->mostrarByte(0x11, 0x05);
    openAt(h, 1, 1);
    type(QStringLiteral("41"));
    openAt(m_editor->fgascii(), 2, 2);
    key(Qt::Key_Return);  // moves, writes nothing
    type(QStringLiteral("Z"));
    QVERIFY(m_editor->isTyped(0x11));
    QVERIFY(m_editor->isTyped(0x23));
    QVERIFY(!m_editor->isTyped(0x22));

    // Both grids share one history, so the latest step goes first whichever grid it came from: the
    // 'Z' in the character grid, then the 41 in the hex grid. Undoing also returns the current
    // cell to the place of the change.
    m_editor->undo();
    QCOMPARE(m_editor->charCell(2, 3), byte(255));
    QCOMPARE(h->TextMatrix(2, 3), QByteArray("FF"));
    QVERIFY(!m_editor->isTyped(0x23));
    QCOMPARE(QPoint(m_editor->fgascii()->Col(), m_editor->fgascii()->Row()), QPoint(3, 2));
    m_editor->undo();
    QCOMPARE(h->TextMatrix(1, 1), QByteArray("05"));
    QCOMPARE(m_editor->charCell(1, 1), byte(5));
    QVERIFY(!m_editor->hasEdits());
    QVERIFY(!m_editor->canUndo());
    QCOMPARE(m_editor->filamaxima(), 0);

    m_editor->redo();
    m_editor->redo();
    QVERIFY(!m_editor->canRedo());
    QCOMPARE(h->TextMatrix(1, 1), QByteArray("41"));
    QCOMPARE(h->TextMatrix(2, 3), QByteArray("5A"));
    QVERIFY(m_editor->isTyped(0x11) && m_editor->isTyped(0x23));
    // The two redone edits are in rows 1 and 2, and the higher one counts.
    QCOMPARE(m_editor->filamaxima(), 2);

    // A new byte after an undo leaves nothing to redo.
    m_editor->undo();
    openAt(h, 0, 0);
    type(QStringLiteral("00"));
    QVERIFY(!m_editor->canRedo());
    QCOMPARE(h->TextMatrix(2, 3), QByteArray("FF"));
}

void TestEditor::undoTakesAPendingDigitFirst()
{
    FlexGrid* h = m_editor->fghex();
    openAt(h, 0, 0);
    // The full byte goes into the first cell. The 3 that follows waits in the second cell as half
    // a byte.
    type(QStringLiteral("12"));
    type(QStringLiteral("3"));
    QVERIFY(m_editor->canUndo());
    // The first undo drops the waiting digit and shows the cell's own FF again; the 12 stays. It
    // takes another undo to reach the written byte.
    m_editor->undo();
    QCOMPARE(m_editor->cuentadigitos(), 0);
    QCOMPARE(m_editor->HEXcelda()->text(), QStringLiteral("FF"));
    QCOMPARE(h->TextMatrix(0, 0), QByteArray("12"));
    m_editor->undo();
    QCOMPARE(h->TextMatrix(0, 0), QByteArray("FF"));
}

void TestEditor::fillIsOneStep()
{
    FlexGrid* h = m_editor->fghex();
    openAt(h, 1, 0);
    type(QStringLiteral("77"));
    // Both ends are included: 0x08 to 0x2F is 40 bytes, running over the 77 at 0x10. Their
    // neighbours 0x07 and 0x30 must stay FF.
    m_editor->fill(0x08, 0x2F, 0x00);
    for (int a : {0x08, 0x10, 0x2F})
        QCOMPARE(m_editor->charCell(a / 16, a % 16), byte(0));
    QCOMPARE(m_editor->charCell(0, 7), byte(255));
    QCOMPARE(m_editor->charCell(3, 0), byte(255));
    QVERIFY(m_editor->isTyped(0x2F) && !m_editor->isTyped(0x30));
    QCOMPARE(m_editor->filamaxima(), 2);
    // One undo takes back the whole fill. Cell 0x10 returns to the typed 77 and keeps its mark,
    // while 0x11, touched by the fill alone, loses its mark.
    m_editor->undo();
    QCOMPARE(h->TextMatrix(1, 0), QByteArray("77"));
    QCOMPARE(h->TextMatrix(1, 1), QByteArray("FF"));
    QVERIFY(m_editor->isTyped(0x10) && !m_editor->isTyped(0x11));
    QCOMPARE(m_editor->filamaxima(), 1);
    m_editor->undo();
    QCOMPARE(h->TextMatrix(1, 0), QByteArray("FF"));
    m_editor->redo();
    m_editor->redo();
    QCOMPARE(h->TextMatrix(1, 0), QByteArray("00"));
    // A fill past the chip's end stops at it.
    m_editor->fill(0x1FF0, 0x2010, 0x11);
    QCOMPARE(m_editor->charCell(511, 15), byte(0x11));
    QCOMPARE(m_editor->charCell(512, 0), byte(255));
}

// An undo after a program makes the cell differ from the chip again.
void TestEditor::undoAfterProgramMarks()
{
    openAt(m_editor->fghex(), 4, 4);
    type(QStringLiteral("AA"));
    m_editor->programmed();
    QVERIFY(!m_editor->isTyped(0x44));
    // The chip now holds AA while the undo shows FF again, so the cell is marked although its edit
    // is gone. The redo brings back AA, which matches the chip, and the mark goes.
    m_editor->undo();
    QVERIFY(m_editor->isTyped(0x44));
    QCOMPARE(m_editor->filamaxima(), 4);
    m_editor->redo();
    QVERIFY(!m_editor->isTyped(0x44));
    QVERIFY(!m_editor->hasEdits());
}

void TestEditor::rowsPastTheChipTakeNoEdit_data()
{
    QTest::addColumn<QString>("grid");
    QTest::newRow("hex") << "fghex";
    QTest::newRow("characters") << "fgascii";
}

void TestEditor::rowsPastTheChipTakeNoEdit()
{
    QFETCH(QString, grid);
    FlexGrid* g = this->grid(grid);
    QSignalSpy outside(m_editor, &EditorGrids::outsideChip);
    m_editor->habilitarEdicion();
    // Row 600 lies past the chip's 512 rows. The click reports the address, 600 * 16 + 3 = 9603,
    // and opens no box.
    click(g, 600, 3);
    QCOMPARE(outside.size(), 1);
    QCOMPARE(outside.at(0).at(0).toInt(), 600 * 16 + 3);
    QVERIFY(m_editor->HEXcelda()->isHidden());
    QVERIFY(m_editor->txtcelda()->isHidden());
    QCOMPARE(QApplication::focusWidget(), g);
    // The focus is on the grid, so these keys reach no box. No cell may change and no edit may be
    // recorded.
    type(QStringLiteral("41"));
    QCOMPARE(m_editor->charCell(600, 3), byte(255));
    QCOMPARE(m_editor->charCell(600, 4), byte(255));
    QVERIFY(!m_editor->hasEdits());
    for (FlexGrid* any : {m_editor->fgdir(), m_editor->fghex(), m_editor->fgascii()}) {
        // 8192 bytes divided by 16 give 512, the first row outside the chip. The model must agree
        // with this border exactly: row 512 is outside, row 511 is not.
        QCOMPARE(any->dimmedFrom(), 512);
        QVERIFY(any->model()->index(512, 0).data(FlexGrid::kOutsideRole).toBool());
        QVERIFY(!any->model()->index(511, 0).data(FlexGrid::kOutsideRole).toBool());
    }
}

// A load that covers part of the grids leaves the rest stale until written.
void TestEditor::cellsALoadLeavesAreStale()
{
    m_editor->beginBulk();
    // Writes 62 bytes, 0x00 to 0x3D, so the border between current and stale falls inside row 3:
    // 0x3E is column 14 of that row.
    for (int a = 0; a < 0x3E; ++a)
        m_editor->mostrarByte(a, 0x55);
    m_editor->endBulk();
    QVERIFY(!m_editor->isStale(0x3D));
    QVERIFY(m_editor->isStale(0x3E));
    QVERIFY(m_editor->isStale(0xFFFF));
    QVERIFY(m_editor->fghex()->model()->index(3, 14).data(FlexGrid::kStaleRole).toBool());
    openAt(m_editor->fghex(), 5, 0);
    type(QStringLiteral("12"));
    QVERIFY(!m_editor->isStale(0x50));
    QVERIFY(m_editor->isStale(0x51));
    // Typing made the cell current, and the undo must bring back its stale state along with its
    // old value.
    m_editor->undo();
    QVERIFY(m_editor->isStale(0x50));
    // A load covers the chip alone: its last byte 0x1FFF becomes current and 0x2000 stays stale.
    // The temporary image lives until the end of this statement, long enough for the call.
    m_editor->loadgrid(*std::make_unique<ReadImage>());
    QVERIFY(!m_editor->isStale(0x1FFF));
    QVERIFY(m_editor->isStale(0x2000));
    m_editor->opcionlimpiar();
    QVERIFY(!m_editor->isStale(0x2000));
}

void TestEditor::find_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("wrapped");
    QTest::newRow("from the start") << QByteArray("AB") << 0 << 0x100 << false;
    // Starting one past the match at 0x100 skips it and finds the pair at the very end of the
    // chip.
    QTest::newRow("the next one") << QByteArray("AB") << 0x101 << 0x1FFE << false;
    // The search starts on the second letter of the last pair, so that pair no longer counts. It
    // goes round to 0x100 and reports the wrap.
    QTest::newRow("wraps") << QByteArray("AB") << 0x1FFF << 0x100 << true;
    // 0x20F is the last column of row 32 and 0x210 the first of row 33, so a match may run across
    // rows.
    QTest::newRow("across a row") << QByteArray("CD") << 0 << 0x20F << false;
    QTest::newRow("not past the chip") << QByteArray("EF") << 0 << -1 << false;
    QTest::newRow("nowhere") << QByteArray("XYZ") << 5 << -1 << false;
}

void TestEditor::find()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, found);
    QFETCH(bool, wrapped);
    m_editor->mostrarByte(0x100, 'A');
    m_editor->mostrarByte(0x101, 'B');
    m_editor->mostrarByte(0x1FFE, 'A');
    m_editor->mostrarByte(0x1FFF, 'B');
    m_editor->mostrarByte(0x20F, 'C');
    m_editor->mostrarByte(0x210, 'D');
    m_editor->mostrarByte(0x1FFF, 'B');
    m_editor->mostrarByte(0x2000, 'F');
    m_editor->mostrarByte(0x1FFF, 'E');
    m_editor->mostrarByte(0x1FFF, 'B');
    // Starts as the opposite of what is expected, so the test passes only if find() really sets
    // it, also when nothing is found.
    bool didWrap = !wrapped;
    QCOMPARE(m_editor->find(bytes, from, &didWrap), found);
    QCOMPARE(didWrap, wrapped);
}

// Text that reached the box behind the key handler's back would be written
// into the cell of an earlier key: paste is refused, an input method's
// commit is typed like keys.
void TestEditor::textBehindTheKeyHandler_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QByteArray>("written");  // cells (0,3), (0,4) afterwards
    // Two FF bytes mean that both cells are untouched. The test also takes this value as the sign
    // that the edit should not have moved.
    QTest::newRow("Ctrl+V") << "paste" << QByteArray("\xFF\xFF");
    QTest::newRow("Shift+Insert") << "insert" << QByteArray("\xFF\xFF");
    QTest::newRow("input method") << "commit" << QByteArray("x\xE9");
}

void TestEditor::textBehindTheKeyHandler()
{
    QFETCH(QString, way);
    QFETCH(QByteArray, written);
    QApplication::clipboard()->setText(QStringLiteral("xyz"));
    FlexGrid* a = m_editor->fgascii();
    openAt(a, 0, 3);
    QLineEdit* box = m_editor->txtcelda();
    if (way == "paste") {
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else if (way == "insert") {
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        QInputMethodEvent commit;
        // Two characters arrive in one event, and each must go into a cell of its own: 'x' into
        // column 3 and E9 into column 4.
        commit.setCommitString(QStringLiteral("x") + QChar(0x00E9));
        QApplication::sendEvent(box, &commit);
    }
    QCOMPARE(m_editor->charCell(0, 3) + m_editor->charCell(0, 4), written);
    QCOMPARE(m_editor->charCell(0, 2), byte(255));
    QCOMPARE(m_editor->charCell(0, 5), byte(255));
    QCOMPARE(box->text(), QString(kGlyph255));
    // A refused paste leaves the edit on column 3; the two committed characters move it to column
    // 5. The cell there is FF in both cases, so the box shows the same glyph.
    const int moved = written == QByteArray("\xFF\xFF") ? 0 : 2;
    QCOMPARE(QPoint(a->Col(), a->Row()), QPoint(3 + moved, 0));
}

// A script of steps on a history of 32 cells: "t5" types cell 5, "f2-4" fills
// 2 to 4, "u" undoes, "r" redoes, "p" programs, "c" clears.
void TestEditor::historyMarks_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<bool>("canUndo");
    QTest::addColumn<bool>("canRedo");
    QTest::newRow("typed") << "t5 t9" << QList<int>{5, 9} << true << false;
    // The first edit of cell 5 still stands after the second is undone, so the cell keeps its
    // mark.
    QTest::newRow("typed twice, undone once") << "t5 t5 u" << QList<int>{5} << true << true;
    QTest::newRow("undone to nothing") << "t5 t9 u u" << QList<int>{} << false << true;
    QTest::newRow("redone") << "t5 u r" << QList<int>{5} << true << false;
    QTest::newRow("programmed") << "t5 t9 p" << QList<int>{} << true << false;
    // Programming wrote both cells. Undoing the step on 9 makes that cell differ from the chip,
    // while 5 still shows what was programmed and stays unmarked.
    QTest::newRow("undone after a program") << "t5 t9 p u" << QList<int>{9} << true << true;
    QTest::newRow("redone after that") << "t5 t9 p u r" << QList<int>{} << true << false;
    // The undo after programming leaves 5 marked, and the new step on 7 adds its own mark and
    // discards the redo. Undoing that step in the next row leaves 5 marked with no step left to
    // undo.
    QTest::newRow("new step after undoing a program") << "t5 p u t7" << QList<int>{5, 7} << true << false;
    QTest::newRow("that step undone") << "t5 p u t7 u" << QList<int>{5} << false << true;
    QTest::newRow("fill") << "t1 f2-4" << QList<int>{1, 2, 3, 4} << true << false;
    QTest::newRow("fill undone in one") << "t1 f2-4 u" << QList<int>{1} << true << true;
    // Just cells 30 and 31 of the range exist, with 32 cells in all; the rest of the fill is
    // dropped.
    QTest::newRow("fill past the cells") << "f30-40" << QList<int>{30, 31} << true << false;
    // A step with no cell inside the range is not recorded at all, so there is nothing to undo.
    QTest::newRow("only outside") << "t40" << QList<int>{} << false << false;
    QTest::newRow("cleared") << "t5 u t6 c" << QList<int>{} << false << false;
}

// Runs the script on an EditHistory alone, without widgets, and then compares the marks and what
// can still be undone or redone.
void TestEditor::historyMarks()
{
    QFETCH(QString, script);
    QFETCH(QList<int>, marked);
    QFETCH(bool, canUndo);
    QFETCH(bool, canRedo);
    EditHistory history(32);
    for (const QString& op : script.split(' ')) {
        if (op.startsWith('t')) {
            const int a = op.mid(1).toInt();
            history.record({{a, CellState{}, CellState{0x41, false, false}}});
        } else if (op.startsWith('f')) {
            EditHistory::Step step;
            // For "f2-4" the first expression cuts off the letter and takes the part before the
            // dash, 2; the second takes the part after it, 4. Both ends are filled.
            for (int a = op.mid(1).section('-', 0, 0).toInt(); a <= op.section('-', 1).toInt(); ++a)
                step.push_back({a, CellState{}, CellState{0, false, false}});
            history.record(step);
        } else if (op == "u") {
            // The return value is checked too, so a script may not undo more steps than it has
            // recorded.
            QVERIFY(history.undo());
        } else if (op == "r") {
            QVERIFY(history.redo());
        } else if (op == "p") {
            history.programmed();
        } else if (op == "c") {
            history.clear();
        }
    }
    QList<int> found;
    // Cells are collected in rising order, so the expected lists must be sorted as well; last()
    // below then is the highest mark.
    for (int a = 0; a < 32; ++a)
        if (history.marked(a))
            found << a;
    QCOMPARE(found, marked);
    QCOMPARE(history.anyMarked(), !marked.isEmpty());
    // With no marks the history answers -1, whereas filamaxima() of the editor gives 0.
    QCOMPARE(history.highestMarked(), marked.isEmpty() ? -1 : marked.last());
    QCOMPARE(history.canUndo(), canUndo);
    QCOMPARE(history.canRedo(), canRedo);
}

// Supplies main() with the application object that widgets, focus and clipboard need. The moc file
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
