#include "image/intelhexline.h"

#include "image/memoryimage.h"

namespace at28 {

std::string intelHexLine(int address, const std::uint8_t* bytes16)
{
    const int high = (address >> 8) & 0xFF;
    const int low = address & 0xFF;
    std::string line = ":10" + hexPadded(high, 2) + hexPadded(low, 2) + "00";
    line.reserve(kIntelLineChars);
    int sum = kBlockSize + high + low;
    for (int i = 0; i < kBlockSize; ++i) {
        line += hexPadded(bytes16[i], 2);
        sum += bytes16[i];
    }
    // the checksum is the two's complement of the low byte of the sum
    line += hexPadded((0x100 - (sum & 0xFF)) & 0xFF, 2);
    line += "\r\n";
    return line;
}

}  // namespace at28
