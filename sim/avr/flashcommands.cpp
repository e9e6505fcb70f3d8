// The flash chips' side of ChipModel: each bus write is one cycle of a
// command sequence, as Microchip's SST39SF010A/020A/040 datasheet gives them
// (Table "Software Command Sequence"; 5555 and 2AAA are A14..A0, the lines
// above are not looked at):
//   byte program   AA 5555, 55 2AAA, A0 5555, data at its address
//   sector erase   AA 5555, 55 2AAA, 80 5555, AA 5555, 55 2AAA, 30 at the sector
//   chip erase     the same with 10 at 5555
//   ID entry       AA 5555, 55 2AAA, 90 5555; then 0000 reads BF, 0001 the device
//   ID exit        F0 at any address, or AA 5555, 55 2AAA, F0 5555
// A program or erase runs for its time while reads give Data# polling (I/O7
// the complement of the byte, 0 for an erase) and the toggle bit (I/O6).

#include "sim/avr/chipmodel.h"

#include <algorithm>

namespace at28::avr {

namespace {

constexpr std::uint32_t kCommandLines = 0x7FFF;
constexpr std::uint32_t kUnlockA = 0x5555;
constexpr std::uint32_t kUnlockB = 0x2AAA;
constexpr std::uint8_t kFirst = 0xAA;
constexpr std::uint8_t kSecond = 0x55;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kErase = 0x80;
constexpr std::uint8_t kEraseSector = 0x30;
constexpr std::uint8_t kEraseChip = 0x10;
constexpr std::uint8_t kIdEntry = 0x90;
constexpr std::uint8_t kIdExit = 0xF0;

bool at(std::uint32_t address, std::uint32_t where) { return (address & kCommandLines) == where; }

}  // namespace

void ChipModel::flashCycle(std::uint32_t address, std::uint8_t value, Nanos t) {
    // The exit byte ends any sequence and ID mode, wherever it comes.
    if (value == kIdExit && m_flashStep != FlashStep::Program) {
        m_idMode = false;
        m_flashStep = FlashStep::Read;
        return;
    }
    switch (m_flashStep) {
    case FlashStep::Read:
        if (value == kFirst && at(address, kUnlockA))
            m_flashStep = FlashStep::Unlocked;
        else
            flashBroken(address, t);
        return;
    case FlashStep::Unlocked:
    case FlashStep::EraseUnlocking:
        if (value != kSecond || !at(address, kUnlockB))
            return flashBroken(address, t);
        m_flashStep = m_flashStep == FlashStep::Unlocked ? FlashStep::Command : FlashStep::EraseUnlocked;
        return;
    case FlashStep::Command:
        if (!at(address, kUnlockA))
            return flashBroken(address, t);
        return flashCommand(value, t);
    case FlashStep::Program:
        m_flashStep = FlashStep::Read;
        return flashProgram(address, value, t);
    case FlashStep::Erase:
        if (value != kFirst || !at(address, kUnlockA))
            return flashBroken(address, t);
        m_flashStep = FlashStep::EraseUnlocking;
        return;
    case FlashStep::EraseUnlocked:
        m_flashStep = FlashStep::Read;
        return flashErase(address, value, t);
    }
}

// In ID mode the chip takes nothing but its exit.
void ChipModel::flashCommand(std::uint8_t value, Nanos t) {
    m_flashStep = FlashStep::Read;
    if (m_idMode)
        return flashBroken(kUnlockA, t);
    if (value == kProgram)
        m_flashStep = FlashStep::Program;
    else if (value == kErase)
        m_flashStep = FlashStep::Erase;
    else if (value == kIdEntry)
        m_idMode = true;
    else
        flashBroken(kUnlockA, t);
}

// A program can only clear bits: one asked to set a bit leaves it 0.
void ChipModel::flashProgram(std::uint32_t address, std::uint8_t value, Nanos t) {
    std::uint8_t& cell = m_memory[address];
    if ((value & ~cell) != 0)
        note(m_violations.zeroToOne, "byte program of a 0 bit to 1", address, t);
    cell = static_cast<std::uint8_t>(cell & value);
    if (onMemoryChanged)
        onMemoryChanged();
    flashBusy(address, address, value, t + m_timing.flashByteProgram);
}

void ChipModel::flashErase(std::uint32_t address, std::uint8_t value, Nanos t) {
    std::uint32_t from = 0;
    std::uint32_t to = m_addressMask;
    Nanos until = t + m_timing.flashChipErase;
    if (value == kEraseSector) {
        from = address & ~(m_part.sectorBytes - 1);
        to = from + m_part.sectorBytes - 1;
        until = t + m_timing.flashSectorErase;
        ++m_sectorErases;
    } else if (value == kEraseChip && at(address, kUnlockA)) {
        ++m_chipErases;
    } else {
        return flashBroken(address, t);
    }
    std::fill(m_memory.begin() + from, m_memory.begin() + to + 1, std::uint8_t(0xFF));
    if (onMemoryChanged)
        onMemoryChanged();
    flashBusy(from, to, 0xFF, until);
}

void ChipModel::flashBusy(std::uint32_t from, std::uint32_t to, std::uint8_t polled, Nanos until) {
    m_busyFrom = from;
    m_busyTo = to;
    m_lastLoaded = polled;
    m_writeEnd = until;
    ++m_writeCycles;
}

// The chip goes back to reading its array; the firmware should never have
// sent it.
void ChipModel::flashBroken(std::uint32_t address, Nanos t) {
    m_flashStep = FlashStep::Read;
    note(m_violations.brokenSequence, "write outside the command sequences", address, t);
}

void ChipModel::flashReadStarts(Nanos t) {
    const bool polls = m_address >= m_busyFrom && m_address <= m_busyTo;
    if ((writing() && !polls) || (!writing() && m_idMode && m_address > 1))
        note(m_violations.readWithoutData, "read that gets no data", m_address, t);
}

std::uint8_t ChipModel::flashOutput() const {
    if (writing()) {
        const std::uint8_t polled = static_cast<std::uint8_t>(~m_lastLoaded) & 0x80;
        return static_cast<std::uint8_t>(polled | (m_toggle ? 0x40 : 0x00) | (m_memory[m_address] & 0x3F));
    }
    if (m_idMode)
        return static_cast<std::uint8_t>((m_address & 1) ? m_part.id & 0xFF : m_part.id >> 8);
    return m_memory[m_address];
}

}  // namespace at28::avr
