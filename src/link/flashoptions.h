#pragma once
// What the user chose for the flash chips' commands.

namespace at28::commands {

// What a command does when the chip in the socket answers another ID than
// the chosen chip's: ends there, asks the host (the window's question), or
// goes on (the command line's --force).
enum class WrongChip { Refuse, Ask, Write };

struct FlashOptions {
    WrongChip wrongChip = WrongChip::Refuse;
    // A program erases every sector the file touches whole: the bytes of
    // those sectors that the file does not hold are left FF, not kept.
    bool wholeSectors = false;
};

}  // namespace at28::commands
