#pragma once
// An SST39SF flash chip as the board model holds it: what its command
// sequences do to its bytes, without their times. A byte program only clears
// bits (one asking a 0 bit to become 1 leaves it 0, and is counted: the
// firmware never asks it), a sector erase sets its 4 KB to FF, a chip erase
// all of them; the software ID is the chip's row's. The bytes are the board
// model's own vector, handed in on each call, so a copied model keeps its
// chip.

#include "firmware/protocol.h"
#include "src/chip/chips.h"

#include <cstdint>
#include <vector>

namespace at28::sim {

class BoardModel;

class FlashModel {
public:
    using Memory = std::vector<std::uint8_t>;

    explicit FlashModel(const chip::Chip& part) : m_part(&part) {}

    std::uint16_t id() const { return m_part->id; }
    // One byte program at address (wrapping at the chip's size).
    void program(Memory& memory, std::uint32_t address, std::uint8_t value);
    void eraseSector(Memory& memory, std::uint32_t address);
    void eraseChip(Memory& memory);

    long zeroToOnePrograms() const { return m_zeroToOne; }
    long programs() const { return m_programs; }
    long sectorErases() const { return m_sectorErases; }
    long chipErases() const { return m_chipErases; }

private:
    const chip::Chip* m_part;
    long m_zeroToOne = 0;
    long m_programs = 0;
    long m_sectorErases = 0;
    long m_chipErases = 0;
};

// The chip operations of a board with a flash chip in its socket, as its
// firmware's bus gives them: write_page programs the bytes the chip does not
// hold already and leaves alone a byte that would need an erase first.
at28_chip_ops flashChipOps(BoardModel& model);

}  // namespace at28::sim
