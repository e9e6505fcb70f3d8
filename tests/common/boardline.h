#pragma once
// The board model as an in-process line, for fast tests of the transport and
// the chip commands without a pty:
//
//     BoardLine line;                       // or BoardLine line({Fault::Silent});
//     at28::SerialLink link(line);
//     line.board().chip()[0x120] = 0x01;    // the chip the board holds
//     ...
//     QCOMPARE(line.sent(), QByteArray("c"));   // every byte the host wrote
//
// Replies wait in the line until the host polls; a poll never sleeps. A late
// reply is held back until the host's current wait has run out: it arrives
// with the next byte the host sends, ahead of that byte's own reply, or on a
// poll after a whole budget of empty polls. A hang-up makes the line broken:
// polls come back empty and the device can no longer be opened. A write that
// follows a second without one finds the board's open block dropped, as the
// firmware does.

#include "link/line.h"

#include "sim/boardmodel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>

class BoardLine : public at28::Line {
public:
    // Rewrites the board's reply to the byte-th byte received (counted from 1,
    // as the fault modes count) before it goes on the line.
    using Tamper = std::function<QByteArray(long index, std::uint8_t received, const QByteArray& reply)>;

    explicit BoardLine(at28::sim::FaultConfig fault = {});

    at28::sim::BoardModel& board() { return m_board; }

    bool open(QString* reason) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void write(const QByteArray& bytes) override;
    QByteArray poll(int ms) override;
    bool broken() const override { return m_board.hungUp(); }
    QString deviceName() const override { return QStringLiteral("/dev/boardline"); }

    // Every open from now on fails with this reason (empty: opens succeed).
    void failOpen(const QString& reason) { m_openFailure = reason; }
    void setTamper(Tamper tamper) { m_tamper = std::move(tamper); }
    // Bytes put on the line by the host since the start (or the last clearSent).
    const QByteArray& sent() const { return m_sent; }
    void clearSent() { m_sent.clear(); }
    long polls() const { return m_polls; }
    int opens() const { return m_opens; }

private:
    at28::sim::BoardModel m_board;
    Tamper m_tamper;
    QString m_openFailure;
    QByteArray m_sent;
    QByteArray m_ready;  // on the line, taken by the next poll
    QByteArray m_held;   // late replies, still on their way
    int m_emptyPollsWhileHeld = 0;
    long m_polls = 0;
    int m_opens = 0;
    bool m_open = false;
    QElapsedTimer m_sinceWrite;  // the board's quiet rule, on the real clock
};
