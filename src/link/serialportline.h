#pragma once
// The line to a real device (a USB adapter, a built-in port or the simulator's
// pty) over QSerialPort. There is no event loop while a command runs, so every
// write is pushed out at once and every poll blocks in waitForReadyRead.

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

private:
    QString m_device;
    std::unique_ptr<QSerialPort> m_port;
    bool m_broken = false;
};

}  // namespace at28
