// The skin reader on any bytes: it must never crash, and whatever it takes
// must be in the shapes the style sheets are built from, since the applier
// puts those values into CSS as they are.

#include "app/skinreader.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool opaque(const QColor& c)
{
    return c.isValid() && c.alpha() == 255;
}

void checkLook(const at28::SkinLook& look)
{
    require(!look.name.isEmpty() && look.name.size() <= 64);
    for (const QChar c : look.name)
        require(c.category() != QChar::Other_Control);
    for (const at28::SkinColourKey& k : at28::skinColourKeys()) {
        if (k.fill) {
            const at28::SkinFill& f = look.*(k.fill);
            require(!f.isEmpty() && f.size() <= 4);
            for (const QColor& c : f)
                require(opaque(c));
        } else if (k.required || (look.*(k.color)).isValid()) {
            require(opaque(look.*(k.color)));
        }
    }
    require(look.radius >= 0 && look.radius <= 12);
    require(look.fontPoints == 0 || (look.fontPoints >= 6 && look.fontPoints <= 16));
    static const QRegularExpression family(QStringLiteral("^([A-Za-z][A-Za-z0-9 -]*)?$"));
    require(family.match(look.fontFamily).hasMatch());
    require(!look.fontFamily.isEmpty() || look.fontPoints == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto look = at28::readSkin(bytes);
    if (look) {
        require(size <= std::size_t(at28::kMaxSkinFileBytes));
        checkLook(*look);
    }
    return 0;
}
