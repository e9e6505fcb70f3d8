#include "link/seriallink.h"

#include "link/boardstate.h"
#include "link/commandhost.h"

#include <QThread>

namespace at28 {
namespace {

constexpr int kQuietPollMs = 5;  // keeps the window painting while it waits

}  // namespace

SerialLink::SerialLink(Line& line, CommandHost* host)
    : m_line(line), m_host(host), m_one(1, '\0')
{
}

bool SerialLink::serial(QString* reason)
{
    QString why;
    const bool opened = m_line.open(&why);
    m_openFailure = opened ? QString() : why;
    if (reason)
        *reason = why;
    if (opened)
        waitForBoard();
    return opened;
}

// Another process (or this one, a command ago) may have left the board inside
// a block; the board is only spoken to once it has dropped it.
void SerialLink::waitForBoard()
{
    if (m_line.quietLeftMs() <= 0)
        return;
    if (m_host)
        m_host->appendLog(m_host->timeOfDay() + quietWaitLine());
    // A reply the other process gave up on may still come in meanwhile: it
    // belongs to no exchange of this one, and goes.
    while (m_line.quietLeftMs() > 0 && !m_line.broken()) {
        if (m_host)
            m_host->keepAlive();
        m_line.poll(kQuietPollMs);
    }
}

void SerialLink::close()
{
    if (m_line.isOpen())
        m_line.close();
}

void SerialLink::transmitir(const QByteArray& value)
{
    if (!value.isEmpty())
        m_line.write(value);
}

void SerialLink::transmitir(std::uint8_t byte)
{
    m_one[0] = char(byte);
    m_line.write(m_one);
}

Reply SerialLink::recibir()
{
    Reply reply;
    while (reply.polls < kPollBudget) {
        if (m_host)
            m_host->keepAlive();
        // A device that is gone will never answer: waiting out the budget
        // would only delay the news.
        if (m_line.broken())
            break;
        ++reply.polls;
        reply.bytes = m_line.poll(kPollMs);
        if (!reply.bytes.isEmpty())
            return reply;
    }
    reply.timedOut = true;
    return reply;
}

Reply SerialLink::comunicar(const QByteArray& value)
{
    transmitir(value);
    return recibir();
}

Reply SerialLink::comunicar(std::uint8_t byte)
{
    transmitir(byte);
    return recibir();
}

void SerialLink::leftOutOfStep()
{
    // The line's own time first: this process then waits at least as long.
    m_line.leftOutOfStep();
    m_sinceStop.start();
}

bool SerialLink::outOfStep() const
{
    return m_sinceStop.isValid() && !m_sinceStop.hasExpired(m_quietMs + kQuietMarginMs);
}

void SerialLink::waitQuiet()
{
    while (outOfStep()) {
        if (m_host)
            m_host->keepAlive();
        QThread::msleep(kQuietPollMs);
    }
    m_sinceStop.invalidate();
}

QString quietWaitLine()
{
    return QStringLiteral("... Esperando un segundo a que el programador descarte el bloque interrumpido");
}

ProbeResult sondearInicio(SerialLink& link, QString* reason)
{
    if (!link.serial(reason)) {
        link.close();
        return ProbeResult::CannotOpen;
    }
    const Reply reply = link.comunicar(std::uint8_t('c'));
    link.close();
    return reply.text() == "c" ? ProbeResult::Connected : ProbeResult::NotConnected;
}

QString probeLine(ProbeResult result)
{
    return result == ProbeResult::Connected
        ? QStringLiteral("Programador..... C O N E C T A D O !!!!")
        : QStringLiteral("Programador..... NO EXISTE CONECCION");
}

QString noBoardLine(const QString& device)
{
    return QStringLiteral("... Sin respuesta del programador en el puerto ") + device;
}

QString cannotOpenLine(const QString& device, const QString& reason)
{
    return QStringLiteral("... No se puede abrir el puerto ") + device + QStringLiteral(" : ") + reason;
}

QString avisoerrorTitle()
{
    return QStringLiteral("Error de Comunicacion con el dispositivo ");
}

QString avisoerrorText()
{
    return QStringLiteral("                  Posibles Causas\r\n"
                          "-  Pueve que el dispositivo este conectado a la Pc\r\n"
                          "-  Prueve que este devidamente alimentado\r\n"
                          "                   Posibles soluciones\r\n"
                          "* Apage el dispositivo y vuelva a encenderlo\r\n"
                          "* Revise la linea de coneccion con el puerto Serial\r\n"
                          "* Revise el armado del circuito  ");
}

QString avisoerrorText(const QString& device, const QString& openFailure)
{
    QString text = avisoerrorText();
    if (openFailure.isEmpty())
        return text;
    // That line names the port itself, and nothing the user can do to the board helps.
    if (isInUseText(openFailure))
        return text + QStringLiteral("\r\n\r\n") + openFailure;
    text += QStringLiteral("\r\n\r\nNo se ha podido abrir el puerto ") + device + QStringLiteral(" : ") + openFailure;
    if (openFailure.contains(QStringLiteral("Permiso denegado"), Qt::CaseInsensitive))
        text += QStringLiteral("\r\nSu usuario no tiene permiso para usar el puerto: agréguelo al grupo dialout\r\n"
                               "(sudo usermod -aG dialout $USER) y vuelva a iniciar la sesión.");
    return text;
}

}  // namespace at28
