#pragma once
// The few things the command line may say: which device stands for port 1.

#include <QString>
#include <QStringList>

namespace at28 {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString port;     // device for port 1; empty means the default
    bool classic = false;  // --classic: never the fast mode
    QString file;     // a program file to load once the window shows
    bool check = false;  // --comprobar: the window says what it found beside it and ends
    QString message;  // the error for Action::Error
};

// argv as given (program name first). Qt's own options (-platform, -style ...)
// are let through: QApplication takes them itself.
CommandLine parseCommandLine(const QStringList& arguments);

// Port 1 when --port is not given: the first serial port the system lists,
// USB adapters before built-in ports, /dev/ttyS0 when none is listed.
QString defaultPort();
// The ports found, in the order defaultPort() ranks them.
QStringList rankedPorts();

QString helpText();
QString versionText();

}  // namespace at28
