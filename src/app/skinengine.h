#pragma once
// The skin of the program's windows, made from Qt's own means: a palette and a
// style sheet built from the look a .skn file holds (skinreader.h reads it).
//
// What a skin touches, so that the main window's own colouring composes with it:
// - the window's palette: the window background, the content of a main window
//   (scroll bars, item views, text boxes, and text drawn on the skin colour)
//   inherit it unless they set a role themselves;
// - for a main window, style sheets on its chrome only: the menu bar and
//   menus, the status bar with its QLabel panels, progress bars and push
//   buttons. The window itself carries no style sheet, because Qt stops the
//   widgets under a sheet from inheriting the palette and pins a scroll area's
//   palette onto its viewport; so the picture buttons' flat/pressed borders and
//   the colours actualizar gives the report log and the grids are the
//   program's alone, before or after applyTo;
// - dialogs the main window opens (message boxes, file dialogs) take the
//   window's skin as they are shown;
// - any other window (the About window) takes the whole style sheet.
// It never addresses a widget by objectName and never sets a font on a widget
// the program gives its own font (report log, grids, status panels, About
// labels). The style sheets of the chrome and of dialogs belong to the skin.

#include <QColor>
#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>

class QLabel;
class QWidget;

namespace at28 {

struct PreparedSkin;

// One entry of the skin menu MNUCamb.
struct SkinMenuEntry {
    int index;
    const char* caption;
    const char* fileName;  // exactly these letters: case matters on Linux
};

inline constexpr int kSkinCount = 11;

inline constexpr std::array<SkinMenuEntry, kSkinCount> kSkinMenu = {{
    {0, "B-Studio", "B-Studio.skn"},
    {1, "Galaxy", "galaxy.skn"},
    {2, "Green", "green.skn"},
    {3, "Mac", "Mac.skn"},
    {4, "Media", "Media.skn"},
    {5, "Metallic", "metallic.skn"},
    {6, "Paper", "Paper.skn"},
    {7, "TopSecret", "TopSecret.skn"},
    {8, "Web-II", "Web-II.skn"},
    {9, "winaqua", "winaqua.skn"},
    {10, "Zhelezo", "Zhelezo.skn"},
}};

// programFolder + "/skins/" + the entry's file name; empty for an index
// outside 0..10. The folder is taken as given, without a trailing separator.
QString skinFilePath(const QString& programFolder, int index);

// 0x00BBGGRR, as the skin component reports colours, to a QColor and back.
QColor colorFromSkin(quint32 bgr);
quint32 skinFromColor(const QColor& color);

class SkinEngine {
public:
    // Starts with the built-in "Media skin", so the program looks finished
    // without a skins folder.
    SkinEngine();
    ~SkinEngine();
    SkinEngine(const SkinEngine&) = delete;
    SkinEngine& operator=(const SkinEngine&) = delete;

    // Reads and checks the whole file (readSkinFile) before anything
    // changes: a missing, unreadable or malformed file keeps the skin in
    // force. The program reports nothing either way; the result is there
    // for tests.
    bool loadSkin(const QString& path);

    // Gives the window, its chrome and the dialogs it opens the current skin.
    // A snapshot: a later loadSkin does not reach the window until applyTo
    // runs on it again.
    void applyTo(QWidget* window) const;

    // Colours a label of the About window in the skin's label style, keeping
    // the label's own font. A snapshot, like applyTo.
    void styleLabel(QLabel* label) const;

    // The colour the program's own controls are painted with, 0x00BBGGRR.
    quint32 skinColor() const;
    // The colour of text drawn on skinColor(); the palette's Text role.
    QColor textColor() const;
    QString skinName() const;

    // The whole style sheet, as a dialog or the About window gets it.
    QString styleSheet() const;
    QString labelStyleSheet() const;

private:
    std::shared_ptr<const PreparedSkin> m_look;
};

}  // namespace at28
