#include "link/boardstate.h"

#include "link/seriallink.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace at28 {
namespace {

const QString kInUse = QStringLiteral(" esta en uso por otro programa");

DeviceId idOf(const struct stat& st)
{
    DeviceId id;
    id.character = S_ISCHR(st.st_mode);
    if (id.character) {
        id.rdev = st.st_rdev;
    } else {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

// Tells apart the runs of the kernel: a boot clock of another boot means
// nothing now (a host that lost its power took the board's with it).
const QByteArray& bootId()
{
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
    }();
    return id;
}

bool ownPrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The process /proc/locks names as holding a flock on the node `st`, or 0.
long flockHolder(const struct stat& st)
{
    QFile file(QStringLiteral("/proc/locks"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; waiters are "1: -> FLOCK ...".
    const QByteArray node = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == node)
            return fields[4].toLong();
    }
    return 0;
}

struct State {
    long pid = 0;
    QByteArray phase;
    QByteArray boot;
    QByteArray node;
    qint64 quiet = -1;
};

// When the device node was made (its ctime): a pty given out again under the
// same number, or an adapter plugged in again, is another board's line, and
// what was left on the old one says nothing of it.
QByteArray nodeStamp(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

State readState(const QString& path)
{
    State state;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return state;
    for (const QByteArray& line : file.read(512).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (name == "pid")
            state.pid = value.toLong();
        else if (name == "phase")
            state.phase = value;
        else if (name == "boot")
            state.boot = value;
        else if (name == "node")
            state.node = value;
        else if (name == "quiet")
            state.quiet = value.toLongLong();
    }
    return state;
}

QString stateFileOf(int fd)
{
    const std::optional<DeviceId> id = deviceIdOf(fd);
    const QString folder = boardStateFolder();
    return id && !folder.isEmpty() ? folder + QLatin1Char('/') + id->key() : QString();
}

// The holder of the lock on `path`, by /proc/locks, else by its state file.
long holderOf(const QString& path, int fd)
{
    struct stat st {};
    const bool known = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (!known)
        return 0;
    if (const long pid = flockHolder(st))
        return pid;
    const QString folder = boardStateFolder();
    return folder.isEmpty() ? 0 : readState(folder + QLatin1Char('/') + idOf(st).key()).pid;
}

}  // namespace

bool DeviceId::operator==(const DeviceId& other) const
{
    return character == other.character && rdev == other.rdev && dev == other.dev && ino == other.ino;
}

QString DeviceId::key() const
{
    if (character)
        return QStringLiteral("tty-%1-%2").arg(major(rdev)).arg(minor(rdev));
    return QStringLiteral("file-%1-%2").arg(dev).arg(ino);
}

std::optional<DeviceId> deviceId(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return idOf(st);
}

std::optional<DeviceId> deviceIdOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return idOf(st);
}

bool sameDevice(const QString& a, const QString& b)
{
    const std::optional<DeviceId> first = deviceId(a);
    const std::optional<DeviceId> second = deviceId(b);
    return first && second && *first == *second;
}

QString boardStateFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray folder = !runtime.isEmpty() ? runtime + "/at28prog"
                                                 : "/tmp/at28prog-" + QByteArray::number(::geteuid());
    return ownPrivateFolder(folder) ? QFile::decodeName(folder) : QString();
}

QString inUseText(const QString& device, long pid)
{
    const QString text = QStringLiteral("El puerto ") + device + kInUse;
    return pid > 0 ? text + QStringLiteral(" (PID %1)").arg(pid) : text;
}

bool isInUseText(const QString& reason)
{
    return reason.startsWith(QStringLiteral("El puerto ")) && reason.contains(kInUse);
}

qint64 bootClockMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

BoardClaim::~BoardClaim()
{
    release();
}

bool BoardClaim::claim(const QString& device, QString* reason)
{
    release();
    const QByteArray name = QFile::encodeName(device);
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Held open exclusively (TIOCEXCL) by another: in use. Any other
        // refusal is told by the port's own open, in its words.
        if (errno == EBUSY && reason)
            *reason = inUseText(device, holderOf(device, -1));
        return errno != EBUSY;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        if (reason)
            *reason = inUseText(device, holderOf(device, fd));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_stateFile = stateFileOf(fd);
    m_node = nodeStamp(fd);
    const State state = readState(m_stateFile);
    if (state.boot != bootId() || state.node != m_node)
        return true;
    if (state.phase == "unsettled") {
        m_quietFrom = state.quiet;
    } else if (state.phase == "busy") {
        // Its writer died speaking to the board: from now on the board hears
        // nothing, and whoever comes after a death of this one counts from here.
        m_quietFrom = bootClockMs();
        write("unsettled", m_quietFrom);
    }
    return true;
}

void BoardClaim::release()
{
    if (m_fd < 0)
        return;
    // Left unsettled, the file says so already, from the moment it was.
    if (m_sent && !m_unsettled)
        write("idle", 0);
    ::close(m_fd);  // the lock goes with it
    m_fd = -1;
    m_stateFile.clear();
    m_sent = m_unsettled = false;
    m_quietFrom = -1;
}

int BoardClaim::quietLeftMs() const
{
    if (m_fd < 0 || m_quietFrom < 0 || m_sent)
        return 0;
    const qint64 left = m_quietFrom + kBoardQuietMs + kQuietMarginMs - bootClockMs();
    return left > 0 ? int(left) : 0;
}

void BoardClaim::sending()
{
    if (m_sent || m_fd < 0)
        return;
    m_sent = true;
    write("busy", 0);
}

void BoardClaim::leftOutOfStep()
{
    if (m_fd < 0)
        return;
    m_unsettled = true;
    write("unsettled", bootClockMs());
}

void BoardClaim::write(const char* phase, qint64 quietFrom)
{
    if (m_stateFile.isEmpty())
        return;
    const QByteArray text = "pid=" + QByteArray::number(qint64(::getpid())) + "\nphase=" + phase + "\nboot="
                            + bootId() + "\nnode=" + m_node + "\nquiet=" + QByteArray::number(quietFrom) + '\n';
    // Written aside and renamed over: a reader sees the old state or the new.
    const QByteArray path = QFile::encodeName(m_stateFile);
    const QByteArray aside = path + '.' + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
    ::close(fd);
    if (!written || ::rename(aside.constData(), path.constData()) != 0)
        ::unlink(aside.constData());
}

}  // namespace at28
