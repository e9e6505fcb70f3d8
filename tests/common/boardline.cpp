/*
 * Passes each written byte to the board model and sorts the reply into one of two buffers: bytes
 * the next poll takes, and late bytes still held back. The next write, or a long enough run of
 * empty polls, moves held bytes over. Opening and closing empty both buffers but leave the board
 * model's own state alone.
 */
#include "common/boardline.h"

#include "link/seriallink.h"

BoardLine::BoardLine(at28::sim::FaultConfig fault) : m_board(fault) {}

bool BoardLine::open(QString* reason)
{
    if (!m_openFailure.isEmpty() || m_board.hungUp()) {
        if (reason)
            *reason = m_board.hungUp() ? QStringLiteral("No such file or directory") : m_openFailure;
        return false;
    }
    ++m_opens;
    m_open = true;
    m_ready.clear();
    m_held.clear();
    return true;
}

void BoardLine::close()
{
    // Whatever was still on its way is lost with the port.
    m_open = false;
    m_ready.clear();
    m_held.clear();
}

void BoardLine::write(const QByteArray& bytes)
{
    if (!m_open || m_board.hungUp())
        return;
    // A late reply left the board before this byte's own reply.
    m_ready += m_held;
    m_held.clear();
    m_emptyPollsWhileHeld = 0;
    if (m_sinceWrite.isValid() && m_sinceWrite.hasExpired(at28::sim::kQuietMs))
        m_board.hostQuiet();
    m_sinceWrite.start();
    for (const char c : bytes) {
        const auto byte = std::uint8_t(c);
        m_sent += c;
        const at28::sim::BoardReply reply = m_board.receive(byte);
        QByteArray out = QByteArray::fromStdString(reply.bytes);
        if (m_tamper)
            out = m_tamper(m_board.bytesReceived(), byte, out);
        (reply.late ? m_held : m_ready) += out;
    }
}

QByteArray BoardLine::poll(int)
{
    ++m_polls;
    if (!m_open || m_board.hungUp())
        return {};
    // The count is raised before the comparison, so the held reply comes out on empty poll
    // kPollBudget + 1, and that same poll returns it.
    if (m_ready.isEmpty() && !m_held.isEmpty() && ++m_emptyPollsWhileHeld > at28::kPollBudget) {
        m_ready.swap(m_held);
        m_emptyPollsWhileHeld = 0;
    }
    QByteArray out;
    out.swap(m_ready);
    return out;
}
