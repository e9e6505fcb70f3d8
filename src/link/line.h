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
    // How long the board must still hear nothing, once the line is open,
    // before it takes a byte as a command: the quiet time left over from the
    // process that held it before, which may have stopped inside a block.
    virtual int quietLeftMs() const { return 0; }
    // The board may be inside a block from now on: whoever opens it next,
    // this process or another, waits out its quiet time first.
    virtual void leftOutOfStep() {}
};

}  // namespace at28
