#include "ptylink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace at28::avr {

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Raw on the slave too: its echo would send the host's bytes straight back,
// and its line editing would hold them back.
bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// A new link renamed over the old one, so a host never finds the path missing.
bool placeLink(const std::string& link, const std::string& target, std::string* error) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = link + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    const std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        *error = systemError("cannot link " + link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

PtyLink::~PtyLink() { close(); }

bool PtyLink::open(const std::string& link, std::string* error) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *error = systemError("cannot open a pseudo-terminal");
        return false;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    const char* name = ptsname(m_master);
    if (!name) {
        *error = systemError("cannot name the pseudo-terminal");
        return false;
    }
    m_slaveName = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0 || !makeRaw(m_slave)) {
        *error = systemError("cannot set up " + m_slaveName);
        return false;
    }
    if (!placeLink(link, m_slaveName, error))
        return false;
    m_link = link;
    return true;
}

// The link goes only while it still points at this pty: another board may own it now.
void PtyLink::close() {
    if (!m_link.empty()) {
        char target[4096];
        const ssize_t n = readlink(m_link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_slaveName)
            unlink(m_link.c_str());
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

}  // namespace at28::avr
