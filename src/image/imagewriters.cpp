#include "image/imagewriters.h"

#include "image/intelhexline.h"

#include <cstdint>

namespace at28 {
namespace {

constexpr char kHeaderText[] = "at28prog";
constexpr int kChecksumBytes = 1;
constexpr char kEndRecord[] = ":00000001FF\r\n";

// How many address bytes a record of each type carries: S0, S1 and S9 two,
// S2 and S8 three.
int addressBytes(char type)
{
    return type == '2' || type == '8' ? 3 : 2;
}

// "S", the type digit, the byte count (address, data and checksum bytes), the
// address, the data and the checksum, then CR LF. The checksum is the ones'
// complement of the low byte of the sum of the count, address and data bytes.
std::string sRecord(char type, int address, const std::uint8_t* data, int size)
{
    const int width = addressBytes(type);
    const int count = width + size + kChecksumBytes;
    std::string line = std::string("S") + type + hexPadded(count, 2);
    int sum = count;
    for (int b = width - 1; b >= 0; --b) {
        const int part = (address >> (8 * b)) & 0xFF;
        line += hexPadded(part, 2);
        sum += part;
    }
    for (int i = 0; i < size; ++i) {
        line += hexPadded(data[i], 2);
        sum += data[i];
    }
    line += hexPadded(~sum & 0xFF, 2);
    line += "\r\n";
    return line;
}

// ":02000004", the upper 16 bits of the address, the checksum and CR LF.
std::string linearAddressLine(int address)
{
    const int upper = address / kSegmentBytes;
    const int uh = (upper >> 8) & 0xFF;
    const int ul = upper & 0xFF;
    const int sum = 2 + ImageRecord::kLinearAddressType + uh + ul;
    return ":02000004" + hexPadded(uh, 2) + hexPadded(ul, 2) + hexPadded((0x100 - (sum & 0xFF)) & 0xFF, 2)
        + "\r\n";
}

std::uint8_t chipByte(const ReadImage& read, int address)
{
    return std::uint8_t(read.vectorleido[std::size_t(address)]);
}

}  // namespace

std::string intelHexSave(const ReadImage& read, int chipBytes)
{
    if (chipBytes <= kSegmentBytes)
        return read.textoleido + kEndRecord;
    std::string text;
    text.reserve(std::size_t(chipBytes / kBlockSize) * kIntelLineChars + std::size_t(chipBytes / kSegmentBytes) * 17);
    std::uint8_t block[kBlockSize];
    for (int address = 0; address < chipBytes; address += kBlockSize) {
        if (address % kSegmentBytes == 0)
            text += linearAddressLine(address);
        for (int i = 0; i < kBlockSize; ++i)
            block[i] = chipByte(read, address + i);
        text += intelHexLine(address, block);
    }
    return text + kEndRecord;
}

std::string sRecordSave(const ReadImage& read, int chipBytes)
{
    // S1 reaches FFFF; past it every data record is an S2, ended by an S8.
    const bool wide = chipBytes > kSegmentBytes;
    std::string text = sRecord('0', 0, reinterpret_cast<const std::uint8_t*>(kHeaderText), int(sizeof kHeaderText) - 1);
    std::uint8_t block[kBlockSize];
    for (int address = 0; address < chipBytes; address += kBlockSize) {
        for (int i = 0; i < kBlockSize; ++i)
            block[i] = chipByte(read, address + i);
        text += sRecord(wide ? '2' : '1', address, block, kBlockSize);
    }
    text += sRecord(wide ? '8' : '9', 0, nullptr, 0);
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
    return intelHexSave(read, chipBytes);
}

}  // namespace at28
