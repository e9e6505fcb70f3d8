#include "link/flashplan.h"

#include <algorithm>

namespace at28::flash {
namespace {

bool blank(const std::vector<std::uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kErased; });
}

const std::vector<std::uint8_t>* heldBytes(const std::vector<SectorBytes>& held, int sector)
{
    const auto it = std::find_if(held.begin(), held.end(), [sector](const SectorBytes& h) { return h.sector == sector; });
    return it == held.end() ? nullptr : &it->bytes;
}

// What the sector must hold: the file's bytes over what it holds now, or
// over FF when the user wants it whole.
std::vector<std::uint8_t> wanted(const std::vector<int>& cells, const chip::Chip& chip, int sector,
                                 const std::vector<std::uint8_t>& now, bool wholeSectors)
{
    std::vector<std::uint8_t> target = wholeSectors ? std::vector<std::uint8_t>(now.size(), kErased) : now;
    const std::size_t first = sectorAddress(chip, sector);
    for (std::size_t k = 0; k < target.size(); ++k)
        if (cells[first + k] >= 0)
            target[k] = std::uint8_t(cells[first + k]);
    return target;
}

// The sector's pages that have a byte to program.
void addPages(FlashPlan& plan, const chip::Chip& chip, const SectorBytes& target)
{
    const std::uint32_t first = sectorAddress(chip, target.sector);
    for (std::size_t at = 0; at < target.bytes.size(); at += kFlashPage) {
        const auto begin = target.bytes.begin() + std::ptrdiff_t(at);
        const auto end = begin + kFlashPage;
        const auto programmed = std::count_if(begin, end, [](std::uint8_t b) { return b != kErased; });
        if (programmed == 0)
            continue;
        plan.pages.push_back({first + std::uint32_t(at), std::vector<std::uint8_t>(begin, end)});
        plan.programBytes += int(programmed);
    }
}

}  // namespace

std::vector<int> touchedSectors(const std::vector<int>& cells, const chip::Chip& chip)
{
    std::vector<int> sectors;
    const int size = int(std::min<std::size_t>(cells.size(), chip.bytes));
    for (int address = 0; address < size; ++address) {
        if (cells[std::size_t(address)] < 0)
            continue;
        const int sector = address / int(chip.sectorBytes);
        sectors.push_back(sector);
        // Nothing more to learn from this sector.
        address = int(sectorAddress(chip, sector + 1)) - 1;
    }
    return sectors;
}

FlashPlan planProgram(const std::vector<int>& cells, const chip::Chip& chip, const std::vector<SectorBytes>& held,
                      bool wholeSectors)
{
    FlashPlan plan;
    const std::vector<std::uint8_t> erased(chip.sectorBytes, kErased);
    for (int sector : touchedSectors(cells, chip)) {
        const std::vector<std::uint8_t>* found = heldBytes(held, sector);
        const std::vector<std::uint8_t>& now = found ? *found : erased;
        SectorBytes target{sector, wanted(cells, chip, sector, now, wholeSectors)};
        if (target.bytes == now)
            continue;
        // A blank sector takes the bytes as it is; any other is erased first,
        // and then holds nothing but what the target puts back.
        if (!blank(now))
            plan.erase.push_back(sector);
        addPages(plan, chip, target);
        plan.after.push_back(std::move(target));
    }
    return plan;
}

}  // namespace at28::flash
