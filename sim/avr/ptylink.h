#pragma once
// A pseudo-terminal that the program opens as its serial port, reached by a
// symbolic link at a path of the caller's choosing.

#include <string>

namespace at28::avr {

class PtyLink {
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens the pty in raw mode and points `link` at its slave (a stale link
    // there is replaced; anything else is left alone and refused).
    bool open(const std::string& link, std::string* error);
    // The master side, non-blocking.
    int fd() const { return m_master; }

private:
    void close();

    int m_master = -1;
    // Held open here: with no slave open the master reads EIO and polls as
    // hung up, and the host opens and closes the port for every command.
    int m_slave = -1;
    std::string m_slaveName;
    std::string m_link;
};

}  // namespace at28::avr
