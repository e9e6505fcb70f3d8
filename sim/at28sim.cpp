// at28sim: the programmer board and its AT28C64B on a pseudo-terminal, so the
// program (and its tests) can open it as a serial port.

#include "boardmodel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

using at28::sim::BoardModel;
using at28::sim::BoardReply;
using at28::sim::FaultConfig;
using at28::sim::kSimChipSize;
using Clock = std::chrono::steady_clock;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Later than the host's reply wait of 100 polls of at most 1 ms each, so a
// late reply lands in the next exchange.
constexpr auto kLateDelay = std::chrono::milliseconds(150);
constexpr long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::size_t kReadChunk = 512;

const char kUsage[] =
    "Usage: at28sim --link PATH [--chip FILE] [--baud N] [--fault MODE]\n"
    "The AT28C64B programmer board on a pseudo-terminal.\n"
    "\n"
    "  --link PATH   make PATH a symbolic link to the board's serial device\n"
    "                (a stale link there is replaced)\n"
    "  --chip FILE   keep the 8192-byte chip in FILE: read at start (a missing\n"
    "                or empty file is an erased chip), written after each\n"
    "                write block\n"
    "  --baud N      emulate the line: each reply leaves two byte-times (10 bits\n"
    "                a byte at N baud) after its byte came in\n"
    "  --fault MODE  misbehave: silent, silent-after:N, wrong-echo:N, upper-c,\n"
    "                two-c, late:N, hang-up:N (bytes counted from 1)\n"
    "  --help        show this text\n"
    "\n"
    "Ends on SIGTERM or SIGINT, removing the link.\n";

struct Options {
    std::string link;
    std::string chip;
    long baud = 0;
    FaultConfig fault;
};

enum class Parsed { Run, Help, Bad };

bool parseBaud(const std::string& text, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value <= 0 || value > 10000000)
        return false;
    out = value;
    return true;
}

// Takes "--name VALUE" and "--name=VALUE".
bool takeValue(int argc, char** argv, int& i, const std::string& name, std::string& value) {
    const std::string arg = argv[i];
    if (arg == name) {
        if (i + 1 >= argc)
            return false;
        value = argv[++i];
        return true;
    }
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

Parsed parseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--help" || arg == "-h")
            return Parsed::Help;
        if (takeValue(argc, argv, i, "--link", value)) {
            o.link = value;
        } else if (takeValue(argc, argv, i, "--chip", value)) {
            o.chip = value;
        } else if (takeValue(argc, argv, i, "--baud", value)) {
            if (!parseBaud(value, o.baud)) {
                error = "bad baud rate '" + value + "'";
                return Parsed::Bad;
            }
        } else if (takeValue(argc, argv, i, "--fault", value)) {
            if (!at28::sim::parseFault(value, o.fault)) {
                error = "unknown fault mode '" + value + "'";
                return Parsed::Bad;
            }
        } else {
            error = "unknown or incomplete option '" + arg + "'";
            return Parsed::Bad;
        }
    }
    if (o.link.empty()) {
        error = "--link PATH is required";
        return Parsed::Bad;
    }
    return Parsed::Run;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// --- the pseudo-terminal ---------------------------------------------------

struct Pty {
    int master = -1;
    // Held open by the simulator itself: with no slave open the master reads
    // EIO, and the host opens and closes the port for every command.
    int slave = -1;
    std::string slaveName;

    void close() {
        // The master first: the host's open slave then sees the hang-up.
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
    }
};

bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    // Raw on the slave too: its echo would send the host's bytes straight back
    // to the master, and its line editing would hold them back.
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool openPty(Pty& pty, std::string& error) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        error = systemError("cannot open a pseudo-terminal");
        return false;
    }
    // Never block on a write: with no host reading, the slave's input queue
    // can fill, and replies nobody reads may as well be dropped.
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    const char* name = ptsname(pty.master);
    if (!name) {
        error = systemError("cannot name the pseudo-terminal");
        return false;
    }
    pty.slaveName = name;
    pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0 || !makeRaw(pty.slave)) {
        error = systemError("cannot set up " + pty.slaveName);
        return false;
    }
    return true;
}

// --- the link ---------------------------------------------------------------

bool placeLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    // A new link renamed over the old one, so a host never finds the path
    // missing or pointing at a dead pty.
    const std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        error = systemError("cannot link " + link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Only while it still points at this board: another simulator may own it now.
void removeLink(const std::string& link, const std::string& target) {
    char buffer[4096];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target)
        unlink(link.c_str());
}

// --- the chip file ------------------------------------------------------------

using Chip = std::array<std::uint8_t, kSimChipSize>;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Written to a temporary file and renamed, so whoever reads the chip file sees
// either the old chip or the new one, never half of each.
bool saveChip(const std::string& path, const Chip& chip, std::string& error) {
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAll(fd, chip.data(), chip.size());
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = systemError("cannot write the chip file " + path);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool loadChip(const std::string& path, Chip& chip, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return saveChip(path, chip, error);
    if (fd < 0) {
        error = systemError("cannot read the chip file " + path);
        return false;
    }
    Chip loaded;
    std::size_t size = 0;
    ssize_t n = 0;
    std::uint8_t extra = 0;
    while ((n = read(fd, loaded.data() + size, loaded.size() - size)) > 0)
        size += static_cast<std::size_t>(n);
    const bool longer = read(fd, &extra, 1) > 0;
    close(fd);
    if (size == 0 && !longer)
        return saveChip(path, chip, error);
    if (size != loaded.size() || longer) {
        error = "the chip file " + path + " is not " + std::to_string(kSimChipSize) +
                " bytes long; not touching it";
        return false;
    }
    chip = loaded;
    return true;
}

// --- stopping on a signal -------------------------------------------------------

int g_wake[2] = {-1, -1};

void onSignal(int) {
    const char byte = 0;
    const ssize_t ignored = write(g_wake[1], &byte, 1);
    (void)ignored;
}

bool installSignals(std::string& error) {
    if (pipe(g_wake) != 0) {
        error = systemError("cannot make a pipe");
        return false;
    }
    for (int fd : g_wake) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// --- the board on the line ------------------------------------------------------

class Board {
public:
    Board(const Options& options, Pty& pty) : m_options(options), m_pty(pty), m_model(options.fault) {
        if (options.baud > 0)
            m_lineDelay = std::chrono::microseconds(2 * kBitsPerByte * 1000000 / options.baud);
        m_model.onWriteBlock = [this] { persist(); };
    }

    Chip& chip() { return m_model.chip(); }
    // Returns when stopped by a signal or hung up.
    void run();
    bool hungUp() const { return m_model.hungUp(); }
    long bytesReceived() const { return m_model.bytesReceived(); }

private:
    void persist();
    bool readHost();
    void queueReply(const BoardReply& reply, Clock::time_point arrived);
    void sendDue();
    const timespec* waitTime(timespec& out) const;

    struct Outgoing {
        Clock::time_point due;
        std::string bytes;
    };

    const Options& m_options;
    Pty& m_pty;
    BoardModel m_model;
    Clock::duration m_lineDelay{0};
    std::deque<Outgoing> m_outgoing;
};

void Board::persist() {
    std::string error;
    if (!m_options.chip.empty() && !saveChip(m_options.chip, m_model.chip(), error))
        std::fprintf(stderr, "at28sim: %s\n", error.c_str());
}

// False once the board has hung up.
bool Board::readHost() {
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = read(m_pty.master, buffer, sizeof buffer);
    const Clock::time_point arrived = Clock::now();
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
    Clock::time_point due = arrived + m_lineDelay + (reply.late ? kLateDelay : Clock::duration(0));
    // Replies leave in the order their bytes came in, as on a real line.
    if (!m_outgoing.empty() && due < m_outgoing.back().due)
        due = m_outgoing.back().due;
    m_outgoing.push_back({due, reply.bytes});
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
        const ssize_t ignored = write(m_pty.master, burst.data(), burst.size());
        (void)ignored;
    }
}

// Null: nothing to send, wait for the host. ppoll, not poll, because at
// 9600 baud two byte-times are 2.08 ms and whole milliseconds would add a
// third of that to every exchange.
const timespec* Board::waitTime(timespec& out) const {
    if (m_outgoing.empty())
        return nullptr;
    const auto left = std::max(Clock::duration(0), m_outgoing.front().due - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    out.tv_sec = static_cast<time_t>(ns / 1000000000);
    out.tv_nsec = static_cast<long>(ns % 1000000000);
    return &out;
}

void Board::run() {
    pollfd fds[2] = {{m_pty.master, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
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
    }
}

int runBoard(const Options& options) {
    std::string error;
    Pty pty;
    if (!installSignals(error) || !openPty(pty, error)) {
        std::fprintf(stderr, "at28sim: %s\n", error.c_str());
        return kExitFailure;
    }
    Board board(options, pty);
    if ((!options.chip.empty() && !loadChip(options.chip, board.chip(), error)) ||
        !placeLink(options.link, pty.slaveName, error)) {
        std::fprintf(stderr, "at28sim: %s\n", error.c_str());
        pty.close();
        return kExitFailure;
    }
    board.run();
    pty.close();
    removeLink(options.link, pty.slaveName);
    if (board.hungUp())
        std::fprintf(stderr, "at28sim: hung up at byte %ld, as asked\n", board.bytesReceived());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case Parsed::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Parsed::Bad:
        std::fprintf(stderr, "at28sim: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    case Parsed::Run:
        break;
    }
    return runBoard(options);
}
