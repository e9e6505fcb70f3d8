#pragma once
// The skin of the program's windows, made from Qt's own means: a palette and a
// style sheet built from a small .skn text file (skins/README.md describes it).
//
// What a skin touches, so that the main window's own colouring composes with it:
// - the window's palette (children inherit it unless they set a role themselves);
//   the window background, scroll bars, item views, text boxes and fields
//   follow it;
// - the window's own style sheet, which holds rules for widget classes only:
//   QDialog (message boxes, file dialogs, the About window), QMenuBar, QMenu,
//   QStatusBar and its QLabel panels, QProgressBar, QPushButton, QToolTip and
//   QLabel inside dialogs;
// - the application attribute AA_UseStyleSheetPropagationInWidgetStyles, set
//   on first use, so that the sheet leaves the palettes of widgets it has no
//   coloured rule for (the report log, the grids) exactly as the program sets
//   them, before or after applyTo.
// It never addresses a widget by objectName, never sets a font on a widget the
// program gives its own font (report log, grids, status panels, About labels),
// and has no rule for QAbstractButton subclasses other than QPushButton, for
// QLabel outside the status bar and dialogs, or for item views and text boxes. So the picture buttons keep their flat/pressed borders and the
// grids keep the cell colours that actualizar gives them from skinColor().
// The window's style sheet belongs to the skin: style children, not the window.

#include <QColor>
#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>

class QLabel;
class QWidget;

namespace at28 {

struct SkinLook;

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

    // Reads and checks the whole file before anything changes: a missing,
    // unreadable or malformed file keeps the skin in force. The program
    // reports nothing either way; the result is there for tests.
    bool loadSkin(const QString& path);

    // Gives the window (and, through the style sheet, its menus, dialogs and
    // message boxes) the current skin. A snapshot: a later loadSkin does not
    // reach the window until applyTo runs on it again.
    void applyTo(QWidget* window) const;

    // Colours a label of the About window in the skin's label style, keeping
    // the label's own font. A snapshot, like applyTo.
    void styleLabel(QLabel* label) const;

    // The colour the program's own controls are painted with, 0x00BBGGRR.
    quint32 skinColor() const;
    // The colour of text drawn on skinColor(); the palette's Text role.
    QColor textColor() const;
    QString skinName() const;

    // What applyTo sets, for tests and for windows that compose by hand.
    QString styleSheet() const;
    QString labelStyleSheet() const;

private:
    std::shared_ptr<const SkinLook> m_look;
};

}  // namespace at28
