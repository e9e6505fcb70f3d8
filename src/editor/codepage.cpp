/*
 * Converts between bytes and QChar for the editors, handing one UTF-16 unit or byte at a time to
 * the functions of image/codepages.h.
 */
#include "editor/codepage.h"

#include "image/codepages.h"

namespace at28 {

QChar cp437Glyph(std::uint8_t byte)
{
    return QChar(cp437Char(byte));
}

QString cp437Text(const QByteArray& bytes)
{
    // May start uninitialized because the loop sets every position, zero bytes included.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = cp437Glyph(static_cast<std::uint8_t>(bytes[i]));
    return text;
}

std::uint8_t cp437Byte(QChar glyph)
{
    return cp437ByteOf(glyph.unicode());
}

std::uint8_t toWindows1252(QChar c)
{
    return cp1252ByteOf(c.unicode());
}

QChar fromWindows1252(std::uint8_t byte)
{
    return QChar(cp1252Char(byte));
}

}  // namespace at28
