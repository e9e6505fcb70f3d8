#pragma once
// While a chip command talks to the board the window must keep painting and
// answering the desktop, yet no click or key may start a second command, then
// or afterwards. Qt's ExcludeUserInputEvents only defers input and replays it
// once the command ends, so the blocker swallows input for good instead.

#include <QObject>
#include <functional>

namespace at28 {

class InputBlocker : public QObject {
    Q_OBJECT
public:
    InputBlocker();
    ~InputBlocker() override;

    bool active() const { return m_depth > 0; }
    void begin();
    void end();
    // Lets paint, timer and window-system events through during a command.
    void letEventsThrough();
    // Esc is still dropped, but told to onEscape first: the one key that
    // means something during a command.
    void setOnEscape(std::function<void()> f) { m_onEscape = std::move(f); }
    // Lets input through again while a modal box needs the user's answer.
    void suspend();
    void resume();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_depth = 0;
    int m_suspended = 0;
    std::function<void()> m_onEscape;
};

}  // namespace at28
