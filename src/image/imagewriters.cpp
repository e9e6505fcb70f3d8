#include "image/imagewriters.h"

#include <cstdint>

namespace at28 {
namespace {

constexpr char kHeaderText[] = "at28prog";
constexpr int kAddressBytes = 2;  // S0, S1 and S9 carry 16-bit addresses
constexpr int kChecksumBytes = 1;

// "S", the type digit, the byte count (address, data and checksum bytes), the
// address, the data and the checksum, then CR LF. The checksum is the ones'
// complement of the low byte of the sum of the count, address and data bytes.
std::string sRecord(char type, int address, const std::uint8_t* data, int size)
{
    const int count = kAddressBytes + size + kChecksumBytes;
    const int high = (address >> 8) & 0xFF;
    const int low = address & 0xFF;
    std::string line = std::string("S") + type + hexPadded(count, 2) + hexPadded(high, 2) + hexPadded(low, 2);
    int sum = count + high + low;
    for (int i = 0; i < size; ++i) {
        line += hexPadded(data[i], 2);
        sum += data[i];
    }
    line += hexPadded(~sum & 0xFF, 2);
    line += "\r\n";
    return line;
}

std::uint8_t chipByte(const ReadImage& read, int address)
{
    return std::uint8_t(read.vectorleido[std::size_t(address)]);
}

}  // namespace

std::string intelHexSave(const ReadImage& read)
{
    return read.textoleido + ":00000001FF\r\n";
}

std::string sRecordSave(const ReadImage& read, int chipBytes)
{
    std::string text = sRecord('0', 0, reinterpret_cast<const std::uint8_t*>(kHeaderText), int(sizeof kHeaderText) - 1);
    std::uint8_t block[kBlockSize];
    for (int address = 0; address < chipBytes; address += kBlockSize) {
        for (int i = 0; i < kBlockSize; ++i)
            block[i] = chipByte(read, address + i);
        text += sRecord('1', address, block, kBlockSize);
    }
    text += sRecord('9', 0, nullptr, 0);
    return text;
}

std::string binarySave(const ReadImage& read, int chipBytes)
{
    std::string bytes(std::size_t(chipBytes), '\0');
    for (int address = 0; address < chipBytes; ++address)
        bytes[std::size_t(address)] = char(chipByte(read, address));
    return bytes;
}

std::string savedText(const ReadImage& read, FileFormat format, int chipBytes)
{
    switch (format) {
    case FileFormat::SRecord:
        return sRecordSave(read, chipBytes);
    case FileFormat::Binary:
        return binarySave(read, chipBytes);
    case FileFormat::IntelHex:
        break;
    }
    return intelHexSave(read);
}

}  // namespace at28
