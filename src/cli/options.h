#pragma once
// The commands the command line knows and the options each takes. A command
// is one row of the table in options.cpp and one function in commands.cpp.

#include "chip/chips.h"
#include "image/binaryfile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace at28::cli {

enum class Command { Read, Write, Verify, Erase, Blank, Lock, Unlock, Probe, Chips };

struct Options {
    Command command = Command::Probe;
    QString name;        // as typed: "read"
    QString file;        // FILE, for the commands that take one
    QStringList ports;   // every --port, in order; empty: the default port
    std::optional<FileFormat> format;
    const chip::Chip* chip = nullptr;  // --chip; null: the remembered one, else the default
    bool yes = false;
    bool quiet = false;
    bool noVerify = false;
    bool classic = false;  // never the fast mode of our own board
    bool force = false;    // read: replace a read-only file; a flash chip of another ID written all the same
    bool wholeSectors = false;  // write on a flash chip: the sectors the file touches erased whole
    bool json = false;     // one JSON line a board on standard output
    bool help = false;
};

// "-" as a file: standard output for read, standard input for write and verify.
inline bool isStandardStream(const QString& file)
{
    return file == QLatin1String("-");
}

struct Parsed {
    std::optional<Options> options;
    QString error;    // set when options is not
    QString command;  // the command named, when there was one
    bool quiet = false;  // -q was given, whatever else was wrong
};

// arguments without the program name; the command and its options in any
// order, "--" ending the options.
Parsed parseOptions(const QStringList& arguments);
// The one place where the ports are checked, with the command line or after
// the default port was put in: a usage error, or empty.
QString checkPorts(const Options& options);
// Whether the arguments (without the program name) name a command, wherever
// it stands among the options.
bool namesCommand(const QStringList& arguments);

// "at28prog read FILE ...": one line per command, for at28prog --help.
QString commandsSummary();
// The help of one command (at28prog COMMAND --help).
QString commandHelp(Command command);
bool isCommandName(const QString& word);
// The chips offered, as a usage error lists them: "AT28C16, AT28C64, AT28C64B o AT28C256".
QString offeredChips();
// `at28prog chips`: one row per chip offered.
QString chipsTable();

}  // namespace at28::cli
