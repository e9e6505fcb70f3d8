#pragma once
// The programmer board and its AT28C64B as a byte-in, bytes-out machine.
// Plain C++ so that tests can run it in-process and at28sim can put it on a pty.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace at28::sim {

constexpr int kSimChipSize = 8192;  // addresses wrap at 0x2000

enum class Fault {
    None,
    Silent,       // never answers
    SilentAfter,  // answers the first n bytes, then nothing
    WrongEcho,    // the n-th byte received (counted from 1) gets a wrong reply
    UpperC,       // answers the probe with "C"
    TwoCs,        // answers the probe with "cc"
    Late,         // every reply from the n-th byte on arrives too late for its exchange
    HangUp,       // after n bytes the device goes away
};

struct FaultConfig {
    Fault mode = Fault::None;
    int n = 0;
};

// Parses "silent", "silent-after:N", "wrong-echo:N", "upper-c", "two-c",
// "late:N", "hang-up:N" (N defaults to 0 / 1 where it makes sense).
// Returns false for an unknown mode.
bool parseFault(const std::string& text, FaultConfig& out);

struct BoardReply {
    std::string bytes;  // what the board sends back (may be empty)
    bool late = false;  // deliver only after the host's reply wait has run out
};

class BoardModel {
public:
    explicit BoardModel(FaultConfig fault = {});

    // One byte from the host.
    BoardReply receive(std::uint8_t byte);

    std::array<std::uint8_t, kSimChipSize>& chip() { return m_chip; }
    const std::array<std::uint8_t, kSimChipSize>& chip() const { return m_chip; }

    // True once a HangUp fault has struck: the transport must drop the link.
    bool hungUp() const { return m_hungUp; }
    // Bytes received so far (all of them, faults included).
    long bytesReceived() const { return m_received; }

    // Called after every complete write block, so a host can persist the chip.
    std::function<void()> onWriteBlock;

private:
    FaultConfig m_fault;
    std::array<std::uint8_t, kSimChipSize> m_chip;
    bool m_hungUp = false;
    long m_received = 0;
    // protocol state is the implementation's (see boardmodel.cpp)
    int m_state = 0;
    int m_headerIndex = 0;
    std::uint8_t m_header[4] = {0, 0, 0, 0};
    bool m_writing = false;
    int m_dataLeft = 0;
    int m_address = 0;
};

}  // namespace at28::sim
