#pragma once
// Reading a .skn file (skins/README.md describes it) into the values it
// holds, checked. No widget takes part: what a look does to a window is
// SkinEngine's.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace at28 {

// A colour, or a vertical gradient of two to four colours, top first.
using SkinFill = QList<QColor>;

struct SkinLook {
    QString name;
    QColor color;  // the skin colour of the program's own controls
    QColor text;
    QColor window;
    QColor windowText;
    SkinFill menu;
    QColor menuText;
    SkinFill menuSelected;
    QColor menuSelectedText;
    SkinFill popup;
    QColor popupText;
    QColor popupBorder;
    SkinFill button;
    QColor buttonText;
    QColor buttonBorder;
    SkinFill buttonHover;
    SkinFill buttonPressed;
    QColor selection;
    QColor selectionText;
    SkinFill status;
    QColor statusText;
    QColor statusBorder;
    SkinFill progress;
    SkinFill progressChunk;
    QColor progressBorder;
    QColor label;
    QColor labelShadow;  // invalid: no glow behind the About labels
    int radius = 3;
    QString fontFamily;  // empty: the skin sets no font
    int fontPoints = 0;  // 0: the family alone
};

// A skin file is short; anything larger is not one.
inline constexpr qsizetype kMaxSkinFileBytes = 64 * 1024;

// The colour and fill keys of a skin file, in the order the file format lists
// them, with the member each fills (one of the two pointers is set).
struct SkinColourKey {
    const char* name;
    QColor SkinLook::*color;
    SkinFill SkinLook::*fill;
    bool required;
};
const std::vector<SkinColourKey>& skinColourKeys();

// The whole text is checked before a look comes out: an unknown or repeated
// key, a missing required one or a value of the wrong shape gives none.
std::optional<SkinLook> readSkin(const QByteArray& bytes);
// The same for a file; a missing or unreadable one gives none too.
std::optional<SkinLook> readSkinFile(const QString& path);

}  // namespace at28
