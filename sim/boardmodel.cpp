#include "sim/boardmodel.h"

#include <cstdlib>

namespace at28::sim {

namespace {

constexpr std::uint8_t kWrongMask = 0xFF;
static_assert(kSimChipSize == AT28_CHIP_SIZE, "the model's chip is the firmware's chip");

std::uint8_t readChip(void* context, std::uint16_t address) {
    return static_cast<const std::uint8_t*>(context)[address % kSimChipSize];
}

// The simulated chip always takes its page, so the firmware never sends a
// complemented echo here; a wrong echo is the fault layer's business.
std::uint8_t writeChipPage(void* context, std::uint16_t address, const std::uint8_t* data, std::uint8_t n) {
    auto* chip = static_cast<std::uint8_t*>(context);
    for (std::uint8_t i = 0; i < n; ++i)
        chip[(address + i) % kSimChipSize] = data[i];
    return 1;
}

// "N" of "mode:N": digits only, so "late:-1" or "late:2x" are refused.
bool parseCount(const std::string& digits, int& out) {
    if (digits.empty() || digits.size() > 9)
        return false;
    for (char ch : digits)
        if (ch < '0' || ch > '9')
            return false;
    out = std::atoi(digits.c_str());
    return true;
}

struct ModeName {
    const char* name;
    Fault mode;
    int defaultN;  // -1: the mode takes no count
    int minimumN;
};

constexpr ModeName kModes[] = {
    {"none", Fault::None, -1, 0},
    {"silent", Fault::Silent, -1, 0},
    {"silent-after", Fault::SilentAfter, 0, 0},
    {"wrong-echo", Fault::WrongEcho, 1, 1},
    {"upper-c", Fault::UpperC, -1, 0},
    {"two-c", Fault::TwoCs, -1, 0},
    {"late", Fault::Late, 1, 1},
    {"late-once", Fault::LateOnce, 1, 1},
    {"hang-up", Fault::HangUp, 0, 0},
};

}  // namespace

bool parseFault(const std::string& text, FaultConfig& out) {
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    for (const ModeName& m : kModes) {
        if (name != m.name)
            continue;
        int n = m.defaultN < 0 ? 0 : m.defaultN;
        if (colon != std::string::npos) {
            if (m.defaultN < 0 || !parseCount(text.substr(colon + 1), n) || n < m.minimumN)
                return false;
        }
        out = FaultConfig{m.mode, n};
        return true;
    }
    return false;
}

BoardModel::BoardModel(FaultConfig fault) : m_fault(fault) {
    m_chip.fill(0xFF);  // an erased AT28C64B reads FF everywhere
    at28_protocol_init(&m_protocol, &m_ops);
}

BoardReply BoardModel::receive(std::uint8_t byte) {
    ++m_received;
    if (m_hungUp || (m_fault.mode == Fault::HangUp && m_received > m_fault.n)) {
        m_hungUp = true;
        return {};
    }
    const bool probe = m_protocol.state == AT28_IDLE && byte == 'c';
    const std::uint8_t out = feedFirmware(byte);
    BoardReply reply{probe ? probeReply() : std::string(1, static_cast<char>(out)), false};
    applyFault(reply);
    return reply;
}

void BoardModel::hostQuiet() {
    if (m_protocol.state != AT28_IDLE)
        at28_protocol_abandon(&m_protocol);
}

// The firmware's state machine over m_chip. The chip operations are pointed at
// this model on every byte, so a moved or copied model keeps its own chip.
std::uint8_t BoardModel::feedFirmware(std::uint8_t byte) {
    m_ops = at28_chip_ops{m_chip.data(), readChip, writeChipPage};
    m_protocol.chip = &m_ops;
    const bool inWriteBlock = m_protocol.command == 'w' &&
                              (m_protocol.state == AT28_HEADER || m_protocol.state == AT28_WRITING);
    const std::uint8_t out = at28_protocol_feed(&m_protocol, byte);
    // A write block is over when the machine is back between commands: after
    // its last data byte, or after the header of a block of count 0.
    if (inWriteBlock && m_protocol.state == AT28_IDLE && onWriteBlock)
        onWriteBlock();
    return out;
}

std::string BoardModel::probeReply() const {
    switch (m_fault.mode) {
    case Fault::UpperC:
        return "C";
    case Fault::TwoCs:
        return "cc";
    default:
        return "c";
    }
}

void BoardModel::applyFault(BoardReply& reply) const {
    switch (m_fault.mode) {
    case Fault::Silent:
        reply.bytes.clear();
        break;
    case Fault::SilentAfter:
        if (m_received > m_fault.n)
            reply.bytes.clear();
        break;
    case Fault::WrongEcho:
        if (m_received == m_fault.n && !reply.bytes.empty())
            reply.bytes[0] = static_cast<char>(reply.bytes[0] ^ kWrongMask);
        break;
    case Fault::Late:
        reply.late = m_received >= m_fault.n;
        break;
    case Fault::LateOnce:
        reply.late = m_received == m_fault.n;
        reply.untilNextByte = reply.late;
        break;
    default:
        break;
    }
}

}  // namespace at28::sim
