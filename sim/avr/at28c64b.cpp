#include "sim/avr/at28c64b.h"

#include <algorithm>
#include <cstdio>

namespace at28::avr {

namespace {

constexpr std::uint16_t kPageMask = static_cast<std::uint16_t>(~(kPageBytes - 1)) & kAddressMask;
constexpr std::size_t kLogLimit = 20;

struct Step {
    std::uint16_t address;
    std::uint8_t value;
};

// Software data protection, as the datasheet gives the sequences.
constexpr Step kProtectOn[] = {{0x1555, 0xAA}, {0x0AAA, 0x55}, {0x1555, 0xA0}};
constexpr Step kProtectOff[] = {{0x1555, 0xAA}, {0x0AAA, 0x55}, {0x1555, 0x80},
                                {0x1555, 0xAA}, {0x0AAA, 0x55}, {0x1555, 0x20}};

template <std::size_t N, class Loads>
bool startsWith(const Loads& loads, const Step (&steps)[N]) {
    if (loads.size() < N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (loads[i].address != steps[i].address || loads[i].value != steps[i].value)
            return false;
    return true;
}

}  // namespace

At28c64b::At28c64b(ChipTiming timing) : m_timing(timing) { m_memory.fill(0xFF); }

void At28c64b::setControl(ControlPins pins, Nanos t) {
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
    // The toggle bit moves with every read the controller starts.
    if (!wasReading && reading() && writing())
        m_toggle = !m_toggle;
    checkContention(t);
}

void At28c64b::setAddress(std::uint16_t address, Nanos t) {
    advance(t);
    if ((address & kAddressMask) != m_address)
        m_addressSince = t;
    m_address = address & kAddressMask;
}

void At28c64b::setControllerBus(std::uint8_t value, std::uint8_t drive, Nanos t) {
    advance(t);
    m_controllerValue = value;
    m_controllerDrive = drive;
    checkContention(t);
}

void At28c64b::advance(Nanos t) {
    if (!m_loads.empty() && t > m_lastLoadStart + m_timing.byteLoadWindow)
        closePageLoad(m_lastLoadStart + m_timing.byteLoadWindow);
    if (m_writeEnd != 0 && t >= m_writeEnd)
        m_writeEnd = 0;
}

bool At28c64b::drivesBus() const { return reading(); }

bool At28c64b::writing() const { return !m_loads.empty() || m_writeEnd != 0; }

std::uint8_t At28c64b::output() const {
    const std::uint8_t stored = m_memory[m_address];
    if (!writing())
        return stored;
    // DATA polling: I/O7 is the complement of the last byte loaded. The other
    // bits are not defined by the datasheet; the old contents stand in.
    const std::uint8_t polled = static_cast<std::uint8_t>(~m_lastLoaded) & 0x80;
    return static_cast<std::uint8_t>(polled | (m_toggle ? 0x40 : 0x00) | (stored & 0x3F));
}

Nanos At28c64b::outputValidAt() const {
    return std::max({m_addressSince + m_timing.addressAccess, m_ceLowSince + m_timing.chipEnableAccess,
                     m_oeLowSince + m_timing.outputEnableAccess});
}

Nanos At28c64b::nextEvent() const {
    if (!m_loads.empty())
        return m_lastLoadStart + m_timing.byteLoadWindow + 1;
    return m_writeEnd;
}

// The address is latched on the later falling edge of /CE and /WE.
void At28c64b::startLoad(Nanos t) {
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
void At28c64b::finishLoad(Nanos t) {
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
    m_loads.push_back({m_latchedAddress, value});
    m_lastLoaded = value;
}

// The window closed: the commands of software data protection are taken,
// then the data bytes are written, each at its place in the page of the
// first one.
void At28c64b::closePageLoad(Nanos t) {
    const bool unlockedBefore = !m_protected;
    const std::size_t first = takeCommand();
    // Protected and not unlocked: the write cycle runs, nothing is written.
    if (first > 0 || unlockedBefore)
        writeData(first, t);
    m_loads.clear();
    m_writeEnd = t + m_timing.writeCycle;
    ++m_writeCycles;
}

// Returns how many loads the command took (0 when there was none).
std::size_t At28c64b::takeCommand() {
    if (startsWith(m_loads, kProtectOff)) {
        m_protected = false;
        return std::size(kProtectOff);
    }
    if (startsWith(m_loads, kProtectOn)) {
        m_protected = true;
        return std::size(kProtectOn);
    }
    return 0;
}

void At28c64b::writeData(std::size_t first, Nanos t) {
    if (first >= m_loads.size())
        return;
    const std::uint16_t page = m_loads[first].address & kPageMask;
    for (std::size_t i = first; i < m_loads.size(); ++i) {
        const Load& load = m_loads[i];
        if ((load.address & kPageMask) != page)
            note(m_violations.pageCrossing, "byte load outside the page of the first", load.address, t);
        m_memory[page | (load.address & (kPageBytes - 1))] = load.value;
    }
    if (onMemoryChanged)
        onMemoryChanged();
}

void At28c64b::checkContention(Nanos t) {
    const bool contending = drivesBus() && m_controllerDrive != 0;
    if (contending && !m_contending)
        note(m_violations.busContention, "controller driving the bus while the chip does", m_address, t);
    m_contending = contending;
}

void At28c64b::note(long& counter, const std::string& what, std::uint16_t address, Nanos t) {
    ++counter;
    if (m_log.size() >= kLogLimit)
        return;
    char where[64];
    std::snprintf(where, sizeof where, " at %.6f s, address %04X", static_cast<double>(t) / 1e9,
                  static_cast<unsigned>(address));
    m_log.push_back(what + where);
}

}  // namespace at28::avr
