#include "link/serialportline.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <csignal>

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

// QSerialPort's own lock file for `device` (the UUCP convention other serial
// programs keep too), in whichever of the usual folders holds one.
QString portLockFile(const QString& device)
{
    QString name = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                               "/var/tmp"}) {
        const QString path = QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

// The process a lock file names; 0 when it names none that lives.
long lockFileHolder(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const long pid = file.readLine().trimmed().toLong();
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) ? pid : 0;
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
    if (!openPort(reason)) {
        m_claim.release();
        return false;
    }
    askForLowLatency(m_port->handle());
    m_port->clear(QSerialPort::AllDirections);
    for (int round = 0; round < kDrainRounds && m_port->waitForReadyRead(0); ++round)
        m_port->readAll();
    return true;
}

// With the device claimed, a refusal for a lock file is another program's
// lock (one that does not lock the device itself), or a dead one's: that
// file is taken over and the port opened again.
bool SerialPortLine::openPort(QString* reason)
{
    if (m_port->open(QIODevice::ReadWrite))
        return true;
    const QString lockFile = m_claim.held() && m_port->error() == QSerialPort::PermissionError
                                 ? portLockFile(m_device) : QString();
    if (!lockFile.isEmpty()) {
        m_port->clearError();
        if (const long holder = lockFileHolder(lockFile)) {
            if (reason)
                *reason = inUseText(m_device, holder);
            return false;
        }
        QFile::remove(lockFile);
        if (m_port->open(QIODevice::ReadWrite))
            return true;
    }
    if (reason)
        *reason = reasonText(*m_port);
    m_port->clearError();
    return false;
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
