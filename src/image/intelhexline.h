#pragma once
// The lines of textoleido: what a chip read writes for each 16-byte block.

#include <cstdint>
#include <string>

namespace at28 {

constexpr int kIntelLineChars = 45;  // ":10" AAAA "00" 32 digits, checksum, CR LF

// ":10", the address (high byte, low byte), type "00", the 16 bytes, the
// checksum and CR LF, every digit upper case. Only the low 16 address bits count.
std::string intelHexLine(int address, const std::uint8_t* bytes16);

}  // namespace at28
