// at28sim-avr: the programmer board as built, in simulation. The firmware's
// own Intel HEX file runs on a simulated ATmega328P wired to two 74HC595 and
// a model of the chip in the socket; its UART is a pseudo-terminal that the program opens as
// its serial port. On exit it reports the link's figures and every datasheet
// violation the chip model counted.

#include "sim/avr/avrboard.h"
#include "sim/simhost.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using at28::avr::AvrBoard;
using at28::avr::ChipModel;
using at28::avr::Nanos;
using Clock = std::chrono::steady_clock;
namespace sim = at28::sim;

constexpr int kExitFirmwareStopped = 3;
// Simulated time between two looks at the pty: well under a byte time.
constexpr Nanos kSlice = 100'000;
constexpr std::size_t kReadChunk = 256;

const char kUsage[] =
    "Usage: at28sim-avr --link PATH [--part NAME] [--chip FILE] [--firmware HEX]\n"
    "                   [--locked] [--fast] [--adapter-baud N]\n"
    "The AT28C programmer board as built: its firmware on a simulated\n"
    "ATmega328P at 16 MHz, two 74HC595 and a model of the chip in the socket,\n"
    "on a pseudo-terminal.\n"
    "\n"
    "  --link PATH     make PATH a symbolic link to the board's serial device\n"
    "  --part NAME     the chip in the socket: AT28C16, AT28C64, AT28C64B (the\n"
    "                  default), AT28C256, or the flash chips SST39SF010A,\n"
    "                  SST39SF020A and SST39SF040 (their 32-pin socket), in\n"
    "                  any case; the firmware writes the AT28C64B until the\n"
    "                  host names another\n"
    "  --chip FILE     keep the chip's bytes (as many as it holds) in FILE: read\n"
    "                  at start (a missing or empty file is an erased chip),\n"
    "                  written before each reply that follows a write cycle\n"
    "  --firmware HEX  the firmware to run (default: circuito/at28c64b.hex\n"
    "                  beside this program)\n"
    "  --locked        the chip starts with software data protection on (a part\n"
    "                  without it cannot be locked)\n"
    "  --fast          let the board's own waits (the line, write cycles) pass as\n"
    "                  fast as the machine allows; while it waits for the host,\n"
    "                  time still runs at the real pace (default: a real board's\n"
    "                  pace throughout)\n"
    "  --adapter-baud N  the host's end of the line runs at N baud whatever the\n"
    "                  program sets (an adapter that ignores rate changes);\n"
    "                  otherwise it runs at the rate set on the serial device\n"
    "  --help          show this text\n"
    "\n"
    "Ends on SIGTERM or SIGINT and prints its report on standard output.\n";

struct Options : sim::HostOptions {
    std::string firmware;
    bool locked = false;
    bool fast = false;
    long adapterBaud = 0;
};

std::string besideExecutable(const std::string& relative) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return relative;
    std::string dir(path, static_cast<std::size_t>(n));
    return dir.substr(0, dir.find_last_of('/') + 1) + relative;
}

sim::OwnOption ownOption(int argc, char** argv, int& i, Options& o, std::string& error) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--locked") {
        o.locked = true;
    } else if (arg == "--fast") {
        o.fast = true;
    } else if (sim::takeValue(argc, argv, i, "--adapter-baud", value)) {
        char* end = nullptr;
        o.adapterBaud = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || o.adapterBaud <= 0) {
            error = "bad baud rate '" + value + "'";
            return sim::OwnOption::Bad;
        }
    } else if (!sim::takeValue(argc, argv, i, "--firmware", o.firmware)) {
        return sim::OwnOption::Unknown;
    }
    return sim::OwnOption::Taken;
}

// --- the board on the pty --------------------------------------------------------

// Simulated time is held to real time from a mark: the start for a real
// board's pace; with --fast the mark moves along while the board is busy, so
// only its waits for the host (which the firmware times) run at the real pace.
struct Pacing {
    bool fast = false;
    Clock::time_point start = Clock::now();
    Nanos simMark = 0;
    Nanos wallMark = 0;
    Nanos longestLag = 0;  // how far the simulation fell behind real time
};

Nanos wallNanos(const Pacing& pacing) {
    return static_cast<Nanos>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - pacing.start).count());
}

// The host's rate as it set it on the device: the line settings of a pty
// live on its slave side. termios2 gives any rate, not only the B constants.
class HostRate {
public:
    HostRate(int master, long fixed) : m_fixed(fixed) {
        if (fixed == 0 && ptsname(master))
            m_slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~HostRate() {
        if (m_slave >= 0)
            close(m_slave);
    }
    HostRate(const HostRate&) = delete;
    HostRate& operator=(const HostRate&) = delete;

    long baud() const {
        if (m_fixed > 0)
            return m_fixed;
        termios2 t{};
        if (m_slave < 0 || ioctl(m_slave, TCGETS2, &t) != 0)
            return at28::avr::kClassicBaud;
        return long(t.c_ospeed);
    }

private:
    long m_fixed;
    int m_slave = -1;
};

// The chip file follows the chip, but is written only before a reply goes
// out (and at the end): a host that has its answer finds the file holding
// every write before it, and a chip written a byte at a time is not saved
// for each of its thousands of write cycles.
class ChipFile {
public:
    ChipFile(const std::string& path, const ChipModel& chip) : m_path(path), m_chip(chip) {}
    void changed() { m_dirty = !m_path.empty(); }
    void flush() {
        std::string error;
        if (m_dirty && !sim::saveChip(m_path, m_chip.memory(), error))
            std::fprintf(stderr, "at28sim-avr: %s\n", error.c_str());
        m_dirty = false;
    }

private:
    std::string m_path;
    const ChipModel& m_chip;
    bool m_dirty = false;
};

void exchange(AvrBoard& board, int fd, const HostRate& host, ChipFile& file) {
    board.setHostBaud(host.baud());
    const std::string out = board.fromBoard();
    // With no host reading, the pty's queue may fill: those replies are lost,
    // as bytes sent to an unopened port are.
    if (!out.empty()) {
        file.flush();
        const ssize_t ignored = write(fd, out.data(), out.size());
        (void)ignored;
    }
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        board.toBoard(buffer, static_cast<std::size_t>(n));
}

// How long to wait before the next slice: until real time catches up with
// the simulation, or not at all when it is behind.
timespec waitBeforeSlice(const AvrBoard& board, Pacing& pacing) {
    const Nanos wall = wallNanos(pacing);
    if (pacing.fast && !board.waitingForHost()) {
        pacing.simMark = board.now();
        pacing.wallMark = wall;
    }
    const Nanos due = pacing.wallMark + (board.now() - pacing.simMark);
    timespec wait{0, 0};
    if (due > wall) {
        wait.tv_sec = static_cast<time_t>((due - wall) / 1'000'000'000);
        wait.tv_nsec = static_cast<long>((due - wall) % 1'000'000'000);
    } else if (!pacing.fast && wall - due > pacing.longestLag) {
        pacing.longestLag = wall - due;
    }
    return wait;
}

// Returns the exit status: 0 when stopped by a signal.
int run(AvrBoard& board, int fd, Pacing& pacing, const HostRate& host, ChipFile& file) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {sim::wakeFd(), POLLIN, 0}};
    for (;;) {
        if (!board.runUntil(board.now() + kSlice))
            return kExitFirmwareStopped;
        exchange(board, fd, host, file);
        const timespec wait = waitBeforeSlice(board, pacing);
        if (ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR)
            return sim::kExitFailure;
        if (fds[1].revents & POLLIN)
            return 0;
    }
}

double seconds(Nanos t) { return static_cast<double>(t) / 1e9; }

void report(const AvrBoard& board, ChipModel& chip, const Pacing& pacing) {
    const auto& link = board.stats();
    const auto& v = chip.violations();
    std::printf("part: %s\n", std::string(chip.part().name).c_str());
    std::printf("simulated_s: %.6f\n", seconds(board.now()));
    std::printf("wall_s: %.6f\n", seconds(wallNanos(pacing)));
    std::printf("longest_lag_ms: %.3f\n", static_cast<double>(pacing.longestLag) / 1e6);
    std::printf("bytes_in: %ld\n", link.bytesIn);
    std::printf("bytes_out: %ld\n", link.bytesOut);
    std::printf("link_busy_s: %.6f\n", link.bytesIn ? seconds(link.lastOut - link.firstIn) : 0.0);
    std::printf("longest_reply_ms: %.3f\n", static_cast<double>(link.longestReply) / 1e6);
    std::printf("late_replies: %ld\n", link.lateReplies);
    std::printf("fast_s: %.6f\n", seconds(link.fastTime));
    std::printf("fast_bytes_in: %ld\n", link.fastBytesIn);
    std::printf("fast_bytes_out: %ld\n", link.fastBytesOut);
    std::printf("rate_changes: %ld\n", link.rateChanges);
    std::printf("highest_baud: %ld\n", link.highestBaud);
    std::printf("garbled_in: %ld\n", link.garbledIn);
    std::printf("garbled_out: %ld\n", link.garbledOut);
    std::printf("cut_by_rate_change: %ld\n", link.cutByRateChange);
    std::printf("write_cycles: %ld\n", chip.writeCycles());
    std::printf("longest_load_gap_us: %.3f\n", static_cast<double>(chip.longestLoadGap()) / 1e3);
    std::printf("protection: %s\n", chip.protectedWrites() ? "on" : "off");
    std::printf("violations: %ld\n", v.total());
    std::printf("late_page_bytes: %ld\n", v.latePageByte);
    std::printf("page_crossings: %ld\n", v.pageCrossing);
    std::printf("bus_contention: %ld\n", v.busContention);
    std::printf("power_on_writes: %ld\n", v.powerOnWrite);
    std::printf("zero_to_one_programs: %ld\n", v.zeroToOne);
    std::printf("broken_sequences: %ld\n", v.brokenSequence);
    std::printf("reads_without_data: %ld\n", v.readWithoutData);
    std::printf("id_mode: %s\n", chip.idMode() ? "on" : "off");
    std::printf("sector_erases: %ld\n", chip.sectorErases());
    std::printf("chip_erases: %ld\n", chip.chipErases());
    for (const std::string& line : chip.violationLog())
        std::printf("violation: %s\n", line.c_str());
    std::fflush(stdout);
}

int fail(const std::string& error) {
    std::fprintf(stderr, "at28sim-avr: %s\n", error.c_str());
    return sim::kExitFailure;
}

int runBoard(Options& options) {
    if (options.firmware.empty())
        options.firmware = besideExecutable("circuito/at28c64b.hex");
    std::string error;
    AvrBoard board(*options.part);
    ChipModel& chip = board.chip();
    chip.setProtected(options.locked);
    if (!options.chip.empty() && !sim::loadChip(options.chip, chip.memory(), error))
        return fail(error);
    if (!board.loadFirmware(options.firmware, &error) || !sim::installWakeSignals(error))
        return fail(error);
    ChipFile file(options.chip, chip);
    chip.onMemoryChanged = [&file] { file.changed(); };
    sim::PtyLink pty;
    if (!pty.open(error) || !pty.link(options.link, error))
        return fail(error);
    Pacing pacing;
    pacing.fast = options.fast;
    const HostRate host(pty.fd(), options.adapterBaud);
    const int status = run(board, pty.fd(), pacing, host, file);
    file.flush();
    if (status == kExitFirmwareStopped)
        std::fprintf(stderr, "at28sim-avr: the firmware stopped\n");
    report(board, chip, pacing);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const auto own = [&options](int ac, char** av, int& i, std::string& error) {
        return ownOption(ac, av, i, options, error);
    };
    return sim::hostMain(argc, argv, options, own, {"at28sim-avr", kUsage, "\n\n"},
                               [&options] { return runBoard(options); });
}
