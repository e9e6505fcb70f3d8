#include "imagedisplay.h"

namespace at28 {

namespace {

// Only a malformed S-record walk can read a count cell (-3..-1) as an address
// cell, so addresses below 0 are possible and get the same treatment as
// addresses past FFFF.
bool hasPlace(int address)
{
    return address >= 0 && address <= kTopAddress;
}

}  // namespace

int mostrarvector(const MemoryImage& image,
                  const std::function<void(int address, std::uint8_t value)>& write)
{
    int size = kNoRecord;
    walkRecords(image, -1, [&](const ImageRecord& r) {
        if (!r.isData() || r.count <= 0)
            return true;
        for (int d = 0; d < r.count; ++d) {
            const int address = r.address + d;
            if (hasPlace(address))
                write(address, static_cast<std::uint8_t>(image.vector[r.firstDataCell() + d]));
        }
        if (r.address >= 0)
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
