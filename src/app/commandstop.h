#pragma once
// Stopping a chip command: Esc or the window's close box note the wish and
// the user is asked "¿Detener ...?" while the command goes on; a Yes ends it
// at the next block boundary, so a block is never cut in half and the board
// stays at command level.

#include <QString>

#include <functional>

namespace at28 {

class Dialogs;
class InputBlocker;

class CommandStop {
public:
    explicit CommandStop(Dialogs& dialogs) : m_dialogs(dialogs) {}

    // A command starts; `command` names it ("leer", "grabar", "verificar",
    // "borrar", "editado", "vacio") for the question.
    void begin(const QString& command);
    void end();
    bool running() const { return m_running; }

    // Esc (closing false) or the close box (closing true) during the command.
    void request(bool closing);
    // Runs when a request is taken, for the window to ask its question.
    void setOnRequest(std::function<void()> f) { m_onRequest = std::move(f); }
    // Asks once per request, with the blocker's input let through for the
    // box; true when the user said to stop.
    bool ask(InputBlocker& blocker);
    // The close box was confirmed: close the window once the command is over.
    bool closeAfter() const { return m_closeAfter; }
    // A request waits for its question; once answered Yes, stopping stays true.
    bool pending() const { return m_requested; }
    bool stopping() const { return m_stop; }

    // The question for a command, as the box shows it.
    static QString question(const QString& command, bool closing);
    static QString title() { return QStringLiteral("Detener la orden"); }

private:
    Dialogs& m_dialogs;
    std::function<void()> m_onRequest;
    QString m_command;
    bool m_running = false;
    bool m_requested = false;
    bool m_closing = false;
    bool m_stop = false;
    bool m_closeAfter = false;
};

}  // namespace at28
