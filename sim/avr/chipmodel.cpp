#include "sim/avr/chipmodel.h"

#include <algorithm>
#include <cstdio>

namespace at28::avr {

namespace {

constexpr std::size_t kLogLimit = 20;
constexpr Nanos kNanosPerUs = 1000;

struct Step {
    bool atA;  // at the chip's first protection address, else at its second
    std::uint8_t value;
};

// Software data protection, as the datasheets give the sequences; the
// addresses are the chip's own (1555/0AAA, 5555/2AAA).
constexpr Step kProtectOn[] = {{true, 0xAA}, {false, 0x55}, {true, 0xA0}};
constexpr Step kProtectOff[] = {{true, 0xAA}, {false, 0x55}, {true, 0x80},
                                {true, 0xAA}, {false, 0x55}, {true, 0x20}};

template <std::size_t N, class Loads>
bool startsWith(const Loads& loads, const chip::Protection& at, const Step (&steps)[N]) {
    if (!at.present() || loads.size() < N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (loads[i].address != (steps[i].atA ? at.a : at.b) || loads[i].value != steps[i].value)
            return false;
    return true;
}

}  // namespace

ChipModel::ChipModel(const chip::Chip& part, ChipTiming timing)
    : m_part(part),
      m_addressMask(part.addressMask()),
      m_pageMask(~std::uint32_t(part.pageBytes - 1) & part.addressMask()),
      m_byteLoadWindow(part.loadWindowUs * kNanosPerUs),
      m_writeCycle(part.writeUs * kNanosPerUs),
      m_timing(timing),
      m_memory(part.bytes, 0xFF) {}

void ChipModel::setControl(ControlPins pins, Nanos t) {
    advance(t);
    const bool wasPulse = writePulse();
    const bool wasReading = reading();
    if (m_pins.ce && !pins.ce)
        m_ceLowSince = t;
    if (m_pins.oe && !pins.oe)
        m_oeLowSince = t;
    m_pins = pins;
    if (!wasPulse && writePulse())
        startLoad(t);
    else if (wasPulse && !writePulse())
        finishLoad(t);
    // The toggle bit moves with every read the controller starts, on the
    // chips that have it.
    if (!wasReading && reading() && writing() && (m_part.polling == chip::Polling::Toggle || isFlash()))
        m_toggle = !m_toggle;
    if (!wasReading && reading() && isFlash())
        flashReadStarts(t);
    checkContention(t);
}

void ChipModel::setAddress(std::uint32_t address, Nanos t) {
    advance(t);
    if ((address & m_addressMask) != m_address)
        m_addressSince = t;
    m_address = address & m_addressMask;
}

void ChipModel::setControllerBus(std::uint8_t value, std::uint8_t drive, Nanos t) {
    advance(t);
    m_controllerValue = value;
    m_controllerDrive = drive;
    checkContention(t);
}

void ChipModel::advance(Nanos t) {
    if (!m_loads.empty() && t > m_lastLoadStart + m_byteLoadWindow)
        closePageLoad(m_lastLoadStart + m_byteLoadWindow);
    if (m_writeEnd != 0 && t >= m_writeEnd)
        m_writeEnd = 0;
}

bool ChipModel::drivesBus() const { return reading(); }

bool ChipModel::writing() const { return !m_loads.empty() || m_writeEnd != 0; }

std::uint8_t ChipModel::output() const {
    if (isFlash())
        return flashOutput();
    const std::uint8_t stored = m_memory[m_address];
    if (!writing())
        return stored;
    // DATA polling: I/O7 is the complement of the last byte loaded. The other
    // bits are not defined by the datasheet; the old contents stand in.
    const std::uint8_t polled = static_cast<std::uint8_t>(~m_lastLoaded) & 0x80;
    return static_cast<std::uint8_t>(polled | (m_toggle ? 0x40 : 0x00) | (stored & 0x3F));
}

Nanos ChipModel::outputValidAt() const {
    return std::max({m_addressSince + m_timing.addressAccess, m_ceLowSince + m_timing.chipEnableAccess,
                     m_oeLowSince + m_timing.outputEnableAccess});
}

Nanos ChipModel::nextEvent() const {
    if (!m_loads.empty())
        return m_lastLoadStart + m_byteLoadWindow + 1;
    return m_writeEnd;
}

// The address is latched on the later falling edge of /CE and /WE.
void ChipModel::startLoad(Nanos t) {
    m_latchedAddress = m_address;
    m_loadDropped = true;
    if (t < m_timing.powerOnDelay)
        note(m_violations.powerOnWrite, "byte load inside the power-on delay", m_address, t);
    else if (m_writeEnd != 0)
        note(m_violations.latePageByte, "byte load during the write cycle", m_address, t);
    else
        m_loadDropped = false;
    if (m_loadDropped)
        return;
    if (!m_loads.empty())
        m_longestLoadGap = std::max(m_longestLoadGap, t - m_lastLoadStart);
    m_lastLoadStart = t;
}

// The data is latched on the first rising edge of /CE and /WE.
void ChipModel::finishLoad(Nanos t) {
    if (m_loadDropped)
        return;
    if (m_writeEnd != 0) {
        // /WE was held low so long that the window closed under it.
        note(m_violations.latePageByte, "byte load outlasting the load window", m_latchedAddress, t);
        return;
    }
    // Pins nobody drives read high.
    const std::uint8_t value =
        static_cast<std::uint8_t>((m_controllerValue & m_controllerDrive) | ~m_controllerDrive);
    if (isFlash()) {
        flashCycle(m_latchedAddress, value, t);
        return;
    }
    m_lastLoaded = value;
    if (!m_part.writesPages()) {
        writeByte(t);
        return;
    }
    m_loads.push_back({m_latchedAddress, value});
}

// A chip without pages starts its write cycle as the load ends.
void ChipModel::writeByte(Nanos t) {
    m_memory[m_latchedAddress] = m_lastLoaded;
    if (onMemoryChanged)
        onMemoryChanged();
    startWriteCycle(t);
}

void ChipModel::startWriteCycle(Nanos t) {
    m_writeEnd = t + m_writeCycle;
    ++m_writeCycles;
}

// The window closed: the commands of software data protection are taken,
// then the data bytes are written, each at its place in the page of the
// first one.
void ChipModel::closePageLoad(Nanos t) {
    const bool unlockedBefore = !m_protected;
    const std::size_t first = takeCommand();
    // Protected and not unlocked: the write cycle runs, nothing is written.
    if (first > 0 || unlockedBefore)
        writeData(first, t);
    m_loads.clear();
    startWriteCycle(t);
}

// Returns how many loads the command took (0 when there was none).
std::size_t ChipModel::takeCommand() {
    if (startsWith(m_loads, m_part.protection, kProtectOff)) {
        m_protected = false;
        return std::size(kProtectOff);
    }
    if (startsWith(m_loads, m_part.protection, kProtectOn)) {
        m_protected = true;
        return std::size(kProtectOn);
    }
    return 0;
}

void ChipModel::writeData(std::size_t first, Nanos t) {
    if (first >= m_loads.size())
        return;
    const std::uint32_t page = m_loads[first].address & m_pageMask;
    for (std::size_t i = first; i < m_loads.size(); ++i) {
        const Load& load = m_loads[i];
        if ((load.address & m_pageMask) != page)
            note(m_violations.pageCrossing, "byte load outside the page of the first", load.address, t);
        m_memory[page | (load.address & (m_part.pageBytes - 1))] = load.value;
    }
    if (onMemoryChanged)
        onMemoryChanged();
}

void ChipModel::checkContention(Nanos t) {
    const bool contending = drivesBus() && m_controllerDrive != 0;
    if (contending && !m_contending)
        note(m_violations.busContention, "controller driving the bus while the chip does", m_address, t);
    m_contending = contending;
}

void ChipModel::note(long& counter, const std::string& what, std::uint32_t address, Nanos t) {
    ++counter;
    if (m_log.size() >= kLogLimit)
        return;
    char where[64];
    std::snprintf(where, sizeof where, " at %.6f s, address %04X", static_cast<double>(t) / 1e9,
                  static_cast<unsigned>(address));
    m_log.push_back(what + where);
}

}  // namespace at28::avr
