#pragma once
// Code page 437, the DOS screen font's page: every byte has a glyph, the
// control codes included. The editor draws cell bytes with it, and so does
// every text that shows a cell byte.

#include <cstdint>

namespace at28 {

// The glyph of a byte, as a UTF-16 code unit: 0 blank, 1 a smiling face ...
// 127 a house, 255 a no-break space.
char16_t cp437Char(std::uint8_t byte);
// The byte whose glyph is c, or -1 (a blank is both 0 and 32: this gives 0).
int cp437ByteOf(char16_t c);

}  // namespace at28
