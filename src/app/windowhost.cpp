#include "app/windowhost.h"

#include <QTime>

namespace at28 {

namespace {

// Ten repaints a second at least; more often costs the reply wait time.
constexpr qint64 kKeepAliveMs = 40;

}  // namespace

WindowHost::WindowHost(HostView& view, std::function<qint64()> elapsedMs)
    : m_view(view), m_elapsedMs(std::move(elapsedMs))
{
    if (!m_elapsedMs) {
        m_clock.start();
        m_elapsedMs = [this] { return m_clock.elapsed(); };
    }
    // The system's long time format, less the time zone it carries in Qt.
    m_timeFormat = m_locale.timeFormat(QLocale::LongFormat);
    m_timeFormat.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    m_timeFormat = m_timeFormat.trimmed();
    m_repaint.setInterval(int(kKeepAliveMs));
    QObject::connect(&m_repaint, &QTimer::timeout, [this] { showPending(); });
}

void WindowHost::beginCommand()
{
    m_inCommand = true;
    m_lastEvents = m_elapsedMs();
    m_repaint.start();
}

void WindowHost::endCommand()
{
    m_repaint.stop();
    showPending();
    m_inCommand = false;
}

// The box holds the lines without the break after the last one, so that its
// last three lines fill it; the text the program sees has every line ended.
QString WindowHost::informe() const
{
    QString text = m_view.logText();
    if (m_logPending)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + m_pendingLog;
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString WindowHost::status() const
{
    return m_statusPending ? m_pendingStatus : m_view.shownStatus();
}

void WindowHost::appendLog(const QString& line)
{
    // The text is the old text, the line and the line break all the same, but
    // a verify of a blank chip writes thousands of lines: they are gathered
    // and go into the box together when the window is repainted.
    if (m_logPending)
        m_pendingLog += QLatin1Char('\n');
    m_pendingLog += line;
    m_logPending = true;
    if (!m_inCommand)
        showPending();
}

void WindowHost::setStatus(const QString& text)
{
    m_pendingStatus = text;
    m_statusPending = true;
    if (!m_inCommand)
        showPending();
}

void WindowHost::setProgressMaximum(int maximum)
{
    // A value waiting for the old range must not land in the new one.
    showPending();
    // A zero range would make the bar a busy indicator; an empty bar says more.
    m_progressMaximum = maximum > 0 ? maximum : 1;
    m_view.setProgressRange(m_progressMaximum);
}

void WindowHost::setProgressValue(int value)
{
    m_pendingProgress = value;
    m_progressPending = true;
    if (!m_inCommand)
        showPending();
}

void WindowHost::showPending()
{
    if (m_statusPending) {
        m_view.showStatus(m_pendingStatus);
        m_statusPending = false;
    }
    if (m_progressPending) {
        m_view.showProgress(qBound(0, m_pendingProgress, m_progressMaximum));
        m_progressPending = false;
    }
    if (m_logPending) {
        m_view.appendLogLines(m_pendingLog);
        m_pendingLog.clear();
        m_logPending = false;
    }
}

// Asked on the board's thread too: each call reads through a copy of its own,
// as one QLocale object is not to be used by two threads at once.
QString WindowHost::timeOfDay() const
{
    const QLocale locale = m_locale;
    return locale.toString(QTime::currentTime(), m_timeFormat);
}

void WindowHost::avisoerror()
{
    // The failure's status line stands behind the box while it is up.
    showPending();
    m_view.showAvisoerror();
}

void WindowHost::aviso(const QString& title, const QString& text)
{
    showPending();
    m_view.showAviso(title, text);
}

bool WindowHost::pregunta(const QString& title, const QString& text)
{
    showPending();
    return m_view.askPregunta(title, text);
}

bool WindowHost::stopRequested()
{
    if (!m_inCommand)
        return false;
    showPending();
    return m_view.stopRequested();
}

void WindowHost::keepAlive()
{
    if (!m_inCommand)
        return;
    const qint64 now = m_elapsedMs();
    if (now - m_lastEvents < kKeepAliveMs)
        return;
    showPending();
    m_view.letEventsThrough();
    m_lastEvents = m_elapsedMs();
}

}  // namespace at28
