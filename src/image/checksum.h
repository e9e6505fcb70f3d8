#pragma once
// The figures a user compares with another tool's: the 16-bit sum and the
// CRC-32 (zlib's, the one srec_cat and crc32 print) of the bytes a command
// concerns, taken in address order.

#include "image/memoryimage.h"

#include <vector>
#include <cstdint>
#include <string>

namespace at28 {

struct Checksum {
    std::uint16_t sum = 0;  // the bytes added up, modulo 65536
    std::uint32_t crc = 0;  // CRC-32 of the bytes one after another
    int first = -1;         // lowest address taken, -1 when none
    int last = -1;          // highest address taken
    int count = 0;          // bytes taken
};

// Chip cells by address, one per byte of the chip; a negative cell is a byte
// that is not there (a file's gap) and is left out of both figures.
using ChipCells = std::vector<std::int16_t>;

Checksum checksumOf(const ChipCells& cells);
// The first chipBytes cells of a read image: the whole chip.
Checksum checksumOfRead(const ReadImage& read, int chipBytes);
// The bytes a loaded file puts in the chip's addresses (0000..1FFF for the
// AT28C64B), a later record over an earlier one as the grids show them;
// bytes past the chip's top are left out.
Checksum checksumOfFile(const MemoryImage& image, int chipBytes);

// "... Suma = 3A7F   CRC32 = 0x1C291CA3 (0000-1FFF)". When the bytes do not
// fill their range (a file with gaps) the count follows the range:
// "(0120-0FFF, 512 Bytes)"; with no bytes at all "(ningun Byte en 0000-1FFF)",
// the chip's own top in place of 1FFF. Addresses take the digits the chip's
// do in the editor: "(00000-7FFFF)" for a 512 KB chip.
std::string checksumText(const Checksum& c, int chipBytes);

}  // namespace at28
