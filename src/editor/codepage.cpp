#include "editor/codepage.h"

#include "image/cp437.h"

#include <array>

namespace at28 {

namespace {

// Bytes 80 to 9F of Windows-1252; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

template <std::size_t N>
int indexOf(const std::array<char16_t, N>& table, char16_t c)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == c)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

QChar cp437Glyph(std::uint8_t byte)
{
    return QChar(cp437Char(byte));
}

QString cp437Text(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = cp437Glyph(static_cast<std::uint8_t>(bytes[i]));
    return text;
}

std::uint8_t cp437Byte(QChar glyph)
{
    // Byte 0 draws blank too; a blank reads back as the space.
    if (glyph == QLatin1Char(' '))
        return ' ';
    const int i = cp437ByteOf(glyph.unicode());
    return i < 0 ? '?' : static_cast<std::uint8_t>(i);
}

std::uint8_t toWindows1252(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<std::uint8_t>(u);
    const int i = indexOf(kCp1252High, u);
    return i < 0 ? '?' : static_cast<std::uint8_t>(0x80 + i);
}

QChar fromWindows1252(std::uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

}  // namespace at28
