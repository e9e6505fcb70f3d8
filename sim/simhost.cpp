/*
 * Gives a simulated board its surroundings: parsed options, a pseudo-terminal behind a symbolic
 * link, a chip file and a pipe that signals write to. hostMain fills the options before it calls
 * the board's own run function, and turns a bad command line into an exit code. A PtyLink has to
 * be opened before it is linked, because the link's target is the slave name found while opening.
 * Failures come back as false with a text in `error`, mostly built from errno.
 */
#include "sim/simhost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace at28::sim {

// --- the command line ---------------------------------------------------------

bool takeValue(int argc, char** argv, int& i, const std::string& name, std::string& value) {
    const std::string arg = argv[i];
    // The two-word form moves the caller's index onto the value, so its loop steps past both. A
    // name that comes last has no value and returns false, which parseOptions reports as
    // incomplete.
    if (arg == name && i + 1 < argc) {
        value = argv[++i];
        return true;
    }
    // The equals sign is part of the comparison, so "--linker" does not pass for "--link".
    // "--link=" matches and gives an empty value.
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

namespace {

enum class Parsed { Run, Help, Bad };

// Every row of the table, offered or not: a simulated board holds the chips
// the program does not serve yet too.
const chip::Chip* findPart(const std::string& name) {
    // toupper is undefined for negative values, which a plain char may hold, hence the casts.
    const auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); };
    for (const chip::Chip& c : chip::kChips)
        if (std::equal(c.name.begin(), c.name.end(), name.begin(), name.end(), same))
            return &c;
    return nullptr;
}

std::string partNames() {
    std::string names;
    for (const chip::Chip& c : chip::kChips)
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

Parsed parseOptions(int argc, char** argv, HostOptions& o, const OwnOptions& own, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        // A copy, since `own` may move i, and the complaint below must still name the option
        // itself.
        const std::string arg = argv[i];
        std::string value;
        if (arg == "--help" || arg == "-h")
            return Parsed::Help;
        if (takeValue(argc, argv, i, "--link", value)) {
            o.link = value;
        } else if (takeValue(argc, argv, i, "--chip", value)) {
            o.chip = value;
        } else if (takeValue(argc, argv, i, "--part", value)) {
            o.part = findPart(value);
            if (!o.part) {
                error = "unknown part '" + value + "'; known: " + partNames();
                return Parsed::Bad;
            }
        } else {
            // Asked last, so a board cannot redefine an option that both boards share.
            const OwnOption taken = own(argc, argv, i, error);
            if (taken == OwnOption::Bad)
                return Parsed::Bad;
            if (taken == OwnOption::Unknown) {
                error = "unknown or incomplete option '" + arg + "'";
                return Parsed::Bad;
            }
        }
    }
    // Checked after the loop, so --help works without a link; an empty "--link=" is caught here
    // too.
    if (o.link.empty()) {
        error = "--link PATH is required";
        return Parsed::Bad;
    }
    return Parsed::Run;
}

}  // namespace

int hostMain(int argc, char** argv, HostOptions& options, const OwnOptions& own, const Usage& usage,
             const std::function<int()>& run) {
    std::string error;
    switch (parseOptions(argc, argv, options, own, error)) {
    case Parsed::Help:
        std::fputs(usage.text, stdout);
        return 0;
    case Parsed::Bad:
        std::fprintf(stderr, "%s: %s%s%s", usage.program, error.c_str(), usage.afterError, usage.text);
        return kExitUsage;
    case Parsed::Run:
        break;
    }
    return run();
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// --- the pseudo-terminal and its link --------------------------------------

namespace {

// Raw on the slave too: its echo would send the host's bytes straight back
// to the master, and its line editing would hold them back.
bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// A new link renamed over the old one, so a host never finds the path
// missing or pointing at a dead pty.
bool placeLink(const std::string& link, const std::string& target, std::string& error) {
    // lstat looks at the link itself, so a link whose target is gone still counts as one and can
    // be replaced.
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    // The temporary name sits beside the final one because rename cannot cross filesystems, and
    // the process id keeps two boards apart. A leftover of that name is removed first, as symlink
    // refuses an existing path.
    const std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        // The message is built before the unlink, which could overwrite errno.
        error = systemError("cannot link " + link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool pointsAt(const std::string& link, const std::string& target) {
    char buffer[4096];
    // readlink adds no terminating zero, so the string is made from the returned length.
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target;
}

}  // namespace

PtyLink::~PtyLink() { close(); }

bool PtyLink::open(std::string& error) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt. A failure from here on leaves the
    // descriptors to close(), which the destructor calls as well.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = systemError("cannot open a pseudo-terminal");
        return false;
    }
    // Never block on a write: with no host reading, the slave's input queue
    // can fill, and replies nobody reads may as well be dropped.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    const char* name = ptsname(m_master);
    if (!name) {
        error = systemError("cannot name the pseudo-terminal");
        return false;
    }
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    m_slaveName = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0 || !makeRaw(m_slave)) {
        error = systemError("cannot set up " + m_slaveName);
        return false;
    }
    return true;
}

bool PtyLink::link(const std::string& path, std::string& error) {
    if (!placeLink(path, m_slaveName, error))
        return false;
    // Remembered only once the link is in place, so close() never looks at a path this object
    // failed to take.
    m_link = path;
    return true;
}

void PtyLink::close() {
    // The master first: the host's open slave then sees the hang-up.
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Resetting the descriptors and the link path makes a second close() do nothing, as when the
    // destructor follows an explicit call.
    m_master = m_slave = -1;
    // Only while it still points at this pty: another board may own it now.
    if (!m_link.empty() && pointsAt(m_link, m_slaveName))
        unlink(m_link.c_str());
    m_link.clear();
}

// --- the chip file -----------------------------------------------------------

namespace {

// One write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted write is tried again; a result of 0 counts as failure, or the loop might never end.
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

}  // namespace

bool saveChip(const std::string& path, const ChipBytes& chip, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAll(fd, chip.data(), chip.size());
    // close can report a write error that came late, so its result counts. It stands before `ok`
    // in the expression so that the descriptor is closed even after a failed write.
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok)
        error = systemError("cannot write the chip file " + path);
    return ok;
}

bool loadChip(const std::string& path, ChipBytes& chip, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return saveChip(path, chip, error);
    if (fd < 0) {
        error = systemError("cannot read the chip file " + path);
        return false;
    }
    // Read into a separate buffer, so `chip` keeps its contents if the file is refused.
    ChipBytes loaded(chip.size());
    std::size_t size = 0;
    ssize_t n = 0;
    std::uint8_t extra = 0;
    while ((n = read(fd, loaded.data() + size, loaded.size() - size)) > 0)
        size += static_cast<std::size_t>(n);
    // The loop above stops once the buffer is full, so one more byte tells a longer file from an
    // exact one. For a chip of 8192 bytes, a file of 8193 fills the buffer, yields a byte here and
    // is refused.
    const bool longer = read(fd, &extra, 1) > 0;
    ::close(fd);
    if (size == 0 && !longer)
        return saveChip(path, chip, error);
    if (size != loaded.size() || longer) {
        error = "the chip file " + path + " is not " + std::to_string(chip.size()) +
                " bytes long; not touching it";
        return false;
    }
    chip = loaded;
    return true;
}

// --- stopping on a signal ------------------------------------------------------

namespace {

// The read end is polled by the main loop through wakeFd(), the write end belongs to the signal
// handler.
int g_wake[2] = {-1, -1};

void onSignal(int) {
    // write is among the few calls allowed in a signal handler. The pipe does not block: if it is
    // full the byte is lost, but the read end is readable already.
    const char byte = 0;
    const ssize_t ignored = write(g_wake[1], &byte, 1);
    (void)ignored;
}

}  // namespace

bool installWakeSignals(std::string& error) {
    // The pipe is made before the handlers are installed, so a signal never finds the handler
    // without a descriptor to write to.
    if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = systemError("cannot make a pipe");
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a pipe without a reader then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Gives -1 until installWakeSignals has succeeded.
int wakeFd() { return g_wake[0]; }

}  // namespace at28::sim
