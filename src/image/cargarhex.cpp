#include "image/cellscanner.h"

namespace at28 {

namespace {

// An extended address record that places the data after it outside the
// addresses the image spans. An AT28 chip's image spans the 64 KB its records
// address, and there any upper address but zero is outside, whatever data follows.
bool placesOutside(const detail::CellScratch& cells, int span)
{
    if (span > kImageCells)
        return detail::basePastSpan(cells, span);
    bool outside = false;
    cells.forEachRecord([&](const ImageRecord& r) {
        if (!r.isExtendedAddress())
            return;
        for (int d = 0; d < r.count && d < 2; ++d)
            outside = outside || cells.cell(r.firstDataCell() + d) != 0;
    });
    return outside;
}

bool isEndRecord(const std::string& text, std::size_t mark)
{
    return text.compare(mark + 1, 2, "00") == 0;
}

}  // namespace

// A pair scanner: a ":" where a pair would begin starts a record and stores
// nothing, ":00" ends the reading, every other pair of characters is a cell.
// With CR LF breaks each line becomes one image record; with LF breaks the LF
// and the next ":" pair up as the separator, so the records still line up.
ReadOutcome cargarhex(MemoryImage& image)
{
    const std::string& text = image.textoarchivo;
    if (text.size() > kMaxFileBytes)
        return ReadOutcome::TooLarge;
    detail::CellScratch cells(image);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ':') {
            if (isEndRecord(text, i))
                break;
            ++i;
            continue;
        }
        if (!cells.store(hexValue(std::string_view(text).substr(i, 2))))
            return ReadOutcome::TooLarge;
        i += 2;
    }
    if (!cells.close())
        return ReadOutcome::TooLarge;
    if (placesOutside(cells, image.span))
        return ReadOutcome::AboveFFFF;
    cells.commit(image);
    return ReadOutcome::Loaded;
}

}  // namespace at28
