#pragma once
// The in-place edit box laid over a grid cell. Its key handler runs before
// the box inserts anything, the order the editors rely on: the handler moves
// the grid to the next cell (refilling the box, caret at the start) and then
// says what the box is to insert in front of the next cell's text.
//
// Text reaches the box only through the key handler: paste, drop and the
// selection paste of the middle button are refused, and an input method's
// committed text goes through the handler character by character, since the
// editors would write text that came in any other way into the cell of an
// earlier key.

#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace at28 {

class CellEdit : public QLineEdit {
    Q_OBJECT
public:
    // Gets the key's character code (Enter 13, Escape 27, Backspace 8, or
    // the typed character) and returns the text the box then inserts at its
    // caret, empty for nothing.
    using KeyHandler = std::function<QString(QChar code)>;

    explicit CellEdit(QWidget* parent);

    // Gets the keys that yield no character (arrows, pages, Home, End, Tab)
    // and says whether it took the key; one it leaves goes to the box.
    using MoveHandler = std::function<bool(int key, Qt::KeyboardModifiers modifiers)>;

    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }
    void setMoveHandler(MoveHandler handler) { m_moveHandler = std::move(handler); }
    // Sets the text with the caret at the start, where the next key lands.
    void setCellText(const QString& text);

    // The cell the box was last placed on, (-1, -1) before the first time.
    int cellRow() const { return m_cellRow; }
    int cellCol() const { return m_cellCol; }
    void setCell(int row, int col);

    // The box steps aside while its cell is scrolled out of view and comes
    // back with the cell; it takes the focus back if it had it.
    void park(QWidget* focusTo);
    void unpark();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void handle(QChar code);

    KeyHandler m_keyHandler;
    MoveHandler m_moveHandler;
    int m_cellRow = -1;
    int m_cellCol = -1;
    bool m_parked = false;
    QPointer<QWidget> m_focusTo;  // who holds the focus while the box is parked
};

}  // namespace at28
