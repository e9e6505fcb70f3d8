// at28sim: the programmer board and its chip on a pseudo-terminal, so the
// program (and its tests) can open it as a serial port.

#include "sim/boardmodel.h"
#include "sim/simhost.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

using at28::sim::BoardModel;
using at28::sim::BoardReply;
using at28::sim::FaultConfig;
using at28::sim::OwnOption;
using at28::sim::kExitFailure;
using at28::sim::PtyLink;
using Chip = at28::sim::ChipBytes;
using Clock = std::chrono::steady_clock;

// Later than the host's reply wait of 100 polls of at most 1 ms each, so a
// late reply lands in the next exchange.
constexpr auto kLateDelay = std::chrono::milliseconds(150);
// A reply held for the host's next byte leaves after this all the same: within
// the second the host waits after an interruption, so it never meets the next
// command.
constexpr auto kLateHold = std::chrono::milliseconds(900);
constexpr long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::size_t kReadChunk = 512;

const char kUsage[] =
    "Usage: at28sim --link PATH [--part NAME] [--chip FILE] [--baud N] [--fault MODE]\n"
    "               [--locked]\n"
    "The AT28C programmer board on a pseudo-terminal.\n"
    "\n"
    "  --link PATH   make PATH a symbolic link to the board's serial device\n"
    "                (a stale link there is replaced)\n"
    "  --part NAME   the chip in the socket: AT28C16, AT28C64, AT28C64B (the\n"
    "                default), AT28C256, or the flash chips SST39SF010A,\n"
    "                SST39SF020A and SST39SF040, in any case\n"
    "  --chip FILE   keep the chip's bytes (as many as it holds) in FILE: read\n"
    "                at start (a missing or empty file is an erased chip),\n"
    "                written after each write block\n"
    "  --baud N      emulate the line: each reply leaves two byte-times (10 bits\n"
    "                a byte at N baud) after its byte came in\n"
    "  --fault MODE  misbehave: silent, silent-after:N, wrong-echo:N, upper-c,\n"
    "                two-c, late:N, late-once:N, hang-up:N (bytes counted from 1;\n"
    "                late-once: the one reply waits for the host's next byte);\n"
    "                classic (no fast mode), read-crc:N, page-crc:N (fast read\n"
    "                blocks and pages counted from 1), refuse-rate, echo (no\n"
    "                board: every byte comes back), stray:N (a byte 00 after\n"
    "                the reply to byte N), refuse-page:N (chip page N takes no\n"
    "                write), dup-block:N (fast read block N sent twice),\n"
    "                lose-progress:N (fast erase progress byte N not sent),\n"
    "                blank-lies (the fast blank check says all FF), no-choose\n"
    "                (a firmware without the chip frame); a classic\n"
    "                board's firmware is built for the part in its socket\n"
    "  --locked      the chip starts with its software data protection on (a\n"
    "                part without it cannot be locked)\n"
    "  --help        show this text\n"
    "\n"
    "As the board's firmware does, a block left unfinished for one second\n"
    "without a byte from the host is dropped.\n"
    "Ends on SIGTERM or SIGINT, removing the link, and says on standard error\n"
    "whether the chip's protection is on.\n";

struct Options : at28::sim::HostOptions {
    long baud = 0;
    FaultConfig fault;
    bool locked = false;
};

bool parseBaud(const std::string& text, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value <= 0 || value > 10000000)
        return false;
    out = value;
    return true;
}

OwnOption ownOption(int argc, char** argv, int& i, Options& o, std::string& error) {
    std::string value;
    if (std::string(argv[i]) == "--locked") {
        o.locked = true;
        return OwnOption::Taken;
    }
    if (at28::sim::takeValue(argc, argv, i, "--baud", value)) {
        if (parseBaud(value, o.baud))
            return OwnOption::Taken;
        error = "bad baud rate '" + value + "'";
        return OwnOption::Bad;
    }
    if (at28::sim::takeValue(argc, argv, i, "--fault", value)) {
        if (at28::sim::parseFault(value, o.fault))
            return OwnOption::Taken;
        error = "unknown fault mode '" + value + "'";
        return OwnOption::Bad;
    }
    return OwnOption::Unknown;
}

// --- the board on the line ------------------------------------------------------

class Board {
public:
    Board(const Options& options, PtyLink& pty) : m_options(options), m_pty(pty), m_model(options.fault, *options.part) {
        if (options.baud > 0)
            m_lineDelay = std::chrono::microseconds(2 * kBitsPerByte * 1000000 / options.baud);
        m_model.onWriteBlock = [this] { persist(); };
        m_model.setLocked(options.locked);
    }

    Chip& chip() { return m_model.chip(); }
    // Returns when stopped by a signal or hung up.
    void run();
    bool hungUp() const { return m_model.hungUp(); }
    long bytesReceived() const { return m_model.bytesReceived(); }
    bool locked() const { return m_model.locked(); }

private:
    void persist();
    bool readHost();
    void queueReply(const BoardReply& reply, Clock::time_point arrived);
    void sendDue();
    const timespec* waitTime(timespec& out) const;
    Clock::time_point quietDeadline() const;
    void checkQuiet();

    struct Outgoing {
        Clock::time_point due;
        std::string bytes;
        bool held = false;  // leaves at the host's next byte
    };

    const Options& m_options;
    PtyLink& m_pty;
    BoardModel m_model;
    Clock::duration m_lineDelay{0};
    std::deque<Outgoing> m_outgoing;
    Clock::time_point m_lastByte = Clock::now();
};

void Board::persist() {
    std::string error;
    if (!m_options.chip.empty() && !at28::sim::saveChip(m_options.chip, m_model.chip(), error))
        std::fprintf(stderr, "at28sim: %s\n", error.c_str());
}

// False once the board has hung up.
bool Board::readHost() {
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = read(m_pty.fd(), buffer, sizeof buffer);
    const Clock::time_point arrived = Clock::now();
    if (n > 0) {
        for (Outgoing& o : m_outgoing)
            if (o.held) {
                o.due = std::min(o.due, arrived);
                o.held = false;
            }
        m_lastByte = arrived;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const BoardReply reply = m_model.receive(buffer[i]);
        if (m_model.hungUp())
            return false;
        queueReply(reply, arrived);
    }
    return true;
}

void Board::queueReply(const BoardReply& reply, Clock::time_point arrived) {
    if (reply.bytes.empty())
        return;
    const Clock::duration late = reply.untilNextByte ? kLateHold : reply.late ? kLateDelay : Clock::duration(0);
    Clock::time_point due = arrived + m_lineDelay + late;
    // Replies leave in the order their bytes came in, as on a real line.
    if (!m_outgoing.empty() && due < m_outgoing.back().due)
        due = m_outgoing.back().due;
    m_outgoing.push_back({due, reply.bytes, reply.untilNextByte});
}

void Board::sendDue() {
    const Clock::time_point now = Clock::now();
    std::string burst;
    while (!m_outgoing.empty() && m_outgoing.front().due <= now) {
        burst += m_outgoing.front().bytes;
        m_outgoing.pop_front();
    }
    // A full input queue means no host is reading: those replies are lost, as
    // bytes sent to an unopened port are.
    if (!burst.empty()) {
        const ssize_t ignored = write(m_pty.fd(), burst.data(), burst.size());
        (void)ignored;
    }
}

// Null: nothing to send, wait for the host. ppoll, not poll, because at
// 9600 baud two byte-times are 2.08 ms and whole milliseconds would add a
// third of that to every exchange.
const timespec* Board::waitTime(timespec& out) const {
    Clock::time_point until = quietDeadline();
    if (!m_outgoing.empty())
        until = std::min(until, m_outgoing.front().due);
    if (until == Clock::time_point::max())
        return nullptr;
    const auto left = std::max(Clock::duration(0), until - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    out.tv_sec = static_cast<time_t>(ns / 1000000000);
    out.tv_nsec = static_cast<long>(ns % 1000000000);
    return &out;
}

// The firmware's own waits for a host that went quiet: an unfinished fast
// frame, a rate change nobody confirmed, fast mode itself.
Clock::time_point Board::quietDeadline() const {
    const int limit = m_model.quietLimitMs();
    return limit > 0 ? m_lastByte + std::chrono::milliseconds(limit) : Clock::time_point::max();
}

void Board::checkQuiet() {
    if (Clock::now() >= quietDeadline()) {
        m_model.quiet();
        m_lastByte = Clock::now();
    }
}

void Board::run() {
    pollfd fds[2] = {{m_pty.fd(), POLLIN, 0}, {at28::sim::wakeFd(), POLLIN, 0}};
    for (;;) {
        timespec wait{};
        if (ppoll(fds, 2, waitTime(wait), nullptr) < 0) {
            // A signal's byte is in the pipe by now; revents are stale.
            if (errno != EINTR)
                return;
            continue;
        }
        if (fds[1].revents & POLLIN)
            return;
        if ((fds[0].revents & POLLIN) && !readHost())
            return;
        sendDue();
        checkQuiet();
    }
}

int runBoard(const Options& options) {
    std::string error;
    PtyLink pty;
    if (!at28::sim::installWakeSignals(error) || !pty.open(error)) {
        std::fprintf(stderr, "at28sim: %s\n", error.c_str());
        return kExitFailure;
    }
    Board board(options, pty);
    if ((!options.chip.empty() && !at28::sim::loadChip(options.chip, board.chip(), error)) ||
        !pty.link(options.link, error)) {
        std::fprintf(stderr, "at28sim: %s\n", error.c_str());
        pty.close();
        return kExitFailure;
    }
    board.run();
    pty.close();
    std::fprintf(stderr, "at28sim: protection %s\n", board.locked() ? "on" : "off");
    std::fprintf(stderr, "at28sim: part %s\n", std::string(options.part->name).c_str());
    if (board.hungUp())
        std::fprintf(stderr, "at28sim: hung up at byte %ld, as asked\n", board.bytesReceived());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const auto own = [&options](int ac, char** av, int& i, std::string& error) {
        return ownOption(ac, av, i, options, error);
    };
    return at28::sim::hostMain(argc, argv, options, own, {"at28sim", kUsage, "\n"},
                               [&options] { return runBoard(options); });
}
