/*
 * Holds the text and looks of a grid of cells in flat vectors indexed by row * m_cols + col, and
 * serves them to a Qt view through data(). Texts of up to kInline bytes sit in m_bytes and longer
 * ones in m_long; m_length tells which. setText() and the look setters change the storage, then
 * report through changed() or looksChanged(), which signal at once or, inside a bulk, widen
 * m_dirty until the outermost endBulk(). Until resize() has given a size, no cell exists and cell
 * writes do nothing.
 */
#include "editor/flexgridmodel.h"

#include "editor/codepage.h"

#include <algorithm>
#include <cstring>

namespace at28 {

FlexGridModel::FlexGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// Drops all texts and looks, but columns that remain keep their alignment; only added ones start
// left-aligned. m_bulkDepth is untouched, so a resize inside a bulk leaves that bulk open.
void FlexGridModel::resize(int rows, int cols)
{
    beginResetModel();
    m_rows = std::max(rows, 0);
    m_cols = std::max(cols, 0);
    const std::size_t cells = std::size_t(m_rows) * std::size_t(m_cols);
    m_bytes.assign(cells, {});
    m_length.assign(cells, 0);
    m_long.clear();
    m_looks.assign(cells, 0);
    m_lookBits = 0;
    m_alignment.resize(std::size_t(m_cols), Qt::AlignLeft);
    // Views reread everything after a reset, and the old rectangle could name cells that no longer
    // exist.
    m_dirty = QRect();
    endResetModel();
}

bool FlexGridModel::contains(int row, int col) const
{
    return row >= 0 && row < m_rows && col >= 0 && col < m_cols;
}

QByteArray FlexGridModel::text(int row, int col) const
{
    if (!contains(row, col))
        return {};
    const int i = cell(row, col);
    if (m_length[i] == kLong)
        return m_long.at(i);
    return QByteArray(m_bytes[i].data(), m_length[i]);
}

// Expects an index already checked by the caller. Four bytes still fit inline; five or more go to
// m_long, with kLong as the length mark.
void FlexGridModel::store(int i, const QByteArray& text)
{
    if (text.size() > kInline) {
        // A deep copy: callers may pass raw data that lives on their stack.
        m_long[i] = QByteArray(text.constData(), text.size());
        m_length[i] = kLong;
        return;
    }
    // Without this, an entry no length refers to would stay in the side table after a short text
    // replaces a long one.
    if (m_length[i] == kLong)
        m_long.erase(i);
    std::memcpy(m_bytes[i].data(), text.constData(), std::size_t(text.size()));
    m_length[i] = std::uint8_t(text.size());
}

void FlexGridModel::setText(int row, int col, const QByteArray& text)
{
    if (!contains(row, col))
        return;
    store(cell(row, col), text);
    changed(row, col);
}

void FlexGridModel::changed(int row, int col)
{
    if (m_bulkDepth > 0) {
        // QRect takes x before y, hence column before row. The union is a bounding box: writes at
        // row 0, column 1 and row 5, column 3 give rows 0 to 5 by columns 1 to 3, so 18 cells are
        // signalled for two writes.
        m_dirty |= QRect(col, row, 1, 1);
        return;
    }
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void FlexGridModel::fill(const QByteArray& text)
{
    if (m_rows == 0 || m_cols == 0)
        return;
    m_long.clear();
    if (text.size() > kInline) {
        for (int i = 0; i < m_rows * m_cols; ++i)
            m_long[i] = text;
        std::fill(m_length.begin(), m_length.end(), kLong);
    } else {
        std::array<char, kInline> bytes{};
        std::memcpy(bytes.data(), text.constData(), std::size_t(text.size()));
        std::fill(m_bytes.begin(), m_bytes.end(), bytes);
        std::fill(m_length.begin(), m_length.end(), std::uint8_t(text.size()));
    }
    // A bulk of its own makes the signal go out now if none is open, and otherwise leaves it to
    // the outer endBulk(). The full rectangle may replace m_dirty because it covers every earlier
    // write.
    beginBulk();
    m_dirty = QRect(0, 0, m_cols, m_rows);
    endBulk();
}

void FlexGridModel::beginBulk()
{
    ++m_bulkDepth;
}

void FlexGridModel::endBulk()
{
    // An endBulk() without a matching beginBulk() is ignored, so the depth never goes below zero.
    if (m_bulkDepth == 0 || --m_bulkDepth > 0 || m_dirty.isEmpty())
        return;
    // Cleared before the signal, so that a slot writing in its own bulk starts from an empty
    // rectangle.
    const QRect dirty = m_dirty;
    m_dirty = QRect();
    emit dataChanged(index(dirty.top(), dirty.left()), index(dirty.bottom(), dirty.right()),
                     {Qt::DisplayRole});
}

void FlexGridModel::setMarked(const std::vector<int>& cells, const QColor& color)
{
    m_differenceColor = color;
    constexpr auto bit = std::uint8_t(FlexGrid::Look::Difference);
    // The old marks go first, so the new list replaces them instead of adding to them.
    for (std::uint8_t& look : m_looks)
        look &= std::uint8_t(~bit);
    for (int i : cells)
        if (i >= 0 && std::size_t(i) < m_looks.size())
            m_looks[std::size_t(i)] |= bit;
    m_lookBits |= bit;
    looksChanged();
}

void FlexGridModel::clearMarks(FlexGrid::Look look)
{
    const auto bit = std::uint8_t(look);
    // m_lookBits lets a clear of a look that no cell has return without a pass over the cells or a
    // repaint.
    if (!(m_lookBits & bit))
        return;
    for (std::uint8_t& l : m_looks)
        l &= std::uint8_t(~bit);
    m_lookBits &= std::uint8_t(~bit);
    looksChanged();
}

void FlexGridModel::setLookWhere(FlexGrid::Look look, const std::vector<bool>& where)
{
    const auto bit = std::uint8_t(look);
    const std::size_t n = std::min(where.size(), m_looks.size());
    for (std::size_t i = 0; i < n; ++i)
        m_looks[i] = where[i] ? std::uint8_t(m_looks[i] | bit) : std::uint8_t(m_looks[i] & ~bit);
    m_lookBits |= bit;
    looksChanged();
}

void FlexGridModel::clearLook(FlexGrid::Look look, int first, int count)
{
    const auto bit = std::uint8_t(look);
    if (!(m_lookBits & bit))
        return;
    const std::size_t begin = std::size_t(std::clamp(first, 0, int(m_looks.size())));
    // The end is counted from the unclamped first: first = -2 and count = 5 clear cells 0 to 2,
    // not 0 to 4. The lower bound keeps the end from falling before begin. The look's bit stays in
    // m_lookBits because cells outside the range may still have it.
    const std::size_t end = std::size_t(std::clamp(first + count, int(begin), int(m_looks.size())));
    for (std::size_t i = begin; i < end; ++i)
        m_looks[i] &= std::uint8_t(~bit);
    looksChanged();
}

void FlexGridModel::setLook(int row, int col, FlexGrid::Look look, bool on)
{
    if (!contains(row, col))
        return;
    std::uint8_t& l = m_looks[std::size_t(cell(row, col))];
    const auto bit = std::uint8_t(look);
    const std::uint8_t was = l;
    l = on ? std::uint8_t(l | bit) : std::uint8_t(l & ~bit);
    if (on)
        m_lookBits |= bit;
    // Setting a look the cell already has signals nothing.
    if (l != was)
        changed(row, col);
}

bool FlexGridModel::has(int row, int col, FlexGrid::Look look) const
{
    return contains(row, col) && (m_looks[std::size_t(cell(row, col))] & std::uint8_t(look));
}

void FlexGridModel::setLookColor(FlexGrid::Look look, const QColor& color)
{
    (look == FlexGrid::Look::Typed ? m_typedColor : m_differenceColor) = color;
    looksChanged();
}

void FlexGridModel::setDimmedFrom(int row)
{
    if (row == m_dimmedFrom)
        return;
    m_dimmedFrom = row;
    looksChanged();
}

void FlexGridModel::looksChanged()
{
    if (m_rows == 0 || m_cols == 0)
        return;
    if (m_bulkDepth > 0) {
        m_dirty = QRect(0, 0, m_cols, m_rows);
        return;
    }
    // With no role list, Qt takes every role as changed, which covers the background, stale and
    // outside roles.
    emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
}

void FlexGridModel::setGlyphs(FlexGrid::Glyphs glyphs)
{
    if (glyphs == m_glyphs)
        return;
    m_glyphs = glyphs;
    if (m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1), {Qt::DisplayRole});
}

void FlexGridModel::setAlignment(int col, Qt::Alignment alignment)
{
    if (col >= 0 && col < m_cols)
        m_alignment[std::size_t(col)] = alignment;
}

QString FlexGridModel::displayText(int row, int col) const
{
    const QByteArray bytes = text(row, col);
    return m_glyphs == FlexGrid::Glyphs::Cp437 ? cp437Text(bytes) : QString::fromLatin1(bytes);
}

int FlexGridModel::rowCount(const QModelIndex& parent) const
{
    // In Qt's model convention a table's cells have no children, so only the invalid root index
    // has rows.
    return parent.isValid() ? 0 : m_rows;
}

int FlexGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant FlexGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return displayText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return static_cast<int>(m_alignment[std::size_t(index.column())] | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Typed is tested first, so a cell with both marks gets the typed colour. An unmarked cell
        // returns an empty QVariant, which leaves the background to the view.
        if (has(index.row(), index.column(), FlexGrid::Look::Typed))
            return m_typedColor;
        return marked(index.row(), index.column()) ? QVariant(m_differenceColor) : QVariant();
    case FlexGrid::kStaleRole:
        return has(index.row(), index.column(), FlexGrid::Look::Stale);
    case FlexGrid::kOutsideRole:
        return m_dimmedFrom >= 0 && index.row() >= m_dimmedFrom;
    default:
        return {};
    }
}

Qt::ItemFlags FlexGridModel::flags(const QModelIndex& index) const
{
    // Without ItemIsEditable the view opens no editor on a cell; texts change only through
    // setText(), fill() and resize().
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace at28
