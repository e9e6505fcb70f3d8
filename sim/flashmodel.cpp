/*
 * Carries out byte programs and erases on the board model's own vector and offers them to the
 * firmware as a table of plain functions. Each of these gets its BoardModel back from the context
 * pointer, so bytes, tallies and the refusal fault belong to one board. A page write compares
 * before it programs, while the erases go straight through and report success.
 */
#include "sim/flashmodel.h"

#include "sim/boardmodel.h"

#include <algorithm>

namespace at28::sim {

void FlashModel::program(Memory& memory, std::uint32_t address, std::uint8_t value) {
    std::uint8_t& cell = memory[address % memory.size()];
    // A 1 asked of a 0 bit is counted but not granted: with cell 0F and value 1E the tally rises
    // and the cell becomes 0E.
    if ((value & ~cell) != 0)
        ++m_zeroToOne;
    cell = static_cast<std::uint8_t>(cell & value);
    ++m_programs;
}

void FlashModel::eraseSector(Memory& memory, std::uint32_t address) {
    // The mask needs a power-of-two sector size: with 4096, address 1234 hex starts the fill at
    // 1000 hex.
    const std::uint32_t first = (address % memory.size()) & ~(m_part->sectorBytes - 1);
    std::fill_n(memory.begin() + first, m_part->sectorBytes, std::uint8_t(0xFF));
    ++m_sectorErases;
}

void FlashModel::eraseChip(Memory& memory) {
    std::fill(memory.begin(), memory.end(), std::uint8_t(0xFF));
    ++m_chipErases;
}

namespace {

BoardModel& boardOf(void* context) { return *static_cast<BoardModel*>(context); }

std::uint8_t readFlash(void* context, std::uint32_t address) {
    const auto& chip = boardOf(context).chip();
    return chip[address % chip.size()];
}

// Programming only clears bits: a byte with a 1 where the chip holds a 0
// waits for an erase, and the page is then not held.
std::uint8_t writeFlashPage(void* context, std::uint32_t address, const std::uint8_t* data, std::uint8_t n) {
    BoardModel& board = boardOf(context);
    auto& chip = board.chip();
    bool held = true;
    for (std::uint8_t i = 0; i < n; ++i) {
        const std::uint32_t at = (address + i) % chip.size();
        const std::uint8_t now = chip[at];
        if (now == data[i])
            continue;
        // With F0 held and 31 wanted, bit 0 would have to rise, so the byte is left as it is. The
        // loop goes on, so later bytes are still programmed though the page reports 0.
        if ((now & data[i]) != data[i] || board.refuses(at)) {
            held = false;
            continue;
        }
        board.flash().program(chip, at, data[i]);
    }
    return held;
}

std::uint16_t readFlashId(void* context) { return boardOf(context).flash().id(); }

std::uint8_t eraseFlashSector(void* context, std::uint32_t address) {
    BoardModel& board = boardOf(context);
    board.flash().eraseSector(board.chip(), address);
    return 1;
}

std::uint8_t eraseFlashChip(void* context) {
    BoardModel& board = boardOf(context);
    board.flash().eraseChip(board.chip());
    return 1;
}

}  // namespace

at28_chip_ops flashChipOps(BoardModel& model) {
    // The table keeps the model's address, so the model must outlive it and stay where it is.
    return at28_chip_ops{&model,           readFlash,      writeFlashPage, nullptr, readFlashId,
                         eraseFlashSector, eraseFlashChip, nullptr,        nullptr};
}

}  // namespace at28::sim
