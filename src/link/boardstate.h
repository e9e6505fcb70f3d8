#pragma once
// One board, one process, and what a process leaves the next about the board.
//
// The lock is the device itself: flock() on a descriptor of the device node,
// so every name of it (a symlink, /dev/serial/by-id/...) meets the same lock,
// root included, and a process that dies without a word (SIGKILL, a power
// cut) lets it go with its descriptors.
//
// Beside the lock, a small state file keyed by the device (its st_rdev, or
// st_dev and st_ino for what is no character device), in
// $XDG_RUNTIME_DIR/at28prog, else /tmp/at28prog-UID (made 0700): the process
// that holds the board, and whether it left the board in step. It holds
//
//     pid=1234
//     phase=idle | busy | unsettled
//     boot=<the kernel's boot id>
//     node=<when the device node was made: a pty number given out again,
//           an adapter plugged in again, is a new board's line>
//     quiet=<CLOCK_BOOTTIME ms from which the board has heard nothing>
//
// "busy" is written before the first byte and replaced at the end: found
// under a lock that could be taken, its writer died while it spoke to the
// board. "unsettled" says the board may still be inside a block; the next
// process waits out the board's quiet second from `quiet` before its first
// byte. A process that only waits sends nothing and so leaves `quiet` alone:
// a script that retries every half second reaches the board all the same.
// The file is advisory: one that cannot be read or written costs a wait at
// worst, never the command.

#include <QString>

#include <cstdint>
#include <optional>

namespace at28 {

// A device as the system knows it, whatever name it was reached by.
struct DeviceId {
    bool character = false;
    std::uint64_t rdev = 0;  // a character device
    std::uint64_t dev = 0;   // anything else: its file system and inode
    std::uint64_t ino = 0;

    bool operator==(const DeviceId& other) const;
    // The state file's name: "tty-188-0", "file-2049-1234".
    QString key() const;
};

// The device a name leads to (links followed); empty when it leads nowhere.
std::optional<DeviceId> deviceId(const QString& path);
std::optional<DeviceId> deviceIdOf(int fd);
// Whether two names lead to one device; false when either leads nowhere.
bool sameDevice(const QString& a, const QString& b);

// The folder of the state files; empty when none can be had.
QString boardStateFolder();

// "El puerto X esta en uso por otro programa (PID n)"; without a known
// process, without the bracket.
QString inUseText(const QString& device, long pid);
// Whether an open failure's reason is that line.
bool isInUseText(const QString& reason);

// The claim of one process on one board, from its open to its close.
class BoardClaim {
public:
    BoardClaim() = default;
    ~BoardClaim();
    BoardClaim(const BoardClaim&) = delete;
    BoardClaim& operator=(const BoardClaim&) = delete;

    // Opens a descriptor of `device` of its own and locks it. False, with
    // *reason, when the device cannot be had: another process holds it (the
    // in-use line) or the system refuses it.
    bool claim(const QString& device, QString* reason);
    // Writes what the board was left in and lets the lock go.
    void release();
    bool held() const { return m_fd >= 0; }

    // How long the board must still hear nothing before it takes a byte as a
    // command, as the last process to hold it left it; 0 when in step.
    int quietLeftMs() const;
    // Before the first byte of a claim: the board is spoken to.
    void sending();
    // The board may be inside a block from now on.
    void leftOutOfStep();

private:
    void write(const char* phase, qint64 quietFrom);

    int m_fd = -1;
    QString m_stateFile;
    QByteArray m_node;  // when the device node was made
    bool m_sent = false;
    bool m_unsettled = false;
    qint64 m_quietFrom = -1;  // boot-clock ms; -1 when the board is in step
};

// The boot clock in milliseconds: one clock for every process, suspend included.
qint64 bootClockMs();

}  // namespace at28
