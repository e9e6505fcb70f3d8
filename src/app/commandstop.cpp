/*
 * Carries one command's stop request from the key or close box to the user's answer. begin()
 * clears the flags, request() notes the wish and runs the callback, and ask() shows the box and
 * turns a Yes into m_stop. end() leaves m_stop and m_closeAfter as they are, so closeAfter() can
 * still be read once the command is over.
 */
#include "app/commandstop.h"

#include "app/dialogs.h"
#include "app/inputblocker.h"

namespace at28 {

namespace {

QString whatRuns(const QString& command)
{
    if (command == QLatin1String("leer"))
        return QStringLiteral("la lectura");
    if (command == QLatin1String("grabar"))
        return QStringLiteral("la grabacion");
    if (command == QLatin1String("verificar"))
        return QStringLiteral("la verificacion");
    if (command == QLatin1String("borrar"))
        return QStringLiteral("el borrado");
    if (command == QLatin1String("editado"))
        return QStringLiteral("la grabacion del editor");
    if (command == QLatin1String("vacio"))
        return QStringLiteral("la comprobacion de memoria vacia");
    return QStringLiteral("la orden");
}

}  // namespace

QString CommandStop::question(const QString& command, bool closing)
{
    return QStringLiteral("¿Detener ") + whatRuns(command) + (closing ? QStringLiteral(" y cerrar el programa?") : QStringLiteral("?"))
           + QStringLiteral("\r\nSe detiene al terminar el bloque en curso; el programador queda listo para la "
                            "siguiente orden.");
}

void CommandStop::begin(const QString& command)
{
    m_command = command;
    m_running = true;
    m_requested = m_closing = m_stop = m_closeAfter = false;
}

void CommandStop::end()
{
    m_running = false;
    m_requested = false;
}

void CommandStop::request(bool closing)
{
    if (!m_running || m_stop)
        return;
    m_requested = true;
    // The close box outweighs Esc: an Esc after it still asks about closing too.
    m_closing = m_closing || closing;
    if (m_onRequest)
        m_onRequest();
}

bool CommandStop::ask(InputBlocker& blocker)
{
    if (m_stop)
        return true;
    if (!m_requested)
        return false;
    // Cleared before the box opens, so pending() is false meanwhile and a nested ask() opens no
    // second box unless a new request came in.
    m_requested = false;
    blocker.suspend();
    const bool stop = m_dialogs.question(nullptr, title(), question(m_command, m_closing));
    blocker.resume();
    if (stop) {
        m_stop = true;
        m_closeAfter = m_closing;
    }
    // After a No, a later Esc must ask about stopping only.
    m_closing = false;
    return stop;
}

}  // namespace at28
