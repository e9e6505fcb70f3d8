#include "image/imagedisplay.h"

#include <algorithm>

namespace at28 {

namespace {

// Only a malformed S-record walk can read a count cell (-3..-1) as an address
// cell; such a record has no place in the address space at all.
bool holdsBytes(const ImageRecord& r)
{
    return r.isData() && r.count > 0 && r.address >= 0;
}

}  // namespace

int mostrarvector(const MemoryImage& image,
                  const std::function<void(int address, std::uint8_t value)>& write)
{
    int size = kNoRecord;
    walkRecords(image, -1, [&](const ImageRecord& r) {
        if (!holdsBytes(r))
            return true;
        const int stored = std::min(r.count, image.cells() - r.firstDataCell());
        for (int d = 0; d < stored; ++d) {
            // An AT28 chip's image cuts a record at FFFF, under a segment
            // record of 0000 too, as it always has.
            const int address = image.span <= kImageCells ? r.address + d : r.byteAddress(d);
            if (address < image.span)
                write(address, static_cast<std::uint8_t>(image.vector[std::size_t(r.firstDataCell() + d)]));
        }
        size = r.address + r.count - 1;
        return true;
    });
    return size;
}

std::string sizeText(int size)
{
    return std::to_string(size) + " Bytes = " + hexText(size) + " Hexa";
}

std::string loadReportText(const std::string& tituloarchivo, int size)
{
    return "... Archivo = " + tituloarchivo + "      Tama\xC3\xB1o = " + sizeText(size);
}

}  // namespace at28
