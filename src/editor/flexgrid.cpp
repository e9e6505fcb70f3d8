/*
 * Gives a QTableView the interface and behaviour of a classic grid control with a current cell,
 * cell texts and its own colours. Texts, marks and looks are kept in FlexGridModel, and the
 * delegate paints them with the colours held here. The current cell is Qt's current index; keys,
 * clicks and callers change it through moveTo(), and currentChanged() turns each change into
 * EnterCell. m_rowSel and m_colSel normally follow that cell, but follow the mouse during a drag.
 * Scroll bar movement leaves as Scroll by way of topRowMoved(), which lets several grids be kept
 * in step.
 */
#include "editor/flexgrid.h"

#include "editor/flexgridmodel.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>

#include <algorithm>

namespace at28 {

namespace {

constexpr int kTextPadding = 2;

// Draws a cell as the grid control did: the grid's own colours instead of
// the style's, no selection highlight, grid lines on the right and bottom
// edges, and a heavy rectangle round the current cell while the grid has
// the focus.
class FlexGridDelegate : public QAbstractItemDelegate {
public:
    explicit FlexGridDelegate(FlexGrid* grid) : QAbstractItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        painter->save();
        // A background supplied by the model wins over the shading of the dimmed rows, and that
        // wins over the grid's own colour.
        const QVariant mark = index.data(Qt::BackgroundRole);
        const bool outside = index.data(FlexGrid::kOutsideRole).toBool();
        const QColor back = m_grid->BackColor();
        const QColor fore = m_grid->ForeColor();
        // Faint and shaded are mixtures of the skin's own two colours, so
        // they read on a dark skin as on a light one.
        painter->fillRect(r, mark.isValid() ? mark.value<QColor>() : outside ? mix(back, fore, 0.18) : back);
        painter->setFont(option.font);
        // A cell with a mark keeps the full text colour even when it is stale or dimmed, since the
        // faint mixture is made for the grid's own background.
        const bool faint = outside || index.data(FlexGrid::kStaleRole).toBool();
        painter->setPen(faint && !mark.isValid() ? mix(fore, back, 0.55) : fore);
        const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        drawCellText(painter, r.adjusted(kTextPadding, 0, -kTextPadding, 0), align,
                     index.data(Qt::DisplayRole).toString(), option.font);
        painter->setPen(m_grid->GridColor());
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (index == m_grid->currentIndex() && m_grid->hasFocus()) {
            painter->setPen(QPen(m_grid->ForeColor(), 2));
            painter->setBrush(Qt::NoBrush);
            // A pen two pixels wide reaches one pixel to each side of its line, so moving the
            // rectangle in by one keeps it inside the cell.
            painter->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return {m_grid->ColWidth(index.column()), m_grid->RowHeight(index.row())};
    }

private:
    // A share of 0 gives a and 1 gives b. White mixed with black at 0.18 leaves each channel at 1
    // - 0.18 = 0.82, a light grey.
    static QColor mix(const QColor& a, const QColor& b, double share)
    {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                                float(a.greenF() + (b.greenF() - a.greenF()) * share),
                                float(a.blueF() + (b.blueF() - a.blueF()) * share));
    }

    // A grid shows few distinct texts (256 bytes, 4096 addresses): each is laid
    // out once and drawn from then on without shaping it again.
    void drawCellText(QPainter* painter, const QRect& r, Qt::Alignment align, const QString& text,
                      const QFont& font) const
    {
        // The cache is keyed by the text alone, so a change of font must empty it, or cells would
        // keep the old layout.
        if (font != m_font) {
            m_texts.clear();
            m_font = font;
        }
        auto it = m_texts.find(text);
        if (it == m_texts.end()) {
            QStaticText laidOut(text);
            laidOut.setTextFormat(Qt::PlainText);
            laidOut.prepare(QTransform(), font);
            it = m_texts.insert(text, laidOut);
        }
        const QSizeF size = it->size();
        // drawStaticText() takes a point and not a rectangle, so the alignment is worked out here.
        // QRect::right() is the last pixel inside: with r from 0 to 99 and a text 30 wide, right
        // alignment starts at 99 + 1 - 30 = 70, and centring at 35.
        qreal x = r.left();
        if (align & Qt::AlignHCenter)
            x += (r.width() - size.width()) / 2;
        else if (align & Qt::AlignRight)
            x = r.right() + 1 - size.width();
        const qreal y = r.top() + (r.height() - size.height()) / 2;
        painter->drawStaticText(QPointF(x, y), *it);
    }

    FlexGrid* m_grid;
    mutable QFont m_font;
    mutable QHash<QString, QStaticText> m_texts;
};

}  // namespace

FlexGrid::FlexGrid(QWidget* parent) : QTableView(parent), m_model(new FlexGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new FlexGridDelegate(this));
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->hide();
        // Without this the header could widen narrow columns or rows to the style's minimum size.
        header->setMinimumSectionSize(1);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    // Nothing is ever selected; the current index still moves, which is why it is set with
    // NoUpdate throughout.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // Tab then moves the focus to the next widget instead of the next cell.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Scrolling by item makes the scroll bar's value a row number; TopRow() and setTopRow() depend
    // on it.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackColor(palette().color(QPalette::Base));
    m_fore = palette().color(QPalette::Text);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FlexGrid::topRowMoved);
}

FlexGrid::~FlexGrid() = default;

int FlexGrid::Rows() const
{
    return m_model->rows();
}

void FlexGrid::setRows(int rows)
{
    m_model->resize(rows, m_model->cols());
    resetCurrent();
}

int FlexGrid::Cols() const
{
    return m_model->cols();
}

void FlexGrid::setCols(int cols)
{
    m_model->resize(m_model->rows(), cols);
    resetCurrent();
}

// Runs after each change of size. When there are cells the first becomes current, which goes
// through currentChanged() and so can raise EnterCell; an empty grid only has its RowSel() and
// ColSel() put back to 0.
void FlexGrid::resetCurrent()
{
    m_rowSel = m_colSel = 0;
    if (Rows() > 0 && Cols() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::NoUpdate);
}

int FlexGrid::ColWidth(int col) const
{
    return columnWidth(col);
}

void FlexGrid::setColWidth(int col, int pixels)
{
    horizontalHeader()->resizeSection(col, pixels);
}

int FlexGrid::RowHeight(int row) const
{
    return rowHeight(row);
}

void FlexGrid::setDefaultRowHeight(int pixels)
{
    verticalHeader()->setDefaultSectionSize(pixels);
}

void FlexGrid::setFormatString(const QString& format)
{
    // One field per column, its first character choosing the alignment and the rest being ignored:
    // "^|>|" centres column 0, aligns column 1 to the right and column 2 to the left.
    const QStringList columns = format.split(QLatin1Char('|'));
    for (int col = 0; col < columns.size(); ++col) {
        const QString& c = columns[col];
        Qt::Alignment align = Qt::AlignLeft;
        if (c.startsWith(QLatin1Char('^')))
            align = Qt::AlignHCenter;
        else if (c.startsWith(QLatin1Char('>')))
            align = Qt::AlignRight;
        m_model->setAlignment(col, align);
    }
    viewport()->update();
}

void FlexGrid::setGlyphs(Glyphs glyphs)
{
    m_model->setGlyphs(glyphs);
}

FlexGrid::Glyphs FlexGrid::glyphs() const
{
    return m_model->glyphs();
}

QColor FlexGrid::BackColor() const
{
    return m_back;
}

void FlexGrid::setBackColor(const QColor& color)
{
    m_back = color;
    // The strip beside the last column shows the same colour.
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    viewport()->update();
}

QColor FlexGrid::GridColor() const
{
    return m_gridColor;
}

void FlexGrid::setGridColor(const QColor& color)
{
    m_gridColor = color;
    viewport()->update();
}

QColor FlexGrid::ForeColor() const
{
    return m_fore;
}

void FlexGrid::setForeColor(const QColor& color)
{
    m_fore = color;
    viewport()->update();
}

QByteArray FlexGrid::TextMatrix(int row, int col) const
{
    return m_model->text(row, col);
}

void FlexGrid::setTextMatrix(int row, int col, const QByteArray& text)
{
    m_model->setText(row, col, text);
}

QByteArray FlexGrid::Text() const
{
    return m_model->text(Row(), Col());
}

void FlexGrid::setMarks(const std::vector<int>& cells, const QColor& color)
{
    m_model->setMarked(cells, color);
}

void FlexGrid::clearMarks()
{
    m_model->clearMarks();
}

bool FlexGrid::isMarked(int row, int col) const
{
    return m_model->marked(row, col);
}

void FlexGrid::setLook(int row, int col, Look look, bool on)
{
    m_model->setLook(row, col, look, on);
}

bool FlexGrid::hasLook(int row, int col, Look look) const
{
    return m_model->has(row, col, look);
}

void FlexGrid::clearLook(Look look)
{
    m_model->clearMarks(look);
}

void FlexGrid::setLookWhere(Look look, const std::vector<bool>& cells)
{
    m_model->setLookWhere(look, cells);
}

void FlexGrid::clearLook(Look look, int first, int count)
{
    m_model->clearLook(look, first, count);
}

void FlexGrid::setTypedColor(const QColor& color)
{
    m_model->setLookColor(Look::Typed, color);
}

void FlexGrid::setDimmedFrom(int row)
{
    m_model->setDimmedFrom(row);
}

int FlexGrid::dimmedFrom() const
{
    return m_model->dimmedFrom();
}

void FlexGrid::fill(const QByteArray& text)
{
    m_model->fill(text);
}

void FlexGrid::beginBulk()
{
    m_model->beginBulk();
}

void FlexGrid::endBulk()
{
    m_model->endBulk();
}

int FlexGrid::Row() const
{
    // Qt reports -1 when there is no current cell; callers get 0 instead, even from an empty grid.
    return std::max(currentIndex().row(), 0);
}

int FlexGrid::Col() const
{
    return std::max(currentIndex().column(), 0);
}

void FlexGrid::setRow(int row)
{
    moveTo(row, Col());
}

void FlexGrid::setCol(int col)
{
    moveTo(Row(), col);
}

// A target that is not a cell changes nothing. Moving to another cell raises EnterCell before this
// returns, while moving to the current one raises nothing; enterCell() is for callers who need the
// signal either way.
void FlexGrid::moveTo(int row, int col)
{
    const QModelIndex target = m_model->index(row, col);
    if (!target.isValid())
        return;
    if (target != currentIndex())
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    // currentChanged() has set these already if the cell changed. If it did not, they may still
    // hold the end of a drag and have to be brought back.
    m_rowSel = row;
    m_colSel = col;
}

void FlexGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base repaints both cells and, with autoScroll, brings the new one
    // into view, so whoever listens to EnterCell finds it on the screen.
    QTableView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    // Set before the signal, so that a listener reading RowSel() and ColSel() sees the new cell.
    m_rowSel = current.row();
    m_colSel = current.column();
    emit EnterCell();
}

int FlexGrid::RowSel() const
{
    return m_rowSel;
}

int FlexGrid::ColSel() const
{
    return m_colSel;
}

int FlexGrid::TopRow() const
{
    return verticalScrollBar()->value();
}

void FlexGrid::setTopRow(int row)
{
    // Qt puts off layout work after a change of rows. It has to be done first, or the scroll bar
    // would clamp the value to its old range.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(row);
}

void FlexGrid::topRowMoved(int value)
{
    // A repeated value is not reported, which is what stops grids that scroll one another from
    // going round for ever.
    if (value == m_topRow)
        return;
    m_topRow = value;
    emit Scroll();
}

int FlexGrid::visibleRows() const
{
    // An empty grid has a row height of 0, which must not become the divisor. Only whole rows
    // count: 245 pixels at 18 per row give 13, and a very low grid still gives 1.
    const int height = std::max(RowHeight(0), 1);
    return std::max(viewport()->height() / height, 1);
}

void FlexGrid::setKeyRows(int rows)
{
    m_keyRows = rows;
}

int FlexGrid::keyRows() const
{
    // A negative limit means that the keys reach every row; a limit beyond the grid is cut to its
    // rows.
    return m_keyRows < 0 ? Rows() : std::min(m_keyRows, Rows());
}

// Returns false for a key it does not handle, or when there is no cell to go to, so that
// keyPressEvent() can pass the key to the base class.
bool FlexGrid::moveByKey(int key, Qt::KeyboardModifiers modifiers)
{
    const int last = keyRows() - 1;
    const int lastCol = Cols() - 1;
    if (last < 0 || lastCol < 0)
        return false;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // A click can make a cell past the keys' limit current. Such a row is first pulled back to the
    // last allowed one, so Up from there lands on the row before it.
    int row = std::min(Row(), last);
    int col = Col();
    int top = -1;  // unchanged
    switch (key) {
    case Qt::Key_Up:
        row = std::max(row - 1, 0);
        break;
    case Qt::Key_Down:
        row = std::min(row + 1, last);
        break;
    case Qt::Key_Left:
        // Left from the first column goes on to the end of the row above; in the very first cell
        // nothing moves. Right mirrors this at the other end.
        if (col > 0) {
            --col;
        } else if (row > 0) {
            col = lastCol;
            --row;
        }
        break;
    case Qt::Key_Right:
        if (col < lastCol) {
            ++col;
        } else if (row < last) {
            col = 0;
            ++row;
        }
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The cell keeps its line on the screen while a page goes by.
        const int page = key == Qt::Key_PageUp ? -visibleRows() : visibleRows();
        row = std::clamp(row + page, 0, last);
        // With 13 visible rows, top row 10 and current row 15, PageDown gives 23 and 28, still
        // five lines apart. The lower bound also keeps a PageUp near the start from yielding a
        // negative top, which would read as "unchanged".
        top = std::max(TopRow() + page, 0);
        break;
    }
    case Qt::Key_Home:
        col = 0;
        if (ctrl)
            row = 0;
        break;
    case Qt::Key_End:
        col = lastCol;
        if (ctrl)
            row = last;
        break;
    default:
        return false;
    }
    // Scrolled before the move, so that the cell is normally on the screen already when EnterCell
    // is raised and the view need not shift again.
    if (top >= 0)
        setTopRow(top);
    moveTo(row, col);
    // Needed even when the cell did not change: the user may have scrolled it out of view, and
    // moveTo() does nothing about that.
    scrollTo(currentIndex());
    return true;
}

void FlexGrid::enterCell(int row, int col)
{
    const QModelIndex target = m_model->index(row, col);
    if (!target.isValid())
        return;
    // A real move raises EnterCell through currentChanged(), so this branch returns before the
    // emit below would raise it a second time.
    if (target != currentIndex()) {
        moveTo(row, col);
        return;
    }
    m_rowSel = row;
    m_colSel = col;
    scrollTo(target);
    emit EnterCell();
}

void FlexGrid::keyPressEvent(QKeyEvent* event)
{
    // Keypad arrows carry KeypadModifier and must still count as plain. With Shift, Alt or another
    // modifier the key goes to the base class.
    const bool plain = !(event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier));
    if (plain && moveByKey(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

int FlexGrid::MouseRow() const
{
    return m_mouseRow;
}

int FlexGrid::MouseCol() const
{
    return m_mouseCol;
}

QRect FlexGrid::cellRect(int row, int col) const
{
    // A pending layout would make visualRect() answer from old positions. The const_cast is there
    // because bringing the layout up to date is not a const call.
    const_cast<FlexGrid*>(this)->executeDelayedItemsLayout();
    const QRect r = visualRect(m_model->index(row, col));
    // visualRect() counts from the viewport's corner; the shift adds the frame, so the result is
    // in the grid's own coordinates.
    return r.translated(viewport()->geometry().topLeft());
}

bool FlexGrid::cellVisible(int row, int col) const
{
    // The whole cell has to lie in the viewport; one cut off by an edge does not count as visible.
    return viewport()->geometry().contains(cellRect(row, col));
}

int FlexGrid::CellLeft() const
{
    return cellRect(Row(), Col()).left();
}

int FlexGrid::CellTop() const
{
    return cellRect(Row(), Col()).top();
}

int FlexGrid::CellWidth() const
{
    return cellRect(Row(), Col()).width();
}

int FlexGrid::CellHeight() const
{
    return cellRect(Row(), Col()).height();
}

QModelIndex FlexGrid::cellNear(const QPoint& pos) const
{
    // Past the last row or column, or outside the grid while a button is
    // held, the nearest cell counts.
    const QRect area = viewport()->rect();
    int row = rowAt(std::clamp(pos.y(), area.top(), area.bottom()));
    int col = columnAt(std::clamp(pos.x(), area.left(), area.right()));
    // rowAt() and columnAt() answer -1 in the empty strip past the last cell, hence the last row
    // or column.
    if (row < 0)
        row = Rows() - 1;
    if (col < 0)
        col = Cols() - 1;
    return m_model->index(row, col);
}

void FlexGrid::trackMouse(const QPoint& pos)
{
    const QModelIndex cell = cellNear(pos);
    // In an empty grid the nearest cell is invalid and gives -1, which is stored as 0.
    m_mouseRow = std::max(cell.row(), 0);
    m_mouseCol = std::max(cell.column(), 0);
}

void FlexGrid::mousePressEvent(QMouseEvent* event)
{
    // Tracked before the button is looked at, so MouseRow() and MouseCol() are also right after a
    // press of another button, which does nothing else.
    trackMouse(event->position().toPoint());
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // A click enters the cell even when it is already the current one, so a
    // click always opens the editor's box where the user pointed.
    if (m_model->index(m_mouseRow, m_mouseCol) == currentIndex()) {
        m_rowSel = m_mouseRow;
        m_colSel = m_mouseCol;
        emit EnterCell();
        return;
    }
    // A partly shown cell is brought into view only after the release: were
    // the rows to move under the pointer now, the release would land on
    // another cell than the press.
    setAutoScroll(false);
    moveTo(m_mouseRow, m_mouseCol);
    setAutoScroll(true);
}

void FlexGrid::mouseMoveEvent(QMouseEvent* event)
{
    trackMouse(event->position().toPoint());
    if (m_dragging) {
        // A drag moves only RowSel() and ColSel(); the current cell stays where the press put it.
        m_rowSel = m_mouseRow;
        m_colSel = m_mouseCol;
    }
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* event)
{
    trackMouse(event->position().toPoint());
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_rowSel = m_mouseRow;
        m_colSel = m_mouseCol;
    }
    // Raised for any button, after the positions are up to date. The scroll that the press held
    // back comes last, so listeners still see the rows as they lay under the pointer.
    emit MouseUp();
    scrollTo(currentIndex());
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press. Treated as a press, it enters the cell
    // again and starts a drag for the release to end.
    mousePressEvent(event);
}

void FlexGrid::keyboardSearch(const QString&)
{
    // Typing in a grid does not jump to a matching cell.
}

}  // namespace at28
