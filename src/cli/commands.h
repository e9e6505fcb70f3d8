#pragma once
// One function per command; each returns the exit code.

#include "cli/options.h"

#include <QString>

#include <functional>

namespace at28::cli {

class Console;

int readCommand(const Options& options, Console& console);
int writeCommand(const Options& options, Console& console);
int verifyCommand(const Options& options, Console& console);
int probeCommand(const Options& options, Console& console);

}  // namespace at28::cli
