#include "sim/boardmodel.h"

#include <cstdlib>

namespace at28::sim {

namespace {

constexpr std::uint8_t kWrongMask = 0xFF;
// The lines past the socket's chip reach nothing: a firmware that writes a
// bigger chip than the one there sees it repeat.
std::uint8_t& cell(BoardModel& model, std::uint32_t address) {
    return model.chip()[address % model.chip().size()];
}

std::uint8_t readChip(void* context, std::uint32_t address) { return cell(*static_cast<BoardModel*>(context), address); }

// The simulated chip takes every page unless it is locked, so the firmware
// sends a complemented echo only for a locked chip whose unlock did not
// happen; other wrong echoes are the fault layer's business.
std::uint8_t writeChipPage(void* context, std::uint32_t address, const std::uint8_t* data, std::uint8_t n) {
    auto* model = static_cast<BoardModel*>(context);
    if (model->locked() || model->refuses(address))
        return 0;
    for (std::uint8_t i = 0; i < n; ++i)
        cell(*model, address + i) = data[i];
    return 1;
}

void protectChip(void* context, std::uint8_t on) { static_cast<BoardModel*>(context)->setLocked(on != 0); }

void putReply(void* context, std::uint8_t byte) { static_cast<std::string*>(context)->push_back(char(byte)); }

// The pty carries any rate; the board's rate is what the model remembers.
void setLineRate(void*, std::uint8_t) {}

constexpr int kHeaderHigh = 1;           // of a classic block's header: count, address, type
constexpr int kHeaderLow = 2;
constexpr int kSpoiltReadByte = 1 + 5;   // after the block's "D"
constexpr int kSpoiltPageByte = 9;       // counted from the frame's "P" at 0
constexpr std::size_t kReadBlockBytes = 1 + AT28_PAGE_SIZE + 2;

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
    {"classic", Fault::Classic, -1, 0},
    {"read-crc", Fault::ReadCrc, 1, 1},
    {"page-crc", Fault::PageCrc, 1, 1},
    {"refuse-rate", Fault::RefuseRate, -1, 0},
    {"echo", Fault::Echo, -1, 0},
    {"stray", Fault::Stray, 1, 1},
    {"refuse-page", Fault::RefusePage, 0, 0},
    {"dup-block", Fault::DupBlock, 1, 1},
    {"lose-progress", Fault::LoseProgress, 1, 1},
    {"blank-lies", Fault::BlankLies, -1, 0},
    {"no-choose", Fault::NoChoose, -1, 0},
    {"version-1", Fault::Version1, -1, 0},
};

// A version 1 frame's length by its letter; 0 for a letter it did not know.
std::size_t narrowSize(char letter) {
    switch (letter) {
    case AT28_READ:
        return AT28_V1_FRAME_READ;
    case AT28_PROGRAM:
        return AT28_V1_FRAME_PAGE;
    case AT28_CHOOSE:
        return AT28_FRAME_CHOOSE;
    case AT28_ERASE:
    case AT28_BLANK:
    case AT28_LOCK:
    case AT28_UNLOCK:
    case AT28_LEAVE:
        return AT28_FRAME_BARE;
    default:
        return 0;
    }
}

std::uint16_t crcOf(const std::string& bytes) {
    return at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::uint16_t(bytes.size()));
}

std::string withCrc(std::string bytes) {
    const std::uint16_t crc = crcOf(bytes);
    bytes += static_cast<char>(crc >> 8);
    bytes += static_cast<char>(crc & 0xFF);
    return bytes;
}

int twoAt(const std::string& bytes, std::size_t at) {
    return std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]);
}

// "B", two bytes of count, two of the first address (FFFF when none), the
// value, the CRC: from the wide reply's three-byte fields.
std::string narrowBlank(const std::string& wide) {
    std::string answer(1, AT28_BLANK);
    const bool none = wide.compare(4, 3, "\xFF\xFF\xFF") == 0;
    answer += wide.substr(2, 2);
    answer += none ? std::string("\xFF\xFF") : wide.substr(5, 2);
    answer += wide[7];
    return withCrc(answer);
}

// The read blocks, each CRC over its one-byte number; another reply as it is.
std::string narrowBlocks(const std::string& wide, int block, int blocks) {
    std::string out;
    std::size_t at = 0;
    for (; at + kReadBlockBytes <= wide.size() && wide[at] == AT28_DATA; at += kReadBlockBytes) {
        std::string covered(1, static_cast<char>(block));
        covered += wide.substr(at + 1, AT28_PAGE_SIZE);
        out += withCrc(covered).replace(0, 1, 1, AT28_DATA);
        block = (block + 1) % blocks;
    }
    return out + wide.substr(at);
}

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

BoardModel::BoardModel(FaultConfig fault, const chip::Chip& part)
    : m_fault(fault), m_part(part), m_chip(part.bytes, 0xFF), m_flash(part) {  // an erased chip reads FF everywhere
    at28_protocol_init(&m_protocol, &m_ops);
    if (fault.mode == Fault::Classic)
        m_protocol.part = at28_part_find(part.code);
}

BoardReply BoardModel::receive(std::uint8_t byte) {
    ++m_received;
    if (m_hungUp || (m_fault.mode == Fault::HangUp && m_received > m_fault.n)) {
        m_hungUp = true;
        return {};
    }
    if (m_fault.mode == Fault::Echo)
        return {std::string(1, char(byte)), false};
    if (m_fault.mode == Fault::Version1 && m_protocol.state == AT28_FAST)
        return {narrowFrame(byte), false};
    const bool probe = m_protocol.state == AT28_IDLE && byte == 'c';
    const bool inFrame = m_protocol.state == AT28_FAST && m_protocol.frame_length > 0;
    const char letter = char(at28_frame_seen(&m_protocol)[0]);
    if (m_fault.mode == Fault::Classic && m_protocol.state == AT28_IDLE && byte == AT28_SWITCH)
        return {std::string(1, AT28_UNKNOWN_REPLY), false};
    // The frame's other bytes (code and CRC) are no frame letters: the
    // firmware answers each of them "?" by itself.
    if (m_fault.mode == Fault::NoChoose && m_protocol.state == AT28_FAST && m_protocol.frame_length == 0 &&
        byte == AT28_CHOOSE)
        return {std::string(1, AT28_UNKNOWN_REPLY), false};
    feedFirmware(spoilIncoming(byte));
    // A version 1 firmware says so in its answer, whose CRC is made after.
    if (m_fault.mode == Fault::Version1 && m_protocol.state == AT28_READING &&
        m_protocol.probe_index == AT28_MARKER_SIZE + 1)
        m_protocol.probe[AT28_MARKER_SIZE + AT28_NONCE_SIZE + 3] = AT28_V1_VERSION_MAJOR;
    if (inFrame && m_protocol.frame_length == 0)
        spoilOutgoing(letter);
    BoardReply reply{probe ? probeReply() : m_out, false};
    applyFault(reply);
    return reply;
}

int BoardModel::quietLimitMs() const {
    if (!m_narrow.empty())
        return AT28_FRAME_TICKS * AT28_TICK_MS;
    return at28_protocol_quiet_limit(&m_protocol) * AT28_TICK_MS;
}

void BoardModel::hostQuiet() {
    if (!m_narrow.empty())
        m_narrow.clear();
    else if (m_protocol.state != AT28_IDLE)
        at28_protocol_abandon(&m_protocol);
}

// A board of another make answers the finding-out block with the chip's
// bytes: the marker is never let through to the firmware's probe.
std::uint8_t BoardModel::spoilIncoming(std::uint8_t byte) {
    if (m_fault.mode == Fault::Classic && m_protocol.state == AT28_READING)
        m_protocol.probe_index = 0xFF;
    // A version 1 firmware knew the finding-out block at 1FF0 alone.
    const int at = m_protocol.header[kHeaderHigh] << 8 | m_protocol.header[kHeaderLow];
    if (m_fault.mode == Fault::Version1 && m_protocol.state == AT28_READING && at != AT28_PROBE_ADDRESS)
        m_protocol.probe_index = 0xFF;
    if (m_protocol.state != AT28_FAST)
        return byte;
    if (m_protocol.frame_length == 0 && byte == AT28_PROGRAM)
        ++m_fastPages;
    if (m_fault.mode == Fault::PageCrc && m_fastPages == m_fault.n && at28_frame_seen(&m_protocol)[0] == AT28_PROGRAM &&
        m_protocol.frame_length == kSpoiltPageByte)
        return static_cast<std::uint8_t>(~byte);
    return byte;
}

bool BoardModel::refuses(std::uint32_t address) const {
    return m_fault.mode == Fault::RefusePage && int(address % m_chip.size()) / AT28_PAGE_SIZE == m_fault.n;
}

// The replies of a fast frame that has just run.
void BoardModel::spoilOutgoing(char frame) {
    if (frame == AT28_ERASE)
        spoilErase();
    if (frame == AT28_BLANK)
        lieAboutBlank();
    if (frame != AT28_READ || m_out.empty() || m_out[0] != AT28_DATA)
        return;
    for (std::size_t at = 0; at + kReadBlockBytes <= m_out.size(); at += kReadBlockBytes) {
        if (++m_fastBlocks != m_fault.n)
            continue;
        if (m_fault.mode == Fault::ReadCrc)
            m_out[at + kSpoiltReadByte] = static_cast<char>(~m_out[at + kSpoiltReadByte]);
        if (m_fault.mode == Fault::DupBlock) {
            m_out.insert(at, m_out.substr(at, kReadBlockBytes));
            at += kReadBlockBytes;
        }
    }
}

// The progress replies come first, the status after them.
void BoardModel::spoilErase() {
    for (std::size_t at = 0; at + AT28_FIELD_PROGRESS <= m_out.size() && m_out[at] == AT28_ERASED;
         at += AT28_FIELD_PROGRESS) {
        if (++m_progressBytes == m_fault.n && m_fault.mode == Fault::LoseProgress) {
            m_out.erase(at, AT28_FIELD_PROGRESS);
            return;
        }
    }
}

// Count 0, first address FFFFFF, value FF, under a CRC that holds.
void BoardModel::lieAboutBlank() {
    if (m_fault.mode != Fault::BlankLies || m_out.size() != AT28_REPLY_BLANK)
        return;
    const std::uint8_t answer[AT28_REPLY_BLANK_FIELDS] = {AT28_BLANK, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint16_t crc = at28_crc16(answer, sizeof answer);
    m_out.assign(reinterpret_cast<const char*>(answer), sizeof answer);
    m_out += static_cast<char>(crc >> 8);
    m_out += static_cast<char>(crc & 0xFF);
}

// The firmware's state machine over m_chip. The chip operations are pointed at
// this model on every byte, so a moved or copied model keeps its own chip.
std::uint8_t BoardModel::feedFirmware(std::uint8_t byte) {
    m_ops = m_part.kind == chip::Kind::Flash ? flashChipOps(*this)
                                             : at28_chip_ops{this, readChip, writeChipPage, protectChip, nullptr, nullptr, nullptr, nullptr, nullptr};
    m_link = at28_link_ops{&m_out, putReply, m_fault.mode == Fault::RefuseRate ? nullptr : setLineRate};
    m_protocol.chip = &m_ops;
    m_protocol.link = &m_link;
    m_out.clear();
    const bool inWriteBlock = m_protocol.command == 'w' &&
                              (m_protocol.state == AT28_HEADER || m_protocol.state == AT28_WRITING);
    const bool inFrame = m_protocol.state == AT28_FAST && m_protocol.frame_length > 0;
    // The frame's letter before it runs: the next frame has the other buffer.
    const std::uint8_t letter = at28_frame_seen(&m_protocol)[0];
    const std::uint8_t out = at28_protocol_feed(&m_protocol, byte);
    // A fast page or erase changes the chip as a write block does.
    if (inFrame && m_protocol.frame_length == 0 && (letter == AT28_PROGRAM || letter == AT28_ERASE) &&
        onWriteBlock)
        onWriteBlock();
    // A write block is over when the machine is back between commands: after
    // its last data byte, or after the header of a block of count 0.
    if (inWriteBlock && m_protocol.state == AT28_IDLE && onWriteBlock)
        onWriteBlock();
    return out;
}

// Version 1 frames, gathered whole, run as the wide frames they mean; the
// replies are made narrow again.
std::string BoardModel::narrowFrame(std::uint8_t byte) {
    const char letter = m_narrow.empty() ? char(byte) : m_narrow[0];
    if (narrowSize(letter) == 0)
        return std::string(1, AT28_UNKNOWN_REPLY);
    m_narrow += char(byte);
    if (m_narrow.size() < narrowSize(letter))
        return {};
    std::string frame;
    frame.swap(m_narrow);
    const std::size_t n = frame.size() - AT28_FIELD_CRC;
    const bool numbered = letter == AT28_READ || letter == AT28_PROGRAM;
    if (crcOf(frame.substr(0, n)) != twoAt(frame, n))
        return std::string(1, AT28_BAD_CRC) + (letter == AT28_PROGRAM ? frame[1] : letter);
    const std::string wide = frame.substr(0, 1) + (numbered ? std::string(1, '\0') : std::string()) + frame.substr(1, n - 1);
    return narrowReplies(letter, std::uint8_t(frame[1]), runWidened(withCrc(wide)));
}

std::string BoardModel::runWidened(const std::string& frame) {
    std::string replies;
    for (char c : frame) {
        feedFirmware(std::uint8_t(c));
        replies += m_out;
    }
    if (m_protocol.state != AT28_FAST)
        m_narrow.clear();
    return replies;
}

std::string BoardModel::narrowReplies(char letter, int number, const std::string& wide) const {
    const bool pageStatus = wide.size() == AT28_REPLY_PAGE_STATUS;
    switch (letter) {
    case AT28_READ:
        return narrowBlocks(wide, number % int(m_protocol.part->bytes / AT28_PAGE_SIZE),
                            int(m_protocol.part->bytes / AT28_PAGE_SIZE));
    case AT28_PROGRAM:
        return pageStatus ? wide.substr(0, 1) + wide[2] : wide;
    case AT28_BLANK:
        return wide.size() == AT28_REPLY_BLANK ? narrowBlank(wide) : wide;
    case AT28_ERASE: {
        std::string out;
        std::size_t at = 0;
        for (; at + AT28_FIELD_PROGRESS <= wide.size() && wide[at] == AT28_ERASED; at += AT28_FIELD_PROGRESS)
            out += static_cast<char>(AT28_V1_ERASED_PAGE | (wide[at + 2] & 0x7F));
        const std::string status = wide.substr(at);
        return out + (status.size() == AT28_REPLY_PAGE_STATUS ? status.substr(0, 1) + status[2] : status);
    }
    default:
        return wide;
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
    case Fault::Stray:
        if (m_received == m_fault.n)
            reply.bytes += '\0';
        break;
    default:
        break;
    }
}

}  // namespace at28::sim
