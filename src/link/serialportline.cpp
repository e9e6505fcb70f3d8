#include "link/serialportline.h"

#include <QSerialPort>

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace at28 {
namespace {

constexpr int kBaud = 9600;
// A single byte takes about a millisecond at 9600 baud; a write that has not
// left after this long belongs to a line that is stuck.
constexpr int kWriteWaitMs = 100;
// Anything still arriving after the flush on open is stale too, but a board
// that chatters without end must not keep the open from returning.
constexpr int kDrainRounds = 8;

// The far end gone shows differently by device: a USB adapter pulled out as a
// resource error, a pty whose master closed as a read of nothing (a read
// error) and then a failed write. Either way the port will not answer again.
bool lineLost(const QSerialPort& port)
{
    switch (port.error()) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return true;
    default:
        return false;
    }
}

// The user reads the report log in Spanish; Qt's own words are English.
QString reasonText(const QSerialPort& port)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("No existe el dispositivo");
    case QSerialPort::PermissionError:
        return QStringLiteral("Permiso denegado");
    case QSerialPort::OpenError:
        return QStringLiteral("El puerto ya esta abierto");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("El dispositivo no es un puerto serie");
    case QSerialPort::ResourceError:
        return QStringLiteral("El dispositivo no esta disponible");
    default:
        return QStringLiteral("Error del sistema: ") + port.errorString();
    }
}

// A USB adapter (FTDI above all) otherwise holds each reply up to 16 ms before
// it passes it on. A device that is no serial driver (a pty) refuses the
// request, and nothing is lost by that.
void askForLowLatency(int fd)
{
    serial_struct serial{};
    if (fd < 0 || ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

SerialPortLine::SerialPortLine(const QString& device)
    : m_device(device), m_port(std::make_unique<QSerialPort>())
{
}

SerialPortLine::~SerialPortLine() = default;

bool SerialPortLine::open(QString* reason)
{
    m_broken = false;
    if (!m_claim.claim(m_device, reason))
        return false;
    m_port->setPortName(m_device);
    m_port->setBaudRate(kBaud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        if (reason)
            *reason = reasonText(*m_port);
        m_port->clearError();
        m_claim.release();
        return false;
    }
    askForLowLatency(m_port->handle());
    m_port->clear(QSerialPort::AllDirections);
    for (int round = 0; round < kDrainRounds && m_port->waitForReadyRead(0); ++round)
        m_port->readAll();
    return true;
}

void SerialPortLine::close()
{
    if (m_port->isOpen())
        m_port->close();
    m_port->clearError();
    m_claim.release();
}

bool SerialPortLine::isOpen() const
{
    return m_port->isOpen();
}

void SerialPortLine::write(const QByteArray& bytes)
{
    if (m_broken || !m_port->isOpen())
        return;
    m_claim.sending();
    m_port->write(bytes);
    // No event loop runs during a command: push the bytes out now.
    m_port->flush();
    if (m_port->bytesToWrite() > 0)
        m_port->waitForBytesWritten(kWriteWaitMs);
    m_broken = lineLost(*m_port);
}

QByteArray SerialPortLine::poll(int ms)
{
    if (m_broken || !m_port->isOpen())
        return {};
    if (m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(ms);
    m_broken = lineLost(*m_port);
    return m_port->readAll();
}

bool SerialPortLine::setRate(int baud)
{
    if (m_broken || !m_port->isOpen())
        return false;
    if (m_port->bytesToWrite() > 0)
        m_port->waitForBytesWritten(kWriteWaitMs);
    // Out of Qt's buffer is not off the wire: the driver's queue comes next.
    tcdrain(m_port->handle());
    return m_port->setBaudRate(baud);
}

bool SerialPortLine::broken() const
{
    return m_broken;
}

}  // namespace at28
