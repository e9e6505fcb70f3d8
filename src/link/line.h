#pragma once
// What the serial transport needs of a line to the board. SerialPortLine puts
// it on a real device (a tty or the simulator's pty); tests also plug in the
// board model in-process.

#include <QByteArray>
#include <QString>

namespace at28 {

class Line {
public:
    virtual ~Line() = default;
    // Opens the line with 9600 8N1, no flow control, and discards whatever was
    // waiting, so a stale byte never becomes the next reply. On failure returns
    // false and sets *reason to the system's words.
    virtual bool open(QString* reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // One poll: waits at most `ms` milliseconds for data (waking as soon as a
    // byte arrives), then takes everything waiting; may be empty.
    virtual QByteArray poll(int ms) = 0;
    // True once the device went away (hang-up); every later poll is empty.
    virtual bool broken() const = 0;
    // The device name shown in messages.
    virtual QString deviceName() const = 0;
    // Changes the line's rate once every byte written has left it; false when
    // the device refuses the rate. A line that cannot change it refuses all.
    virtual bool setRate(int baud)
    {
        (void)baud;
        return false;
    }
};

}  // namespace at28
