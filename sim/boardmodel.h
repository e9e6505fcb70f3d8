#pragma once
// The programmer board and the chip in its socket as a byte-in, bytes-out
// machine. Plain C++ so that tests can run it in-process and at28sim can put
// it on a pty.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "firmware/protocol.h"
#include "sim/flashmodel.h"
#include "src/chip/chips.h"

namespace at28::sim {
// As the firmware: a block left open this long without a byte is dropped.
constexpr int kQuietMs = 1000;

enum class Fault {
    None,
    Silent,       // never answers
    SilentAfter,  // answers the first n bytes, then nothing
    WrongEcho,    // the n-th byte received (counted from 1) gets a wrong reply
    UpperC,       // answers the probe with "C"
    TwoCs,        // answers the probe with "cc"
    Late,         // every reply from the n-th byte on arrives too late for its exchange
    LateOnce,     // the reply to the n-th byte alone arrives too late
    HangUp,       // after n bytes the device goes away
    Classic,      // a board of another make: the classic protocol and nothing else
    ReadCrc,      // the n-th block of a fast read goes out with a byte spoilt
    PageCrc,      // a byte of the n-th fast page frame is spoilt on its way in
    RefuseRate,   // answers the rate change with a refusal
    Echo,         // no board: every byte comes back as it was sent
    Stray,        // the reply to the n-th byte is followed by one byte more
    RefusePage,   // the chip takes no write to its page n (addresses 64 n..64 n + 63)
    DupBlock,     // the n-th block of fast reads goes out twice
    LoseProgress, // the n-th progress byte of fast erases is lost
    BlankLies,    // the fast blank check answers "all FF" whatever the chip holds
    NoChoose,     // a firmware older than the chip frame: "?" to each of its bytes
    Version1,     // a firmware of ours before the wide frames: one-byte numbers, 8 KB
};

struct FaultConfig {
    Fault mode = Fault::None;
    int n = 0;
};

// Parses "none", "silent", "silent-after:N", "wrong-echo:N", "upper-c",
// "two-c", "late:N", "late-once:N", "hang-up:N", "classic", "read-crc:N",
// "page-crc:N", "refuse-rate", "echo", "stray:N", "refuse-page:N",
// "dup-block:N", "lose-progress:N", "blank-lies", "no-choose", "version-1". Without ":N", silent-after,
// hang-up and refuse-page take 0 and wrong-echo, late, late-once, read-crc,
// page-crc, stray, dup-block and lose-progress take 1; those count from 1, so
// 0 is refused there. A count on a mode that takes none, a count that is not
// plain digits, or an unknown mode returns false and leaves `out` alone.
//
// What each count means, bytes counted from 1 as they arrive:
//   silent-after:N  bytes 1..N are answered, later ones get nothing;
//   wrong-echo:N    byte N gets its reply with the first byte inverted (a byte
//                   that gets no reply at all stays unanswered);
//   late:N          replies to bytes N, N+1, ... are marked late;
//   late-once:N     the reply to byte N is marked late, the others are not;
//   hang-up:N       bytes 1..N are answered, byte N+1 makes the device go away;
//   read-crc:N      the N-th block of fast reads (counted over the run) has its
//                   sixth byte inverted, its CRC left as it was;
//   page-crc:N      the N-th fast page frame has its tenth byte inverted;
//   stray:N         byte N gets its reply and then a byte 00 more;
//   refuse-page:N   every write to chip page N fails, unlocked or not;
//   dup-block:N     the N-th block of fast reads is sent twice in a row;
//   lose-progress:N the N-th "page erased" reply of fast erases is not sent.
bool parseFault(const std::string& text, FaultConfig& out);

struct BoardReply {
    std::string bytes;  // what the board sends back (may be empty)
    bool late = false;  // deliver only after the host's reply wait has run out
    // late-once: held until the host sends its next byte, which it does only
    // once its wait for this reply has run out, however long that took.
    bool untilNextByte = false;
};

class BoardModel {
public:
    // `part` is the chip in the socket. Our board's firmware writes the
    // AT28C64B until the host names another; a board of another make
    // (Fault::Classic) has its firmware built for the chip in its socket.
    explicit BoardModel(FaultConfig fault = {}, const chip::Chip& part = chip::defaultChip());

    // One byte from the host, through the board firmware's own state machine:
    // between commands "c", "r" and "w" mean something and any other byte
    // gets "?"; a write block reaches the chip one page at a time, and only
    // when its type is 0. The state of a block goes on even when a fault
    // keeps the reply from the host.
    BoardReply receive(std::uint8_t byte);
    // The host has sent nothing for kQuietMs: as the firmware does, a block
    // still open is dropped (an unfinished page is not written) and the next
    // byte is a command again. The transport measures the quiet.
    void hostQuiet();

    // The rate the board's line runs at (an AT28_RATE_ code): it changes
    // only in the fast extension.
    std::uint8_t rate() const { return m_protocol.rate; }
    // How long the board waits for the host's next byte before it gives up
    // the block, frame or fast mode under way (0: for ever), and the giving up.
    int quietLimitMs() const;
    void quiet() { hostQuiet(); }
    // The chip's software data protection: a locked chip takes no page. A
    // chip without the sequences cannot be locked.
    bool locked() const { return m_locked; }
    void setLocked(bool on) { m_locked = on && m_part.protection.present(); }

    const chip::Chip& part() const { return m_part; }
    // The code of the chip the firmware writes now (firmware/chips.h).
    std::uint8_t firmwareChip() const { return m_protocol.part->code; }
    // The chip's bytes: as many as the chip in the socket holds.
    std::vector<std::uint8_t>& chip() { return m_chip; }
    const std::vector<std::uint8_t>& chip() const { return m_chip; }
    // A flash chip's commands and their tally (unused for an EEPROM).
    FlashModel& flash() { return m_flash; }
    const FlashModel& flash() const { return m_flash; }

    // Whether a RefusePage fault keeps the chip from taking a write there.
    bool refuses(std::uint32_t address) const;

    // True once a HangUp fault has struck: the transport must drop the link.
    bool hungUp() const { return m_hungUp; }
    // Bytes received so far (all of them, faults included).
    long bytesReceived() const { return m_received; }

    // Called after every complete write block (one of count 0 included), before
    // the reply to its last byte is returned, so a host can persist the chip.
    std::function<void()> onWriteBlock;

private:
    FaultConfig m_fault;
    const chip::Chip& m_part;
    std::vector<std::uint8_t> m_chip;
    FlashModel m_flash;
    bool m_hungUp = false;
    long m_received = 0;
    at28_chip_ops m_ops{};
    at28_link_ops m_link{};
    at28_protocol m_protocol{};
    bool m_locked = false;
    std::string m_out;       // the replies to the byte under way
    long m_fastBlocks = 0;   // blocks of fast reads sent so far
    long m_fastPages = 0;    // fast page frames begun so far
    long m_progressBytes = 0;  // "page erased" bytes of fast erases so far
    std::uint8_t feedFirmware(std::uint8_t byte);
    std::uint8_t spoilIncoming(std::uint8_t byte);
    void spoilOutgoing(char frame);
    void spoilErase();
    void lieAboutBlank();
    std::string probeReply() const;
    std::string narrowFrame(std::uint8_t byte);
    std::string runWidened(const std::string& frame);
    std::string narrowReplies(char letter, int number, const std::string& wide) const;
    std::string m_narrow;  // a version 1 frame under way
    void applyFault(BoardReply& reply) const;
};

}  // namespace at28::sim
