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
int eraseCommand(const Options& options, Console& console);
int blankCommand(const Options& options, Console& console);
// lock, or unlock when `lock` is false.
int protectionCommand(const Options& options, Console& console, bool lock);

}  // namespace at28::cli
