/*
 * Turns keys typed into the boxes over the two grids into byte writes, and keeps both grids, the
 * undo history and the marks in step. A key takes two stages: the key-press handler notes the
 * cell, moves the grid on and returns text for the box; the change handler then finds the box one
 * character too long and writes the byte to the noted cell. Typing, fill, undo and redo all end in
 * write(), which sets both grids together. The chip's size is held by the history alone.
 */
#include "editor/celleditors.h"

#include "editor/celledit.h"
#include "editor/codepage.h"
#include "editor/flexgrid.h"
#include "image/memoryimage.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <string_view>

namespace at28 {

namespace {

const QColor kEditGreen(0, 255, 0);  // the boxes' colour value 65280
// Both grids show 16 bytes a row, so address = row * 16 + column: address 37 is row 2, column 5.
constexpr int kCols = 16;

QByteArray hexNoLeadingZeros(std::uint8_t v)
{
    return QByteArray::fromStdString(hexText(v));
}

}  // namespace

CellEditors::CellEditors(FlexGrid* fghex, FlexGrid* fgascii, CellEdit* HEXcelda, CellEdit* txtcelda,
                         QLabel* lblcelda, int chipCells, QObject* parent)
    : QObject(parent),
      m_fghex(fghex),
      m_fgascii(fgascii),
      m_HEXcelda(HEXcelda),
      m_txtcelda(txtcelda),
      m_lblcelda(lblcelda),
      m_history(chipCells)
{
    // A box keeps to its cell while the rows move under it; connected before
    // the grids scroll together, it moves before the partners follow.
    connect(m_fghex, &FlexGrid::Scroll, this, [this] { followCell(m_HEXcelda, m_fghex); });
    connect(m_fgascii, &FlexGrid::Scroll, this, [this] { followCell(m_txtcelda, m_fgascii); });
    connect(m_fgascii, &FlexGrid::EnterCell, this, [this] { openBox(m_txtcelda, m_fgascii); });
    connect(m_fghex, &FlexGrid::EnterCell, this, [this] { openBox(m_HEXcelda, m_fghex); });
    m_txtcelda->setKeyHandler([this](QChar code) { return txtcelda_KeyPress(code); });
    m_HEXcelda->setKeyHandler([this](QChar code) { return HEXcelda_KeyPress(code); });
    m_txtcelda->setMoveHandler([this](int key, Qt::KeyboardModifiers m) { return move(m_fgascii, key, m); });
    m_HEXcelda->setMoveHandler([this](int key, Qt::KeyboardModifiers m) { return move(m_fghex, key, m); });
    // These run on every change of text, also those made by setCellText(). Only the length tells a
    // typed key from a refill: more than 1 character in the character box, more than 2 in the hex
    // box.
    connect(m_txtcelda, &QLineEdit::textChanged, this, &CellEditors::txtcelda_Change);
    connect(m_HEXcelda, &QLineEdit::textChanged, this, &CellEditors::HEXcelda_Change);
}

CellEditors::~CellEditors()
{
    // The boxes may outlive the editors by a moment while their container goes.
    for (CellEdit* box : {m_txtcelda.data(), m_HEXcelda.data()}) {
        // The handlers capture this, so a box that lives on must lose them. A box that went first
        // has left its QPointer null.
        if (box) {
            box->setKeyHandler({});
            box->setMoveHandler({});
        }
    }
}

void CellEditors::habilitarEdicion()
{
    m_edicionhabilitada = true;
    // Rounded up, so that a last row only partly filled still counts: 2048 cells give 128 rows,
    // 2050 would give 129.
    const int rows = (chipCells() + kCols - 1) / kCols;
    m_fghex->setKeyRows(rows);
    m_fgascii->setKeyRows(rows);
}

void CellEditors::setChipCells(int cells)
{
    // Must come first: chipCells() reads the size from the history, and habilitarEdicion() works
    // out the rows from it.
    m_history = EditHistory(cells);
    if (m_edicionhabilitada)
        habilitarEdicion();
    clearEdits();
}

void CellEditors::olvidarEdicion()
{
    m_edicionhabilitada = false;
    // Resetting the count is enough to drop a pending digit, as the next first digit overwrites
    // m_digitospendientes.
    m_cuentadigitos = 0;
    m_fghex->setKeyRows(-1);
    m_fgascii->setKeyRows(-1);
    emit historyChanged();
}

void CellEditors::terminarEdicion()
{
    // Read before anything is hidden, since a hidden box no longer has the focus. The grid also
    // takes the focus before the boxes go, or Qt would pass it along the focus chain.
    const bool hadFocus = m_HEXcelda->hasFocus() || m_txtcelda->hasFocus();
    olvidarEdicion();
    FlexGrid* grid = editedGrid();
    if (hadFocus)
        grid->setFocus();
    m_HEXcelda->hide();
    m_txtcelda->hide();
}

bool CellEditors::insideChip(int row) const
{
    // Judges whole rows by their first address. With 2048 cells row 127 starts at 2032 and is
    // inside, row 128 starts at 2048 and is not. Single addresses are checked in writeTyped().
    return row >= 0 && row * kCols < chipCells();
}

// A cell past the chip's end takes no box: the box goes, and the grid keeps
// the keys so that nothing typed lands anywhere.
bool CellEditors::refuseOutside(FlexGrid* grid)
{
    if (insideChip(grid->Row()))
        return false;
    CellEdit* box = grid == m_fghex ? m_HEXcelda : m_txtcelda;
    const bool hadFocus = box->hasFocus();
    box->hide();
    // The grid takes the focus only from its own box, from itself or from nobody; a widget
    // elsewhere that holds it keeps it.
    if (hadFocus || grid->hasFocus() || QApplication::focusWidget() == nullptr)
        grid->setFocus();
    emit outsideChip(grid->Row() * kCols + grid->Col());
    return true;
}

QString CellEditors::boxText(FlexGrid* grid) const
{
    const QByteArray bytes = grid->Text();
    // The character grid holds raw bytes, which the box needs as glyphs; the hex grid holds plain
    // digits that need no code page.
    return grid == m_fgascii ? cp437Text(bytes) : QString::fromLatin1(bytes);
}

void CellEditors::openBox(CellEdit* box, FlexGrid* grid)
{
    if (!m_edicionhabilitada)
        return;
    // Set before the refusal below, so that currentAddress() and goTo() refer to this pane even
    // when its cell gets no box.
    m_edited = grid;
    if (refuseOutside(grid))
        return;
    box->setCellText(QString());
    box->setCell(grid->Row(), grid->Col());
    // The cell's offset is added to the grid's own position, which is right only while box and
    // grid have the same parent.
    box->setGeometry(QRect(grid->pos() + QPoint(grid->CellLeft(), grid->CellTop()),
                           QSize(grid->CellWidth(), grid->CellHeight())));
    box->setCellText(boxText(grid));
    QPalette p = box->palette();
    p.setColor(QPalette::Base, kEditGreen);
    box->setPalette(p);
    box->show();
    box->setFocus();
}

void CellEditors::followCell(CellEdit* box, FlexGrid* grid)
{
    const int row = box->cellRow();
    const int col = box->cellCol();
    // A box that was never placed still has row -1 and nothing to follow.
    if (row < 0)
        return;
    if (!grid->cellVisible(row, col)) {
        box->park(grid);
        return;
    }
    // Moved before it is shown again, so that it does not appear at its old place.
    box->setGeometry(grid->cellRect(row, col).translated(grid->pos()));
    box->unpark();
}

void CellEditors::advance(FlexGrid* grid)
{
    const int r = grid->RowSel();
    const int c = grid->ColSel();
    if (c == grid->Cols() - 1) {
        // On the chip's last row the editor goes back to column 0 of that row.
        if (insideChip(r + 1))
            grid->setRow(r + 1);
        grid->setCol(0);
    } else {
        grid->setRow(r);
        grid->setCol(c + 1);
    }
}

// Ctrl+Tab leaves the editor: to the widget after (or before) the grid in
// the focus chain, passing over the boxes.
void CellEditors::leave(FlexGrid* grid, bool forward)
{
    // Ends at the grid itself when no other widget qualifies, so the search stops after one round
    // of the chain and the focus then goes to the grid.
    QWidget* w = grid;
    do {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    } while (w != grid
             && (qobject_cast<CellEdit*>(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)));
    w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The keys that yield no character: Tab to the other pane at the same
// address, the rest move the edited cell.
bool CellEditors::move(FlexGrid* grid, int key, Qt::KeyboardModifiers modifiers)
{
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        leave(grid, key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        FlexGrid* other = grid == m_fghex ? m_fgascii : m_fghex;
        other->enterCell(grid->Row(), grid->Col());
        return true;
    }
    // The keypad modifier is let through because Qt sets it on keypad arrows. With Shift, Alt or
    // Meta the key is left to the box.
    if (modifiers & ~(Qt::ControlModifier | Qt::KeypadModifier))
        return false;
    return grid->moveByKey(key, modifiers);
}

void CellEditors::refreshBoxes()
{
    const std::pair<CellEdit*, FlexGrid*> boxes[] = {{m_txtcelda, m_fgascii}, {m_HEXcelda, m_fghex}};
    for (const auto& [box, grid] : boxes) {
        if (box->cellRow() < 0 || box->isHidden())
            continue;
        // Reads the cell the box lies on, which need not be the grid's current cell that boxText()
        // reads.
        const QByteArray bytes = grid->TextMatrix(box->cellRow(), box->cellCol());
        box->setCellText(grid == m_fgascii ? cp437Text(bytes) : QString::fromLatin1(bytes));
    }
}

// --- the cells, their history and their marks ---------------------------------

CellState CellEditors::stateAt(int address) const
{
    const int row = address / kCols;
    const int col = address % kCols;
    // An empty cell counts as byte 0. The hex text's length is kept as bareHex, so that undo can
    // put back "A" where "0A" would be the same byte.
    const QByteArray c = m_fgascii->TextMatrix(row, col);
    return {std::uint8_t(c.isEmpty() ? 0 : c.at(0)), m_fghex->TextMatrix(row, col).size() == 1,
            m_fgascii->hasLook(row, col, FlexGrid::Look::Stale)};
}

void CellEditors::write(int address, const CellState& state)
{
    const int row = address / kCols;
    const int col = address % kCols;
    const char pair[2] = {hexDigit(state.byte >> 4u), hexDigit(state.byte)};
    m_fgascii->setTextMatrix(row, col, QByteArray(1, char(state.byte)));
    m_fghex->setTextMatrix(row, col, state.bareHex ? hexNoLeadingZeros(state.byte) : QByteArray(pair, 2));
    for (FlexGrid* grid : {m_fghex.data(), m_fgascii.data()})
        grid->setLook(row, col, FlexGrid::Look::Stale, state.stale);
}

// A typed byte, written where the key's cell was: one step of the history.
void CellEditors::writeTyped(int address, const CellState& state)
{
    if (address < 0 || address >= chipCells())
        return;
    // Taken before the write, or undo would have the new value as the old one. The step is
    // recorded before showMarks(), which asks the history which addresses are marked.
    const CellState before = stateAt(address);
    write(address, state);
    EditHistory::Step step{{address, before, state}};
    m_history.record(step);
    showMarks(step);
    emit historyChanged();
}

void CellEditors::showMarks(const EditHistory::Step& step)
{
    for (const EditHistory::Change& c : step) {
        const bool typed = m_history.marked(c.address);
        m_fghex->setLook(c.address / kCols, c.address % kCols, FlexGrid::Look::Typed, typed);
        m_fgascii->setLook(c.address / kCols, c.address % kCols, FlexGrid::Look::Typed, typed);
    }
}

void CellEditors::apply(const EditHistory::Step& step, bool forward)
{
    // The step must not be empty, as its first address is used below, and nothing here may record
    // a new step while this one is being applied.
    m_fghex->beginBulk();
    m_fgascii->beginBulk();
    if (forward) {
        for (const EditHistory::Change& c : step)
            write(c.address, c.after);
    } else {
        // Taken back last to first, so that an address changed twice in one step would end with
        // its earliest value.
        for (auto c = step.rbegin(); c != step.rend(); ++c)
            write(c->address, c->before);
    }
    showMarks(step);
    m_fghex->endBulk();
    m_fgascii->endBulk();
    refreshBoxes();
    // In both directions the current cell goes to the step's first address, for a fill the lowest
    // one.
    goTo(editedGrid(), step.front().address);
    emit historyChanged();
}

void CellEditors::undo()
{
    if (m_cuentadigitos == 1) {
        // The half-typed pair goes first: it is what the box shows.
        m_cuentadigitos = 0;
        // The first digit was never written to the grid, so putting the cell's text back in the
        // box undoes it without touching the history.
        m_HEXcelda->setCellText(boxText(m_fghex));
        emit historyChanged();
        return;
    }
    if (const EditHistory::Step* step = m_history.undo())
        apply(*step, false);
}

void CellEditors::redo()
{
    if (const EditHistory::Step* step = m_history.redo())
        apply(*step, true);
}

void CellEditors::fill(int first, int last, std::uint8_t value)
{
    // Clamped to the chip: with 2048 cells, -5 .. 5000 becomes 0 .. 2047. A range wholly outside
    // leaves first above last and records nothing.
    first = std::max(first, 0);
    last = std::min(last, chipCells() - 1);
    if (first > last)
        return;
    EditHistory::Step step;
    step.reserve(std::size_t(last - first + 1));
    // Only collects the old states; apply() does the writing once the step is recorded, as the
    // marks depend on it. bareHex is false, so 5 fills in as "05".
    for (int a = first; a <= last; ++a)
        step.push_back({a, stateAt(a), CellState{value, false, false}});
    m_history.record(step);
    apply(step, true);
}

void CellEditors::clearEdits()
{
    m_history.clear();
    m_fghex->clearLook(FlexGrid::Look::Typed);
    m_fgascii->clearLook(FlexGrid::Look::Typed);
    emit historyChanged();
}

void CellEditors::programmed()
{
    m_history.programmed();
    m_fghex->clearLook(FlexGrid::Look::Typed);
    m_fgascii->clearLook(FlexGrid::Look::Typed);
    emit historyChanged();
}

int CellEditors::filamaxima() const
{
    const int highest = m_history.highestMarked();
    // Address 35 gives row 2. A result of 0 can mean row 0 or no mark at all; hasEdits() tells
    // them apart.
    return highest < 0 ? 0 : highest / kCols;
}

void CellEditors::setTypedColor(const QColor& color)
{
    m_fghex->setTypedColor(color);
    m_fgascii->setTypedColor(color);
}

FlexGrid* CellEditors::editedGrid() const
{
    return m_edited ? m_edited.data() : m_fghex.data();
}

int CellEditors::currentAddress() const
{
    const FlexGrid* grid = editedGrid();
    return grid->Row() * kCols + grid->Col();
}

void CellEditors::goTo(FlexGrid* grid, int address)
{
    m_edited = grid;
    grid->enterCell(address / kCols, address % kCols);
    CellEdit* box = grid == m_fghex ? m_HEXcelda : m_txtcelda;
    // An open box has already taken the focus in openBox(). Without one the grid needs it, to
    // receive the keys.
    if (!m_edicionhabilitada || box->isHidden())
        grid->setFocus();
}

// --- the key handlers -------------------------------------------------------------

QString CellEditors::txtcelda_KeyPress(QChar code)
{
    if (!insideChip(m_fgascii->RowSel()))
        return {};
    m_lblcelda->setText(m_txtcelda->text());
    // Noted before advance(), which changes the selection; the change handler writes to this cell,
    // not to the current one.
    m_filaeditada = m_fgascii->RowSel();
    m_columnaeditada = m_fgascii->ColSel();
    advance(m_fgascii);
    // Backspace, Enter and Escape have moved on by now but insert nothing, so the box keeps one
    // character and no byte is written.
    switch (code.unicode()) {
    case 8:
    case 13:
    case 27:
        return {};  // keys a single-line box inserts nothing for
    default:
        // The box shows bytes as the grid does, so it inserts the glyph of
        // the character's Windows-1252 byte.
        return QString(cp437Glyph(toWindows1252(code)));
    }
}

void CellEditors::txtcelda_Change()
{
    // With "a" in the cell and "c" in the next, typing B refills the box with "c" and inserts in
    // front: "Bc". The B is written to the noted cell, and "c" stays for the cell now under the
    // box.
    const QString text = m_txtcelda->text();
    if (text.size() <= 1)
        return;
    m_lblcelda->setText(text.left(1));
    // Calls this handler again with a single character, which returns at once.
    m_txtcelda->setCellText(text.mid(1, 1));
    // Turns the glyph back into its byte: é is 0xE9 in Windows-1252, is shown as the code page 437
    // glyph Θ, and is read back as 0xE9. A byte below 0x10 is marked to show as a single hex
    // digit.
    const std::uint8_t byte = cp437Byte(m_lblcelda->text().at(0));
    writeTyped(m_filaeditada * kCols + m_columnaeditada, CellState{byte, byte < 0x10, false});
}

QString CellEditors::HEXcelda_KeyPress(QChar code)
{
    // Lower-case digits count as their capitals.
    const char16_t u = code.toUpper().unicode();
    // The range is checked before the cast to char, which would cut U+0141 down to 0x41 and take
    // it for an A. Enter, Escape and Backspace are refused here too.
    if (u > 0x7F || !isHexDigit(char(u)) || !insideChip(m_fghex->RowSel())) {
        QApplication::beep();
        emit keyRejected();
        return {};
    }
    ++m_cuentadigitos;
    if (m_cuentadigitos == 1) {
        // The old pair goes, so the box shows the first digit alone and stays too short for the
        // change handler to write.
        m_HEXcelda->setCellText(QString());
        m_digitospendientes = QByteArray(1, char(u));
    }
    m_filaeditada = m_fghex->RowSel();
    m_columnaeditada = m_fghex->ColSel();
    if (m_cuentadigitos == 2) {
        m_digitospendientes += char(u);
        advance(m_fghex);
        m_cuentadigitos = 0;
    }
    // A pending digit can itself be undone, so canUndo() may have changed before any byte is
    // written.
    emit historyChanged();
    return QString(QChar(u));
}

void CellEditors::HEXcelda_Change()
{
    // Typing A5 with "42" in the next cell: A leaves "A" in the box; 5 moves on, the box is
    // refilled with "42" and becomes "542". That is over two characters, so 0xA5 goes to the noted
    // cell and "42" stays.
    const QString text = m_HEXcelda->text();
    if (text.size() <= 2)
        return;
    const std::string_view digits(m_digitospendientes.constData(), std::size_t(m_digitospendientes.size()));
    writeTyped(m_filaeditada * kCols + m_columnaeditada,
               CellState{std::uint8_t(hexValue(digits) & 0xFF), m_digitospendientes.size() == 1, false});
    m_HEXcelda->setCellText(text.mid(1, 2));
}

}  // namespace at28
