#include "app/windowhost.h"

#include <QStringList>
#include <QTime>

namespace at28 {

namespace {

// Ten repaints a second at least; more often costs the reply wait time.
constexpr qint64 kKeepAliveMs = 40;

// A format's pieces: quoted literals stay whole, so that a 't' inside quotes
// is text and not the zone.
QStringList formatPieces(const QString& format)
{
    QStringList pieces;
    for (int i = 0; i < format.size();) {
        int end = i + 1;
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            while (end < format.size() && format.at(end) != QLatin1Char('\''))
                ++end;
            end = qMin(end + 1, int(format.size()));
        } else if (c.isLetter()) {
            while (end < format.size() && format.at(end) == c)
                ++end;
        }
        pieces << format.mid(i, end - i);
        i = end;
    }
    return pieces;
}

bool isBlank(const QString& piece)
{
    return piece.size() == 1 && piece.at(0).isSpace();
}

}  // namespace

QString timeFormatWithoutZone(const QLocale& locale)
{
    QStringList pieces = formatPieces(locale.timeFormat(QLocale::LongFormat));
    pieces.removeIf([](const QString& p) { return p.startsWith(QLatin1Char('t')); });
    // Brackets left around nothing (or only blanks) framed the zone.
    static const QString kOpen = QStringLiteral("([{"), kClose = QStringLiteral(")]}");
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].size() != 1 || !kOpen.contains(pieces[i].at(0)))
            continue;
        int j = i + 1;
        while (j < pieces.size() && isBlank(pieces[j]))
            ++j;
        if (j < pieces.size() && pieces[j].size() == 1 && kClose.indexOf(pieces[j].at(0)) == kOpen.indexOf(pieces[i].at(0)))
            pieces.erase(pieces.begin() + i, pieces.begin() + j + 1), --i;
    }
    // Blanks that now stand at an end, or two together, were the zone's too.
    QStringList kept;
    for (const QString& p : pieces)
        if (!isBlank(p) || (!kept.isEmpty() && !isBlank(kept.last())))
            kept << p;
    while (!kept.isEmpty() && isBlank(kept.last()))
        kept.removeLast();
    return kept.join(QString());
}

WindowHost::WindowHost(HostView& view, std::function<qint64()> elapsedMs)
    : m_view(view), m_elapsedMs(std::move(elapsedMs))
{
    if (!m_elapsedMs) {
        m_clock.start();
        m_elapsedMs = [this] { return m_clock.elapsed(); };
    }
    m_timeFormat = timeFormatWithoutZone(m_locale);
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
