/*
 * Keeps clicks and keys from reaching the program while a command runs, through an event filter on
 * the application object, which sees the events of the main thread's objects. begin and end nest
 * by a depth count, and suspend and resume keep a second count that opens the filter for a while
 * without ending the command. eventFilter swallows input just when the first count is above zero
 * and the second is zero.
 */
#include "app/inputblocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace at28 {

namespace {

bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

InputBlocker::InputBlocker() = default;

InputBlocker::~InputBlocker()
{
    if (m_depth > 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void InputBlocker::begin()
{
    // Only the first of nested calls installs the filter; a second begin just makes the depth 2.
    if (m_depth++ == 0)
        QCoreApplication::instance()->installEventFilter(this);
}

void InputBlocker::end()
{
    if (m_depth > 0 && --m_depth == 0) {
        // Input that came in during the command is dropped here, not replayed.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void InputBlocker::letEventsThrough()
{
    if (m_depth > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void InputBlocker::suspend()
{
    ++m_suspended;
}

void InputBlocker::resume()
{
    if (m_suspended > 0)
        --m_suspended;
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event)
{
    if (m_depth > 0 && m_suspended == 0 && isUserInput(event->type())) {
        if (m_onEscape && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // A held Esc repeats its key press, so only the first press calls m_onEscape.
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
                m_onEscape();
        }
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace at28
