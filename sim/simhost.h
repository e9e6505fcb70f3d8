#pragma once
// What both simulated boards need from their host: the command line they
// share, a pseudo-terminal that the program opens as its serial port, reached
// by a symbolic link; the chip kept in a file between runs; and a way out of
// the main loop on a signal.

#include "src/chip/chips.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace at28::sim {

using ChipBytes = std::vector<std::uint8_t>;

// --- the command line ---------------------------------------------------------

// The options both boards take: --link PATH (required), --chip FILE and
// --part NAME (the chip in the socket, any case; the AT28C64B without it).
struct HostOptions {
    std::string link;
    std::string chip;
    const chip::Chip* part = &chip::defaultChip();
};

// What a board makes of argv[i], an option not of both: Bad with `error` set.
enum class OwnOption { Taken, Unknown, Bad };
using OwnOptions = std::function<OwnOption(int argc, char** argv, int& i, std::string& error)>;

// How a board shows itself on the command line: the name its complaints
// begin with, its usage text, and what stands between a complaint and that text.
struct Usage {
    const char* program;
    const char* text;
    const char* afterError;
};

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Takes "--name VALUE" and "--name=VALUE".
bool takeValue(int argc, char** argv, int& i, const std::string& name, std::string& value);
// Reads the command line into `options` and returns what `run` returns.
// Options are read in order, up to the first that stops it: --help or -h
// shows the usage on standard output (exit 0); an option neither here nor in
// `own`, or no --link at all, is a complaint and the usage on standard error
// (exit kExitUsage).
int hostMain(int argc, char** argv, HostOptions& options, const OwnOptions& own, const Usage& usage,
             const std::function<int()>& run);

// `what`, a colon and the text of errno.
std::string systemError(const std::string& what);

// --- the pseudo-terminal and its link ------------------------------------------

class PtyLink {
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens the pty, raw at 9600 baud, its master non-blocking.
    bool open(std::string& error);
    // Points `path` at the slave: a stale link there is replaced, anything
    // else is left alone and refused.
    bool link(const std::string& path, std::string& error);
    // Closes the pty, then removes the link if it still points at this pty.
    void close();

    int fd() const { return m_master; }

private:
    int m_master = -1;
    // Held open here: with no slave open the master reads EIO and polls as
    // hung up, and the host opens and closes the port for every command.
    int m_slave = -1;
    std::string m_slaveName;
    std::string m_link;
};

// --- the chip file and the signals ----------------------------------------------

// A missing or empty file is an erased chip: `chip` is left as it is and
// written there. A file of any other size than `chip`'s is refused untouched.
bool loadChip(const std::string& path, ChipBytes& chip, std::string& error);
// Written over in place, the file kept its size: the board saves its chip
// after every write block, before the block's last reply, and a new file
// renamed over the old one (or a truncated one) makes the filesystem flush
// the data first, which under other programs' disk traffic held that reply
// past the host's wait. Readers look once a command has ended.
bool saveChip(const std::string& path, const ChipBytes& chip, std::string& error);

// SIGTERM, SIGINT and SIGHUP make wakeFd() readable; SIGPIPE is ignored.
bool installWakeSignals(std::string& error);
int wakeFd();

}  // namespace at28::sim
