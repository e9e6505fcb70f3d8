/*
 * Lays a chip read or a loaded file out as one list of cells by address, then takes sum, CRC and
 * range from it in a single pass, so the figures of both compare directly. checksumText puts the
 * result into words.
 */
#include "image/checksum.h"

#include "image/imagedisplay.h"

#include <zlib.h>

namespace at28 {

Checksum checksumOf(const ChipCells& cells)
{
    Checksum c;
    c.crc = std::uint32_t(crc32(0L, Z_NULL, 0));
    // zlib takes runs of bytes; gaps split the runs.
    std::vector<Bytef> run(cells.size());
    std::size_t length = 0;
    // Adds the pending run to the CRC so far. A gap contributes nothing: 16 bytes at 0000 and 16
    // at 0100 give the CRC of those 32 in a row.
    auto flush = [&] {
        if (length > 0)
            c.crc = std::uint32_t(crc32(c.crc, run.data(), uInt(length)));
        length = 0;
    };
    for (int a = 0; a < int(cells.size()); ++a) {
        const int v = cells[std::size_t(a)];
        if (v < 0) {
            flush();
            continue;
        }
        if (c.first < 0)
            c.first = a;
        c.last = a;
        ++c.count;
        c.sum = std::uint16_t(c.sum + (v & 0xFF));
        run[length++] = Bytef(v & 0xFF);
    }
    // A run that reaches the last cell meets no gap to flush it.
    flush();
    return c;
}

Checksum checksumOfRead(const ReadImage& read, int chipBytes)
{
    ChipCells cells(static_cast<std::size_t>(chipBytes));
    for (int a = 0; a < chipBytes; ++a)
        cells[std::size_t(a)] = std::int16_t(read.vectorleido[std::size_t(a)] & 0xFF);
    return checksumOf(cells);
}

Checksum checksumOfFile(const MemoryImage& image, int chipBytes)
{
    // Each address stays a gap (-1) until the walk writes a byte there.
    ChipCells cells(std::size_t(chipBytes), -1);
    mostrarvector(image, [&cells, chipBytes](int address, std::uint8_t v) {
        if (address < chipBytes)
            cells[std::size_t(address)] = v;
    });
    return checksumOf(cells);
}

std::string checksumText(const Checksum& c, int chipBytes)
{
    const int digits = addressDigits(chipBytes);
    std::string text = "... Suma = " + hexPadded(c.sum, 4) + "   CRC32 = 0x" + hexPadded(long(c.crc), 8) + " (";
    if (c.count == 0)
        return text + "ningun Byte en " + hexPadded(0, digits) + "-" + hexPadded(chipBytes - 1, digits) + ")";
    text += hexPadded(c.first, digits) + "-" + hexPadded(c.last, digits);
    // Bytes at 0000-000F and 0020-002F count 32 in a range of 48, so the count is added.
    if (c.count != c.last - c.first + 1)
        text += ", " + std::to_string(c.count) + " Bytes";
    return text + ")";
}

}  // namespace at28
