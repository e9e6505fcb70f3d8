/*
 * Buffers scanned cells, settles how the last record ends, then copies them over the image in one
 * go; close() has to run before commit().
 */
#include "image/cellscanner.h"

#include <algorithm>

namespace at28::detail {

bool CellScratch::store(long value)
{
    if (size() >= m_limit)
        return false;
    m_cells.push_back(static_cast<std::int16_t>(value));
    return true;
}

int CellScratch::nextRecord(int index) const
{
    return ImageRecord{index, countAt(index)}.nextCell();
}

bool CellScratch::close()
{
    const int stored = size();
    int p = 0;
    while (p < stored && countAt(p) != 0 && nextRecord(p) <= stored)
        p = nextRecord(p);
    if (p == stored || countAt(p) == 0)
        return true;
    // A 16-byte record takes 22 cells: 21 stored lack only the separator, which is added; with 20
    // the record is dropped.
    if (nextRecord(p) == stored + 1)
        return store(0);
    m_cells.resize(static_cast<std::size_t>(p));
    return true;
}

void CellScratch::commit(MemoryImage& image) const
{
    std::copy(m_cells.begin(), m_cells.end(), image.vector.begin());
    image.vector[m_cells.size()] = 0;
    image.largovector = size();
}

bool basePastSpan(const CellScratch& cells, int span)
{
    // The span's last address is span - 1, so a base equal to span already counts as past.
    bool past = false;
    cells.forEachRecord([&](const ImageRecord& r) {
        past = past || (r.isExtendedAddress() && extendedBase(r, [&cells](int i) { return cells.cell(i); }) >= span);
    });
    return past;
}

}  // namespace at28::detail
