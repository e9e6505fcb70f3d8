#pragma once
// The commands the command line knows and the options each takes. A command
// is one row of the table in options.cpp and one function in commands.cpp.

#include "image/binaryfile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace at28::cli {

enum class Command { Read, Write, Verify, Erase, Blank, Lock, Unlock, Probe };

struct Options {
    Command command = Command::Probe;
    QString name;        // as typed: "read"
    QString file;        // FILE, for the commands that take one
    QStringList ports;   // every --port, in order; empty: the default port
    std::optional<FileFormat> format;
    bool yes = false;
    bool quiet = false;
    bool noVerify = false;
    bool classic = false;  // never the fast mode of our own board
    bool help = false;
};

struct Parsed {
    std::optional<Options> options;
    QString error;  // set when options is not
};

// arguments without the program name, the command first.
Parsed parseOptions(const QStringList& arguments);

// "at28prog read FILE ...": one line per command, for at28prog --help.
QString commandsSummary();
// The help of one command (at28prog COMMAND --help).
QString commandHelp(Command command);
bool isCommandName(const QString& word);

}  // namespace at28::cli
