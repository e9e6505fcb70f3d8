#pragma once
// The two code pages of image/codepages.h in Qt's types, for the editor. A
// cell holds a byte; the character grid, its edit box and status panel 5 draw
// that byte with its code page 437 glyph, as the DOS "Terminal" font did,
// control codes included. A character typed on the keyboard becomes its
// Windows-1252 byte, the system's "ANSI" page.

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>

namespace at28 {

// The glyph of a byte: 0 blank, 1 ☺, 2 ☻ ... 127 ⌂, 128 Ç ... 255 no-break space.
QChar cp437Glyph(std::uint8_t byte);
// Every byte of `bytes` as its glyph.
QString cp437Text(const QByteArray& bytes);
// The byte a glyph stands for; a blank is 32 (the space), a character that is
// no glyph of the page is '?'.
std::uint8_t cp437Byte(QChar glyph);

// The Windows-1252 byte of a character; '?' when the page cannot hold it.
std::uint8_t toWindows1252(QChar c);
// The character of a Windows-1252 byte (the five undefined ones as C1 controls).
QChar fromWindows1252(std::uint8_t byte);

}  // namespace at28
