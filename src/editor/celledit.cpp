#include "editor/celledit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace at28 {

namespace {

// The character code a key yields as a text box's key-press sees it, or a
// null QChar for keys that yield none (arrows, Tab, Delete, shortcuts).
QChar characterCode(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    case Qt::Key_Backspace:
        return QChar(8);
    default:
        break;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).category() == QChar::Other_Control)
        return {};
    return text.at(0);
}

bool changesTextBehindTheEditor(const QKeyEvent* event)
{
    return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)
        || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
}

}  // namespace

CellEdit::CellEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void CellEdit::setCellText(const QString& text)
{
    setText(text);
    setCursorPosition(0);
}

void CellEdit::setCell(int row, int col)
{
    m_cellRow = row;
    m_cellCol = col;
    m_parked = false;
}

void CellEdit::park(QWidget* focusTo)
{
    if (m_parked || isHidden())
        return;
    m_parked = true;
    m_focusTo = nullptr;
    // Hand the focus on first, or hiding would pass it to a widget of the
    // focus chain's choosing.
    if (hasFocus()) {
        m_focusTo = focusTo;
        focusTo->setFocus();
    }
    hide();
}

void CellEdit::unpark()
{
    if (!m_parked)
        return;
    m_parked = false;
    show();
    if (m_focusTo && m_focusTo->hasFocus())
        setFocus();
    m_focusTo = nullptr;
}

// Tab reaches a widget's event() before its keyPressEvent(), so the move
// handler gets it here.
bool CellEdit::event(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QLineEdit::event(event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return QLineEdit::event(event);
    if (m_moveHandler && m_moveHandler(key->key(), key->modifiers())) {
        key->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CellEdit::keyPressEvent(QKeyEvent* event)
{
    const QChar code = characterCode(event);
    if (!code.isNull()) {
        handle(code);
        event->accept();
        return;
    }
    if (m_moveHandler && m_moveHandler(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    if (changesTextBehindTheEditor(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellEdit::handle(QChar code)
{
    const QString insertion = m_keyHandler ? m_keyHandler(code) : QString(code);
    if (!insertion.isEmpty())
        insert(insertion);
}

void CellEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Composition in progress is not shown: the box holds one cell's text.
    for (QChar c : event->commitString())
        handle(c);
    event->accept();
}

void CellEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

}  // namespace at28
