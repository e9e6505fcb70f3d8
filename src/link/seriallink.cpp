#include "link/seriallink.h"

#include "link/commandhost.h"

#include <QThread>

namespace at28 {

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
    return opened;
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
    m_sinceStop.start();
}

bool SerialLink::outOfStep() const
{
    return m_sinceStop.isValid() && !m_sinceStop.hasExpired(m_quietMs + kQuietMarginMs);
}

void SerialLink::waitQuiet()
{
    constexpr int kStepMs = 5;  // keeps the window painting while it waits
    while (outOfStep()) {
        if (m_host)
            m_host->keepAlive();
        QThread::msleep(kStepMs);
    }
    m_sinceStop.invalidate();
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
    text += QStringLiteral("\r\n\r\nNo se ha podido abrir el puerto ") + device + QStringLiteral(" : ") + openFailure;
    if (openFailure.contains(QStringLiteral("Permiso denegado"), Qt::CaseInsensitive))
        text += QStringLiteral("\r\nSu usuario no tiene permiso para usar el puerto: agréguelo al grupo dialout\r\n"
                               "(sudo usermod -aG dialout $USER) y vuelva a iniciar la sesión.");
    return text;
}

}  // namespace at28
