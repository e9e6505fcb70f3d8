#pragma once
// What both readers share: the cells they scan go into a scratch list first,
// so a refused file leaves the memory image exactly as it was.

#include "image/memoryimage.h"

#include <vector>

namespace at28::detail {

class CellScratch {
public:
    // At most the cells of `vector` that come before its end cell.
    explicit CellScratch(const MemoryImage& image) : m_limit(image.maxRecordCells()) {}

    // Stores the next record cell; false once the limit is spent (the end
    // cell always has its place after it).
    bool store(long value);
    int size() const { return static_cast<int>(m_cells.size()); }

    // Makes the walk of the records end inside the cells stored, so that no
    // walker reads cells an earlier, longer file left behind: a last record
    // that lacks only its separator (no line break before the end of the text
    // or the end record) gets one; a last record cut short is left out.
    // False when the separator no longer fits.
    bool close();

    // Calls visit(const ImageRecord&) for each record the walk reaches; only
    // valid after close().
    template <class Visit>
    void forEachRecord(Visit visit) const;
    int cell(int index) const { return m_cells[static_cast<std::size_t>(index)]; }

    // Writes the cells from cell 0, the end cell after them, and largovector.
    void commit(MemoryImage& image) const;

private:
    int countAt(int index) const { return cell(index); }
    int nextRecord(int index) const;

    int m_limit;
    std::vector<std::int16_t> m_cells;
};

// An extended address record among the cells whose base lies at or past
// `span`; only valid after close().
bool basePastSpan(const CellScratch& cells, int span);

template <class Visit>
void CellScratch::forEachRecord(Visit visit) const
{
    walkRecordCells(size(), -1, [this](int i) { return cell(i); }, [&visit](const ImageRecord& r) {
        visit(r);
        return true;
    });
}

}  // namespace at28::detail
