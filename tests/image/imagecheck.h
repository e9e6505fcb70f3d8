#pragma once
// What every loaded image must keep, checked by the tests and the fuzz
// targets alike: the record walk ends at a count cell of 0 that lies at or
// before largovector, and no record it passes reaches beyond largovector, so
// no walker ever reads a cell an earlier file left behind.

#include "image/memoryimage.h"

namespace at28::check {

inline bool walkEndsInside(const MemoryImage& image)
{
    const int end = image.largovector;
    if (end < 0 || end >= image.cells() || image.vector[std::size_t(end)] != 0)
        return false;
    int stop = 0;
    bool inside = true;
    walkRecords(image, -1, [&](const ImageRecord& r) {
        inside = inside && r.nextCell() <= end;
        stop = r.nextCell();
        return inside;
    });
    return inside && image.vector[stop] == 0;
}

}  // namespace at28::check
