#pragma once
// The line to a real device (a USB adapter, a built-in port or the simulator's
// pty) over QSerialPort. There is no event loop while a command runs, so every
// write is pushed out at once and every poll blocks in waitForReadyRead.
// The device is claimed for this process alone before the port opens (see
// BoardClaim), and what the board was left in is kept for the next process.

#include "link/boardstate.h"
#include "link/line.h"

#include <memory>

class QSerialPort;

namespace at28 {

class SerialPortLine : public Line {
public:
    explicit SerialPortLine(const QString& device);
    ~SerialPortLine() override;

    bool open(QString* reason) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& bytes) override;
    QByteArray poll(int ms) override;
    bool broken() const override;
    QString deviceName() const override { return m_device; }
    bool setRate(int baud) override;
    int quietLeftMs() const override { return m_claim.quietLeftMs(); }
    void leftOutOfStep() override { m_claim.leftOutOfStep(); }

private:
    bool openPort(QString* reason);

    QString m_device;
    std::unique_ptr<QSerialPort> m_port;
    BoardClaim m_claim;
    bool m_broken = false;
};

}  // namespace at28
