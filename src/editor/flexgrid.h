#pragma once
// The grid the three editor panes are made of: a table of byte-string cells
// with the members the editor was designed around (TextMatrix, Row/Col raising
// EnterCell, RowSel/ColSel, TopRow raising Scroll, MouseRow/MouseCol and the
// current cell's rectangle). A QTableView over a compact model: 65,536 cells
// cost a few hundred kilobytes, and the view only asks for the visible ones.
//
// All lengths are pixels, the unit of the window's controls; callers convert
// the twip figures of the layout with twips().

#include <QByteArray>
#include <QColor>
#include <QTableView>

#include <cstdint>
#include <vector>

namespace at28 {

class FlexGridModel;

class FlexGrid : public QTableView {
    Q_OBJECT
public:
    // How a cell's bytes are drawn (and read out to assistive technology).
    enum class Glyphs {
        Latin1,  // addresses and hex digits
        Cp437,   // the character grid: each byte with its DOS glyph
    };

    // What a cell is drawn as besides its text: on a mark's colour (a typed
    // byte over a difference), or faint (a stale cell: what it shows is not
    // what the last load or read put there).
    enum class Look : std::uint8_t {
        Difference = 1,
        Typed = 2,
        Stale = 4,
    };
    static constexpr int kStaleRole = Qt::UserRole + 1;    // bool
    static constexpr int kOutsideRole = Qt::UserRole + 2;  // bool: a row from dimmedFrom() on

    explicit FlexGrid(QWidget* parent = nullptr);
    ~FlexGrid() override;

    // Size and look, set once when the editor is laid out. Changing the size
    // empties every cell.
    int Rows() const;
    void setRows(int rows);
    int Cols() const;
    void setCols(int cols);
    int ColWidth(int col) const;
    void setColWidth(int col, int pixels);
    int RowHeight(int row) const;
    // Rows are uniform: one height for all of them.
    void setDefaultRowHeight(int pixels);
    // Column alignments, split by "|": "^" centred, "<" left, ">" right.
    // Columns the string leaves out are left-aligned.
    void setFormatString(const QString& format);
    void setGlyphs(Glyphs glyphs);
    Glyphs glyphs() const;

    QColor BackColor() const;
    void setBackColor(const QColor& color);
    QColor GridColor() const;
    void setGridColor(const QColor& color);
    QColor ForeColor() const;
    void setForeColor(const QColor& color);

    // Cell texts are byte strings: any bytes, NUL and control codes included,
    // come back as they were stored. A write copies the bytes, so a raw view
    // (QByteArray::fromRawData) will do. Out-of-range cells read as empty and
    // ignore writes.
    QByteArray TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QByteArray& text);
    // The text of the current cell.
    QByteArray Text() const;

    // Every cell the same text, with one change signal.
    void fill(const QByteArray& text);
    // Between these two, writes are gathered and signalled once by the
    // outermost endBulk().
    void beginBulk();
    void endBulk();

    // Cells (row * Cols() + col) drawn on `color` until clearMarks() or a
    // change of size; their texts are untouched.
    void setMarks(const std::vector<int>& cells, const QColor& color);
    void clearMarks();
    bool isMarked(int row, int col) const;
    // The other looks, cell by cell (gathered like writes between
    // beginBulk() and endBulk()).
    void setLook(int row, int col, Look look, bool on);
    bool hasLook(int row, int col, Look look) const;
    void clearLook(Look look);
    // Whole areas at once, with one change signal: `look` exactly where
    // `cells` (row * Cols() + col) is true; off on `count` cells from `first`.
    void setLookWhere(Look look, const std::vector<bool>& cells);
    void clearLook(Look look, int first, int count);
    void setTypedColor(const QColor& color);
    // Rows from `row` on are drawn faint on a shaded background (-1: none).
    void setDimmedFrom(int row);
    int dimmedFrom() const;

    // The current cell. Writing a new cell raises EnterCell before returning
    // (and brings the cell into view); writing the cell that is already
    // current raises nothing. Afterwards RowSel/ColSel read the same cell.
    int Row() const;
    void setRow(int row);
    int Col() const;
    void setCol(int col);
    // The far end of the selection: where a drag that began at the current
    // cell was released.
    int RowSel() const;
    int ColSel() const;

    // The first visible row. Scroll is raised whenever it changes, whatever
    // moved it (scroll bar, keyboard, wheel, code); writing the value it
    // already has raises nothing.
    int TopRow() const;
    void setTopRow(int row);
    // Rows wholly in sight: what PageUp and PageDown move by.
    int visibleRows() const;

    // Keys move the current cell within rows 0 .. keyRows() - 1 (all rows
    // unless set): the arrows by one cell (Left and Right run on across row
    // ends), PageUp and PageDown by one screen, Home and End to the row's
    // first and last cell, Ctrl+Home and Ctrl+End to the first and last cell.
    // The grid scrolls to follow. False for any other key.
    bool moveByKey(int key, Qt::KeyboardModifiers modifiers);
    void setKeyRows(int rows);
    int keyRows() const;
    // Makes (row, col) current and raises EnterCell also when it already was,
    // as a click does.
    void enterCell(int row, int col);

    // The cell under the mouse pointer at the last button press, drag or
    // release, held to the grid's cells when the pointer was outside them.
    int MouseRow() const;
    int MouseCol() const;

    // The current cell's rectangle relative to the grid widget: the grid's
    // position plus CellLeft/CellTop is the cell's place in the parent.
    int CellLeft() const;
    int CellTop() const;
    int CellWidth() const;
    int CellHeight() const;
    // Any cell's rectangle relative to the grid widget.
    QRect cellRect(int row, int col) const;
    // Whether the whole of that cell is inside the visible area.
    bool cellVisible(int row, int col) const;

signals:
    void Scroll();
    // A mouse button was released over the grid (after the grid has taken
    // the release into RowSel/ColSel and MouseRow/MouseCol).
    void MouseUp();
    // A cell became the current cell, by code, keyboard or click; a click
    // raises it also on the cell that already was current.
    void EnterCell();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void resetCurrent();
    void moveTo(int row, int col);
    QModelIndex cellNear(const QPoint& viewportPos) const;
    void trackMouse(const QPoint& viewportPos);
    void topRowMoved(int value);

    FlexGridModel* m_model;
    QColor m_back;
    QColor m_gridColor = Qt::black;
    QColor m_fore;
    int m_rowSel = 0;
    int m_colSel = 0;
    int m_mouseRow = 0;
    int m_mouseCol = 0;
    int m_topRow = 0;
    int m_keyRows = -1;  // all rows
    bool m_dragging = false;
};

}  // namespace at28
