#pragma once
// What programming a file into a flash chip must do, worked out before
// anything is written: a flash byte can only lose bits, and only a whole
// sector erase gives them back. So a sector the file touches is erased when
// it is not already blank, its bytes outside the file read first and written
// back (unless the user wants the sector whole: the file's bytes and FF), and
// only bytes that are not FF are programmed, which an erased chip holds
// already. Plain C++: no link, no Qt.

#include "chip/chips.h"

#include <cstdint>
#include <vector>

namespace at28::flash {

// The flash frames' program unit: the board programs a page's bytes one by
// one, those that are FF left alone. It is the fast link's page, not the chip's.
inline constexpr int kFlashPage = 64;
inline constexpr std::uint8_t kErased = 0xFF;

inline int sectorCount(const chip::Chip& chip)
{
    return int(chip.bytes / chip.sectorBytes);
}
inline std::uint32_t sectorAddress(const chip::Chip& chip, int sector)
{
    return std::uint32_t(sector) * chip.sectorBytes;
}

// One sector's bytes, whole: what it holds now, or must hold afterwards.
struct SectorBytes {
    int sector = 0;
    std::vector<std::uint8_t> bytes;  // chip.sectorBytes of them
};

struct PlannedPage {
    std::uint32_t address = 0;        // a multiple of kFlashPage
    std::vector<std::uint8_t> bytes;  // kFlashPage of them; FF is not programmed
};

struct FlashPlan {
    std::vector<int> erase;            // sectors to erase, lowest first
    // In address order, each with a byte that is not FF, and each on bytes
    // the plan knows FF (its sector blank, or erased first): the board is
    // told so (FastFlash), and spares its look before each byte.
    std::vector<PlannedPage> pages;
    // Every sector that changes (erased, programmed or both), as it must read
    // once the plan has run: what the program confirms by reading back.
    std::vector<SectorBytes> after;
    int programBytes = 0;              // bytes of `pages` that are not FF
};

// The sectors holding at least one of the file's bytes, lowest first.
// `cells` holds the file's byte for each chip cell, -1 where it has none.
std::vector<int> touchedSectors(const std::vector<int>& cells, const chip::Chip& chip);

// The plan, from the file's cells and what each touched sector holds now
// (`held`, one entry per sector of touchedSectors, in any order; a touched
// sector without an entry is taken as blank). A sector whose bytes are
// already what the file wants there needs nothing; with `wholeSectors` the
// file wants FF in the rest of each sector it touches.
FlashPlan planProgram(const std::vector<int>& cells, const chip::Chip& chip, const std::vector<SectorBytes>& held,
                      bool wholeSectors);

}  // namespace at28::flash
