#pragma once
// Where a file's data lands in the chip, and the questions and refusals about
// data that does not land where the file says.

#include "link/commandhost.h"
#include "image/memoryimage.h"
#include "chip/chips.h"

namespace at28::commands {

struct Placement {
    const chip::Chip* chip = nullptr;       // the chip the bytes were placed in
    bool outside = false;                   // some byte's address is above the chip's top
    int outsideFirst = 0, outsideLast = 0;  // the file's addresses above the top
    int cellFirst = 0, cellLast = 0;        // the cells those bytes land on
    bool clash = false;                     // two bytes land on one cell
    int clashEarlier = 0, clashLater = 0;   // their file addresses, in file order
};

// Where the file's bytes land in `chip`, which sees only its own address lines.
Placement place(const MemoryImage& image, const chip::Chip& chip);
// A file whose data, taken at the chip's addresses, would overwrite itself
// can be neither programmed nor verified.
bool refuseClash(CommandHost& host, const Placement& p);
// "... Los datos de A a B" + verb + "C a D".
QString landsText(const Placement& p, const char* verb);
// Asks once before data above the chip's top goes where the chip sees it.
bool agreeToWrap(CommandHost& host, const Placement& p);
// Asks before a program on a chip whose every `slice` bytes seem to repeat
// the first: a smaller chip in the socket than the one chosen. A warning,
// not a refusal: a chip may hold a repeating image on purpose.
bool agreeToSmaller(CommandHost& host, int slice);
// Rows past the last of the chip would land on its first rows.
bool refuseRowsOutside(CommandHost& host, const EditorRows& rows, const chip::Chip& chip);

}  // namespace at28::commands
