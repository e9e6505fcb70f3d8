#pragma once
// The chips the program knows, one row each: everything that differs from
// one chip to the next is written here and nowhere else. The board's
// firmware keeps its own rows (firmware/chips.h); firmwaretable.cpp holds
// the two together when the project builds.

#include <cstdint>
#include <string_view>
#include <vector>

namespace at28::chip {

enum class Kind { Eeprom, Flash };

// How the end of a write cycle is seen: I/O7 shows the complement of the
// byte written until it is done (DATA polling), or I/O6 changes on every
// read while it runs (the toggle bit).
enum class Polling { Data, Toggle };

// The addresses of a software data protection sequence: on is AA at `a`,
// 55 at `b`, A0 at `a`; off is AA, 55, 80, AA, 55, 20 at a, b, a, a, b, a.
struct Protection {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    constexpr bool present() const { return a != 0; }
};

struct Chip {
    std::string_view name;
    std::uint8_t code;         // how the board's chip frame names it
    Kind kind;
    std::uint32_t bytes;
    int addressLines;
    int pageBytes;             // 0: one byte per write cycle
    std::uint32_t writeUs;     // the longest write cycle (a page, a byte)
    std::uint32_t loadWindowUs;  // tBLC: each byte of a page within it of the last; 0 without pages
    Protection protection;
    Polling polling;
    std::uint16_t id;          // software ID, maker << 8 | device; 0 without one
    std::uint32_t sectorBytes; // the erase unit of a flash chip; 0 for an EEPROM
    std::uint32_t sectorEraseUs;
    std::uint32_t chipEraseUs;
    bool offered;              // false: described, not yet served

    constexpr std::uint32_t addressMask() const { return bytes - 1; }
    constexpr bool writesPages() const { return pageBytes > 0; }
};

// clang-format off
inline constexpr Chip kChips[] = {
    // AT28C16 datasheet: "Features" (2048 x 8), "AC Write Characteristics"
    // (tWC 1 ms max), "DATA Polling"; protection by hardware only.
    {"AT28C16", 1, Kind::Eeprom, 2048, 11, 0, 1000, 0, {}, Polling::Data, 0, 0, 0, 0, true},
    // AT28C64 datasheet: "Features" (8192 x 8), "AC Write Characteristics"
    // (tWC 1 ms max), "DATA Polling" (and READY/BUSY on pin 1); protection by
    // hardware only.
    {"AT28C64", 2, Kind::Eeprom, 8192, 13, 0, 1000, 0, {}, Polling::Data, 0, 0, 0, 0, true},
    // AT28C64B datasheet: "Page Mode Characteristics" (tWC 10 ms max, tBLC
    // 150 us max, page A6-A12), "Software Data Protection" (1555, 0AAA),
    // "Toggle Bit".
    {"AT28C64B", 3, Kind::Eeprom, 8192, 13, 64, 10000, 150, {0x1555, 0x0AAA}, Polling::Toggle, 0, 0, 0, 0, true},
    // AT28C256 datasheet: "Page Mode Characteristics" (tWC 10 ms max, tBLC
    // 150 us max, page A6-A14), "Software Data Protection" (5555, 2AAA),
    // "Toggle Bit".
    {"AT28C256", 4, Kind::Eeprom, 32768, 15, 64, 10000, 150, {0x5555, 0x2AAA}, Polling::Toggle, 0, 0, 0, 0, true},
    // SST39SF010A/020A/040 datasheet: "Product Identification" (BF B5, B6,
    // B7), "AC Characteristics", Table "Program/Erase Timing Parameters"
    // (byte program 20 us max, sector 4 KB erase 25 ms max, chip erase
    // 100 ms max). Not served yet: the board drives A0-A14 only.
    {"SST39SF010A", 5, Kind::Flash, 131072, 17, 0, 20, 0, {}, Polling::Data, 0xBFB5, 4096, 25000, 100000, true},
    {"SST39SF020A", 6, Kind::Flash, 262144, 18, 0, 20, 0, {}, Polling::Data, 0xBFB6, 4096, 25000, 100000, true},
    {"SST39SF040", 7, Kind::Flash, 524288, 19, 0, 20, 0, {}, Polling::Data, 0xBFB7, 4096, 25000, 100000, true},
};
// clang-format on

inline constexpr std::string_view kDefaultName = "AT28C64B";

// The chip of a name in any case, among those offered; null for none.
const Chip* find(std::string_view name);
// The row a code names (offered or not); null for none.
const Chip* byCode(std::uint8_t code);
// The AT28C64B: the chip of a program that was never told another.
const Chip& defaultChip();
// The chips offered, in the table's order (smallest first).
std::vector<const Chip*> offered();
// Those of one kind, in the same order.
std::vector<const Chip*> offered(Kind kind);

}  // namespace at28::chip
