#include "boardmodel.h"

#include <cstdlib>

namespace at28::sim {

namespace {

enum State { Idle = 0, Header = 1, Data = 2 };

constexpr int kHeaderBytes = 4;  // count, address high, address low, type
constexpr std::uint8_t kWrongMask = 0xFF;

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
}

BoardReply BoardModel::receive(std::uint8_t byte) {
    ++m_received;
    if (m_hungUp || (m_fault.mode == Fault::HangUp && m_received > m_fault.n)) {
        m_hungUp = true;
        return {};
    }
    BoardReply reply{answer(byte), false};
    applyFault(reply);
    return reply;
}

std::string BoardModel::answer(std::uint8_t byte) {
    switch (m_state) {
    case Header:
        return headerByte(byte);
    case Data:
        return dataByte(byte);
    default:
        return command(byte);
    }
}

std::string BoardModel::command(std::uint8_t byte) {
    switch (byte) {
    case 'c':
        return probeReply();
    case 'r':
    case 'w':
        m_writing = byte == 'w';
        m_state = Header;
        m_headerIndex = 0;
        return std::string(1, static_cast<char>(byte));
    default:
        // A stray byte between commands is ignored, as the board's firmware
        // waits for a command letter; the host sees a silent exchange.
        return {};
    }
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

std::string BoardModel::headerByte(std::uint8_t byte) {
    m_header[m_headerIndex++] = byte;
    if (m_headerIndex == kHeaderBytes) {
        m_dataLeft = m_header[0];
        m_address = (m_header[1] << 8 | m_header[2]) % kSimChipSize;
        m_state = Data;
        if (m_dataLeft == 0)
            endBlock();
    }
    return std::string(1, static_cast<char>(byte));
}

std::string BoardModel::dataByte(std::uint8_t byte) {
    std::uint8_t out = byte;
    if (m_writing)
        m_chip[m_address] = byte;
    else
        out = m_chip[m_address];
    m_address = (m_address + 1) % kSimChipSize;
    if (--m_dataLeft == 0)
        endBlock();
    return std::string(1, static_cast<char>(out));
}

void BoardModel::endBlock() {
    m_state = Idle;
    if (m_writing && onWriteBlock)
        onWriteBlock();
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
    default:
        break;
    }
}

}  // namespace at28::sim
