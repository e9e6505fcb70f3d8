#pragma once
// The two code pages a cell byte meets. Code page 437 is the DOS screen
// font's page: every byte has a glyph, the control codes included; the
// editor draws cell bytes with it, and so does every text that shows a cell
// byte. Windows-1252 is the system's "ANSI" page: a typed character becomes
// its 1252 byte. Characters are UTF-16 code units.

#include <cstdint>

namespace at28 {

// The glyph of a byte: 0 blank, 1 a smiling face ... 127 a house, 128 C
// cedilla ... 255 a no-break space.
char16_t cp437Char(std::uint8_t byte);
// The byte a glyph stands for. A blank is both 0 and 32 and reads back as 32,
// the space; a character that is no glyph of the page is '?'.
std::uint8_t cp437ByteOf(char16_t glyph);

// The character of a Windows-1252 byte. The five bytes the page leaves
// undefined (81, 8D, 8F, 90, 9D) come back as the C1 controls of the same
// value, as Windows converts them, so every byte survives the round trip.
char16_t cp1252Char(std::uint8_t byte);
// The Windows-1252 byte of a character; '?' when the page cannot hold it.
std::uint8_t cp1252ByteOf(char16_t c);

}  // namespace at28
