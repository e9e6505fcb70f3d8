/*
 * Builds and runs three side-by-side grids that show a chip's bytes as addresses, hex text and
 * characters. dibujareditor() lays them out and gives the cells their starting texts; loads then
 * go through showByte(), which writes one value to the same row and column of the hex and
 * character grids. m_chipSize bounds the search and the dimming, while m_rows decides how many
 * cells exist, so cells() can exceed the chip. Between beginBulk() and endBulk(), m_loaded records
 * the cells written, so that the rest can be drawn stale. Typing and undo are handed on to
 * CellEditors, whose signals are passed out again.
 */
#include "editor/editorgrids.h"

#include "editor/celledit.h"
#include "editor/celleditors.h"
#include "editor/codepage.h"
#include "editor/flexgrid.h"
#include "editor/twips.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>

namespace at28 {

namespace {

constexpr int kRowHeightTwips = 270;
constexpr char kErased = '\xFF';
// A differing byte's background: a red no skin paints anything with.
const QColor kDifferenceColor(0xFF, 0x99, 0x99);
// A typed byte's background, which is neither that red nor a skin's colour.
const QColor kTypedColor(0xFF, 0xD8, 0x4D);

// The size is a qreal because five-digit addresses are drawn at 7.5 points. The TypeWriter hint
// steers Qt to a monospaced face where the named family is not installed.
QFont courierNew(qreal points)
{
    QFont f(QStringLiteral("Liberation Mono"));
    f.setPointSizeF(points);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

// The DOS "Terminal" font: a monospaced face holding the code page 437 glyphs.
QFont terminal(int points)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"), points);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

}  // namespace

// Members are initialised in the order the class declares them, so the widgets and m_chipSize are
// ready when CellEditors receives them. m_editors must stay declared after them.
EditorGrids::EditorGrids(QWidget* parent)
    : QObject(parent),
      m_fgdir(new FlexGrid(parent)),
      m_fghex(new FlexGrid(parent)),
      m_fgascii(new FlexGrid(parent)),
      m_HEXcelda(new CellEdit(parent)),
      m_txtcelda(new CellEdit(parent)),
      m_lblcelda(new QLabel(parent)),
      m_editors(new CellEditors(m_fghex, m_fgascii, m_HEXcelda, m_txtcelda, m_lblcelda, m_chipSize, this))
{
    placeWidgets(parent);
    connectGrids();
}

FlexGrid* EditorGrids::fgdir() const
{
    return m_fgdir;
}

FlexGrid* EditorGrids::fghex() const
{
    return m_fghex;
}

FlexGrid* EditorGrids::fgascii() const
{
    return m_fgascii;
}

QLabel* EditorGrids::lblcelda() const
{
    return m_lblcelda;
}

QLineEdit* EditorGrids::HEXcelda() const
{
    return m_HEXcelda;
}

QLineEdit* EditorGrids::txtcelda() const
{
    return m_txtcelda;
}

void EditorGrids::placeWidgets(QWidget* parent)
{
    m_fgdir->setObjectName(QStringLiteral("fgdir"));
    m_fghex->setObjectName(QStringLiteral("fghex"));
    m_fgascii->setObjectName(QStringLiteral("fgascii"));
    m_HEXcelda->setObjectName(QStringLiteral("HEXcelda"));
    m_txtcelda->setObjectName(QStringLiteral("txtcelda"));
    m_lblcelda->setObjectName(QStringLiteral("lblcelda"));

    // Each grid lies over the right-hand 375 twips of the one before, so of
    // the three vertical scroll bars only fgascii's shows.
    m_fgdir->setGeometry(twipRect(120, 1800, 900, 3735));
    // The overlap fixes the left edges: 120 + 900 - 375 = 645 here, and 645 + 5205 - 375 = 5475
    // for fgascii.
    m_fghex->setGeometry(twipRect(645, 1800, 5205, 3735));
    m_fgascii->setGeometry(twipRect(5475, 1800, 3420, 3735));

    const QColor windowText = parent->palette().color(QPalette::Text);
    m_fgdir->setFont(courierNew(9));
    m_fgdir->setForeColor(windowText);
    m_fghex->setFont(courierNew(9));
    m_fghex->setForeColor(windowText);
    m_fgascii->setFont(terminal(9));
    m_fgascii->setForeColor(Qt::black);
    m_fgascii->setGlyphs(FlexGrid::Glyphs::Cp437);

    m_HEXcelda->setFont([] { QFont f = courierNew(9); f.setBold(true); return f; }());
    m_txtcelda->setFont(terminal(12));
    m_lblcelda->setFont(terminal(9));
    for (QWidget* hidden : {static_cast<QWidget*>(m_HEXcelda), static_cast<QWidget*>(m_txtcelda),
                            static_cast<QWidget*>(m_lblcelda)})
        hidden->hide();

    // The stacking follows the overlap: each grid covers the scroll bar of the one to its left,
    // and the edit boxes are raised last so that they lie over the grids they edit.
    m_fghex->raise();
    m_fgascii->raise();
    m_HEXcelda->raise();
    m_txtcelda->raise();
    QWidget::setTabOrder(m_fgascii, m_fghex);
    QWidget::setTabOrder(m_fghex, m_fgdir);
}

void EditorGrids::connectGrids()
{
    connect(m_fgdir, &FlexGrid::Scroll, this, [this] { syncScroll(m_fgdir, m_fghex, m_fgascii); });
    connect(m_fghex, &FlexGrid::Scroll, this, [this] { syncScroll(m_fghex, m_fgdir, m_fgascii); });
    connect(m_fgascii, &FlexGrid::Scroll, this, [this] { syncScroll(m_fgascii, m_fgdir, m_fghex); });
    connect(m_fgascii, &FlexGrid::MouseUp, this, &EditorGrids::fgascii_MouseUp);
    connect(m_fghex, &FlexGrid::MouseUp, this, &EditorGrids::fghex_MouseUp);
    connect(m_editors, &CellEditors::keyRejected, this, &EditorGrids::keyRejected);
    connect(m_editors, &CellEditors::outsideChip, this, &EditorGrids::outsideChip);
    connect(m_editors, &CellEditors::historyChanged, this, &EditorGrids::historyChanged);
}

// --- layout and filling ---------------------------------------------------

void EditorGrids::setUpGrid(FlexGrid* grid, int cols, int colWidthTwips)
{
    // The grids share one row height, so each screen line is one byte row.
    // Set before the rows exist, it costs nothing; after, the header walks
    // every one of them.
    grid->setRows(0);
    grid->setDefaultRowHeight(twips(kRowHeightTwips));
    grid->setRows(m_rows);
    grid->setCols(cols);
    for (int c = 0; c < cols; ++c)
        grid->setColWidth(c, twips(colWidthTwips));
}

int EditorGrids::rowsFor(int chipBytes)
{
    // An 8 KB chip would need 512 rows but still gets 4096; a chip of 131072 bytes gets 8192.
    return std::max(kRows, chipBytes / kCols);
}

void EditorGrids::dibujareditor()
{
    // Lays the grids out from nothing, so whatever they showed is lost. Both byte grids are filled
    // with the same value, 255, once as the text "FF" and once as the raw byte, because the two
    // must agree cell by cell.
    setUpGrid(m_fgdir, 1, 500);
    // Five digits of the 9 point face would run under the hex grid.
    m_fgdir->setFont(courierNew(addressDigits(m_chipSize) > 4 ? 7.5 : 9));
    // The caret centres the single address column.
    m_fgdir->setFormatString(QStringLiteral("^"));
    fillAddresses();
    setUpGrid(m_fghex, kCols, 300);
    m_fghex->fill(QByteArrayLiteral("FF"));
    setUpGrid(m_fgascii, kCols, 200);
    m_fgascii->fill(QByteArray(1, kErased));
    dimPastChip();
    m_editors->setTypedColor(kTypedColor);
}

void EditorGrids::dimPastChip()
{
    // Rounded up, so a last row that the chip fills only in part is not dimmed: 100 bytes give
    // (100 + 15) / 16 = 7 rows.
    const int chipRows = (m_chipSize + kCols - 1) / kCols;
    for (FlexGrid* grid : {m_fgdir, m_fghex, m_fgascii})
        grid->setDimmedFrom(chipRows);
}

void EditorGrids::setChipBytes(int bytes)
{
    if (bytes == m_chipSize)
        return;
    // Compared before m_chipSize is overwritten. Another digit count needs a new layout even when
    // the rows stay the same, since the address texts and their font depend on it.
    const bool digitsChange = addressDigits(bytes) != addressDigits(m_chipSize);
    const int rows = rowsFor(bytes);
    // Above 64 KB, rowsFor() rounds down to whole rows and the size is cut to match: 65546 bytes
    // give 4096 rows and a size of 65536. A negative size becomes 0.
    m_chipSize = std::clamp(bytes, 0, rows * kCols);
    m_editors->setChipCells(m_chipSize);
    // Grids without rows are left alone; the new m_rows then waits for dibujareditor() to use it.
    const bool laidOut = m_fgdir->Rows() > 0;
    if (rows != m_rows || digitsChange) {
        m_rows = rows;
        if (laidOut)
            dibujareditor();
    }
    dimPastChip();
}

void EditorGrids::fillAddresses()
{
    const int width = addressDigits(m_chipSize);
    char digits[8];
    m_fgdir->beginBulk();
    for (int r = 0; r < m_rows; ++r) {
        const unsigned a = unsigned(r * kCols);
        // The highest digit comes first. For row 31 and four digits, a is 496, and shifts of 12,
        // 8, 4 and 0 give "01F0".
        for (int d = 0; d < width; ++d)
            digits[d] = hexDigit(a >> (4 * (width - 1 - d)));
        // The view points into digits, which the next row overwrites, so this relies on the grid
        // copying the bytes.
        m_fgdir->setTextMatrix(r, 0, QByteArray::fromRawData(digits, width));
    }
    m_fgdir->endBulk();
}

// The image must hold at least m_chipSize entries; the low byte of each is shown. Stale looks are
// cleared over that same range only, because the cells after it are not written here.
void EditorGrids::loadgrid(const ReadImage& image)
{
    m_fghex->beginBulk();
    m_fgascii->beginBulk();
    for (int a = 0; a < m_chipSize; ++a)
        showByte(a, static_cast<std::uint8_t>(image.vectorleido[std::size_t(a)] & 0xFF));
    m_fghex->clearLook(FlexGrid::Look::Stale, 0, m_chipSize);
    m_fgascii->clearLook(FlexGrid::Look::Stale, 0, m_chipSize);
    m_fghex->endBulk();
    m_fgascii->endBulk();
    m_editors->refreshBoxes();
}

void EditorGrids::opcionlimpiar()
{
    m_fghex->fill(QByteArrayLiteral("FF"));
    m_fgascii->fill(QByteArray(1, kErased));
    m_fghex->clearLook(FlexGrid::Look::Stale);
    m_fgascii->clearLook(FlexGrid::Look::Stale);
    m_editors->refreshBoxes();
}

// Addresses outside the grids are dropped, and both grids get the same list, which is what lets
// isMarked() ask for the mark in both.
void EditorGrids::markDifferences(const std::vector<int>& addresses)
{
    std::vector<int> marked;
    marked.reserve(addresses.size());
    for (int a : addresses)
        if (a >= 0 && a < cells())
            marked.push_back(a);  // row * 16 + col is the address itself
    m_fghex->setMarks(marked, kDifferenceColor);
    m_fgascii->setMarks(marked, kDifferenceColor);
}

void EditorGrids::clearMarks()
{
    m_fghex->clearMarks();
    m_fgascii->clearMarks();
}

bool EditorGrids::isMarked(int address) const
{
    // Address 500 lies in row 31, column 4, since 31 * 16 + 4 = 500.
    const int row = address / kCols;
    const int col = address % kCols;
    return m_fghex->isMarked(row, col) && m_fgascii->isMarked(row, col);
}

bool EditorGrids::hasEdits() const
{
    return m_editors->hasEdits();
}

bool EditorGrids::isTyped(int address) const
{
    const int row = address / kCols;
    const int col = address % kCols;
    return m_fghex->hasLook(row, col, FlexGrid::Look::Typed) && m_fgascii->hasLook(row, col, FlexGrid::Look::Typed);
}

bool EditorGrids::isStale(int address) const
{
    const int row = address / kCols;
    const int col = address % kCols;
    return m_fghex->hasLook(row, col, FlexGrid::Look::Stale) && m_fgascii->hasLook(row, col, FlexGrid::Look::Stale);
}

void EditorGrids::clearEdits()
{
    m_editors->clearEdits();
}

void EditorGrids::programmed()
{
    m_editors->programmed();
}

bool EditorGrids::canUndo() const
{
    return m_editors->canUndo();
}

bool EditorGrids::canRedo() const
{
    return m_editors->canRedo();
}

void EditorGrids::undo()
{
    m_editors->undo();
}

void EditorGrids::redo()
{
    m_editors->redo();
}

void EditorGrids::fill(int first, int last, std::uint8_t value)
{
    m_editors->fill(first, last, value);
}

int EditorGrids::currentAddress() const
{
    return m_editors->currentAddress();
}

bool EditorGrids::editingCharacters() const
{
    return m_editors->editedGrid() == m_fgascii;
}

void EditorGrids::goTo(int address, bool characters)
{
    // The limit is the grids' cells, not the chip's, so an address in the dimmed rows is accepted
    // here.
    if (address < 0 || address >= cells())
        return;
    m_editors->goTo(characters ? m_fgascii : m_fghex, address);
}

int EditorGrids::find(const QByteArray& bytes, int from, bool* wrapped) const
{
    if (wrapped)
        *wrapped = false;
    const int n = int(bytes.size());
    const int lastStart = m_chipSize - n;
    // An empty pattern or one longer than the chip is never found. This also keeps lastStart from
    // being negative in the loops below.
    if (n == 0 || lastStart < 0)
        return -1;
    auto matchesAt = [&](int a) {
        for (int i = 0; i < n; ++i) {
            const QByteArray c = charCell((a + i) / kCols, (a + i) % kCols);
            // An empty cell counts as a mismatch, and the test must come first because at(0) needs
            // a byte to read.
            if (c.isEmpty() || c.at(0) != bytes.at(i))
                return false;
        }
        return true;
    };
    from = std::clamp(from, 0, m_chipSize);
    for (int a = from; a <= lastStart; ++a)
        if (matchesAt(a))
            return a;
    // The second pass covers the starts the first one skipped, including a match that begins
    // before `from` and runs across it. In an 8192-byte chip, two bytes can start at 8190 at the
    // latest; from 8191 the first pass does nothing and this one tries 0 to 8190.
    for (int a = 0; a < std::min(from, lastStart + 1); ++a) {
        if (matchesAt(a)) {
            if (wrapped)
                *wrapped = true;
            return a;
        }
    }
    return -1;
}

void EditorGrids::habilitarEdicion()
{
    m_editors->habilitarEdicion();
}

void EditorGrids::terminarEdicion()
{
    m_editors->terminarEdicion();
}

void EditorGrids::olvidarEdicion()
{
    m_editors->olvidarEdicion();
}

bool EditorGrids::edicionhabilitada() const
{
    return m_editors->edicionhabilitada();
}

int EditorGrids::cuentadigitos() const
{
    return m_editors->cuentadigitos();
}

QByteArray EditorGrids::digitospendientes() const
{
    return m_editors->digitospendientes();
}

int EditorGrids::filaeditada() const
{
    return m_editors->filaeditada();
}

int EditorGrids::columnaeditada() const
{
    return m_editors->columnaeditada();
}

int EditorGrids::filamaxima() const
{
    return m_editors->filamaxima();
}

void EditorGrids::setSkinColor(const QColor& color)
{
    for (FlexGrid* grid : {m_fgdir, m_fghex, m_fgascii}) {
        grid->setBackColor(color);
        grid->setGridColor(Qt::black);
    }
}

void EditorGrids::beginBulk()
{
    m_fghex->beginBulk();
    m_fgascii->beginBulk();
    // One flag for each grid cell, also those past the chip. That the vector is not empty is also
    // how mostrarByte() and endBulk() know that a load is in progress.
    m_loaded.assign(std::size_t(cells()), false);
}

// The cells the load left alone show what was there before, which is not
// the file's: drawn faint, so that nobody programs them unawares.
void EditorGrids::endBulk()
{
    // The looks are set before the grids' own endBulk(), so they belong to the same bulk change as
    // the texts. Clearing m_loaded afterwards ends the load, and later single writes handle their
    // stale look themselves.
    if (!m_loaded.empty()) {
        m_loaded.flip();  // now: the cells left stale
        m_fghex->setLookWhere(FlexGrid::Look::Stale, m_loaded);
        m_fgascii->setLookWhere(FlexGrid::Look::Stale, m_loaded);
        m_loaded.clear();
    }
    m_fghex->endBulk();
    m_fgascii->endBulk();
    m_editors->refreshBoxes();
}

void EditorGrids::mostrarByte(int address, std::uint8_t value)
{
    if (address < 0 || address >= cells())
        return;
    // The text is written at once either way; only the stale look is put off during a load.
    showByte(address, value);
    if (!m_loaded.empty()) {
        m_loaded[std::size_t(address)] = true;  // endBulk() sets the looks of all
        return;
    }
    m_fghex->setLook(address / kCols, address % kCols, FlexGrid::Look::Stale, false);
    m_fgascii->setLook(address / kCols, address % kCols, FlexGrid::Look::Stale, false);
}

void EditorGrids::showByte(int address, std::uint8_t value)
{
    const int row = address / kCols;
    const int col = address % kCols;
    // The grids copy the bytes, so raw views of these spare 16,384
    // allocations when a whole chip is shown.
    const char character = char(value);
    // 0x0A gives '0' and 'A', so a byte shown here has its leading zero. Both arrays are locals
    // and the views on them are good only during these calls.
    const char pair[2] = {hexDigit(value >> 4u), hexDigit(value)};
    m_fgascii->setTextMatrix(row, col, QByteArray::fromRawData(&character, 1));
    m_fghex->setTextMatrix(row, col, QByteArray::fromRawData(pair, 2));
}

QByteArray EditorGrids::addressCell(int row) const
{
    return m_fgdir->TextMatrix(row, 0);
}

QByteArray EditorGrids::charCell(int row, int col) const
{
    return m_fgascii->TextMatrix(row, col);
}

// --- scrolling together and the clicked byte -------------------------------

void EditorGrids::syncScroll(FlexGrid* source, FlexGrid* first, FlexGrid* second)
{
    // Each write raises the target's own Scroll, which writes back; a write
    // of the value already there raises nothing, so the chain ends.
    first->setTopRow(source->TopRow());
    // The source's row is read again, not kept from before, because the write above may have run
    // back through the signals and moved the source.
    second->setTopRow(source->TopRow());
}

void EditorGrids::showStatus(FlexGrid* source, const QByteArray& hex, const QByteArray& ascii)
{
    // Row 31, column 15 is 31 * 16 + 15 = 511, shown as 1FF.
    const int address = source->RowSel() * kCols + source->ColSel();
    emit statusPanel(3, QStringLiteral("Dir= ") + QString::fromStdString(hexText(address)));
    emit statusPanel(4, QStringLiteral("Hex= ") + QString::fromLatin1(hex));
    emit statusPanel(5, QStringLiteral("Ascii= ") + cp437Text(ascii));
}

void EditorGrids::fgascii_MouseUp()
{
    const int r = m_fgascii->RowSel();
    const int c = m_fgascii->ColSel();
    showStatus(m_fgascii, m_fghex->TextMatrix(r, c), m_fgascii->Text());
    // The panels are sent before the current cell moves to where the button went up. The row goes
    // first, so a release in another row and column passes through a cell in between, and each
    // real move raises EnterCell.
    m_fgascii->setRow(m_fgascii->MouseRow());
    m_fgascii->setCol(m_fgascii->MouseCol());
}

// Only reports the byte; unlike its counterpart for the character grid, it leaves the current cell
// where the press put it.
void EditorGrids::fghex_MouseUp()
{
    const int r = m_fghex->RowSel();
    const int c = m_fghex->ColSel();
    showStatus(m_fghex, m_fghex->Text(), m_fgascii->TextMatrix(r, c));
}

}  // namespace at28
