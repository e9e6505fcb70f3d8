#pragma once
// The cells of a FlexGrid. Most cell texts are 1 to 4 bytes (a hex pair, a
// character, an address), so they are kept inline in 4 bytes plus a length;
// the rare longer text lives in a side table. 65,536 cells take 320 KB.

#include "editor/flexgrid.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QColor>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace at28 {

class FlexGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FlexGridModel(QObject* parent);

    void resize(int rows, int cols);
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }

    QByteArray text(int row, int col) const;
    void setText(int row, int col, const QByteArray& text);
    void fill(const QByteArray& text);
    void beginBulk();
    void endBulk();

    // Cells drawn on a mark's colour instead of the grid's own background,
    // the typed mark over the difference; a dimmed cell's text is drawn
    // faint, and so are the rows from dimmedFrom() on. None of it is part of
    // the cell's text.
    void setMarked(const std::vector<int>& cells, const QColor& color);  // differences
    void clearMarks(FlexGrid::Look look = FlexGrid::Look::Difference);
    // `look` on every cell where `where` is true, off everywhere else.
    void setLookWhere(FlexGrid::Look look, const std::vector<bool>& where);
    // `look` off on cells first .. first + count - 1.
    void clearLook(FlexGrid::Look look, int first, int count);
    void setLook(int row, int col, FlexGrid::Look look, bool on);
    bool has(int row, int col, FlexGrid::Look look) const;
    bool marked(int row, int col) const { return has(row, col, FlexGrid::Look::Difference); }
    void setLookColor(FlexGrid::Look look, const QColor& color);
    void setDimmedFrom(int row);
    int dimmedFrom() const { return m_dimmedFrom; }

    void setGlyphs(FlexGrid::Glyphs glyphs);
    FlexGrid::Glyphs glyphs() const { return m_glyphs; }
    void setAlignment(int col, Qt::Alignment alignment);
    QString displayText(int row, int col) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr std::uint8_t kInline = 4;
    static constexpr std::uint8_t kLong = kInline + 1;  // length mark: see m_long

    bool contains(int row, int col) const;
    int cell(int row, int col) const { return row * m_cols + col; }
    void store(int cell, const QByteArray& text);
    void changed(int row, int col);
    void looksChanged();

    int m_rows = 0;
    int m_cols = 0;
    std::vector<std::array<char, kInline>> m_bytes;
    std::vector<std::uint8_t> m_length;
    std::unordered_map<int, QByteArray> m_long;
    std::vector<Qt::Alignment> m_alignment;
    FlexGrid::Glyphs m_glyphs = FlexGrid::Glyphs::Latin1;
    std::vector<std::uint8_t> m_looks;  // per cell, FlexGrid::Look bits
    std::uint8_t m_lookBits = 0;        // every bit some cell may have: a clear of another is free
    QColor m_differenceColor;
    QColor m_typedColor;
    int m_dimmedFrom = -1;  // none

    int m_bulkDepth = 0;
    QRect m_dirty;  // cells written during a bulk, as (col, row) rectangle
};

}  // namespace at28
