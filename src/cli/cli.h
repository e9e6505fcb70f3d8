#pragma once
// The command line: at28prog read | write | verify | probe, without a window.
// It runs under QCoreApplication (no widgets, no display) through the same
// link, commands and texts as the window.

#include <QString>
#include <QStringList>

#include <functional>

namespace at28::cli {

constexpr int kExitDone = 0;   // done, and every board confirmed it
constexpr int kExitBoard = 1;  // the chip or a board let it down
constexpr int kExitUsage = 2;  // the command line or a file was wrong

// arguments as given (program name first): true when a command is named,
// before or after the options, or the first argument is a word; the command
// line then takes the run over.
bool isCommandLine(const QStringList& arguments);

// The port used without --port, and where it came from ("el primero del
// sistema"), said on standard error before the first byte.
struct DefaultPort {
    QString device;
    QString origin;
};

// What the window remembers and the command line takes too.
struct Defaults {
    std::function<DefaultPort()> port;  // asked only when no --port is given
    std::function<bool()> classic;      // "Usar solo el protocolo clasico"
    std::function<QString()> chip;      // the chip chosen in "&Seleccionar"; empty: none
};

// Runs the command; returns the exit code.
int run(int argc, char* argv[], const Defaults& defaults);

// The commands and their options, for at28prog --help.
QString commandsHelp();

// Whether a window could be shown: a display named in the environment, or a
// platform chosen on the command line.
bool hasDisplay(const QStringList& arguments);
// What to say instead of opening a window that cannot be shown.
QString noDisplayText();

}  // namespace at28::cli
