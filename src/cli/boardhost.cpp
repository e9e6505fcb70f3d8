#include "cli/boardhost.h"

#include "link/seriallink.h"

#include <QTime>

namespace at28::cli {
namespace {

// The window's time of day: the system's long format less the time zone.
QString systemTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return format.trimmed();
}

}  // namespace

BoardHost::BoardHost(Console& console, const QString& device, const QString& label, bool named,
                     QStringList stages, QList<int> stageBytes)
    : m_console(console),
      m_device(device),
      m_prefix(named ? device + QStringLiteral(": ") : QString()),
      m_stages(std::move(stages)),
      m_stageBytes(std::move(stageBytes)),
      m_timeFormat(systemTimeFormat(m_locale)),
      m_board(console.addBoard(label))
{
}

void BoardHost::setProgressMaximum(int maximum)
{
    m_maximum = maximum;
    if (m_stage + 1 >= m_stages.size())
        return;
    ++m_stage;
    m_console.beginStage(m_board, m_stages[m_stage], m_stageBytes.value(m_stage));
}

void BoardHost::setProgressValue(int value)
{
    if (m_maximum > 0)
        m_console.setFraction(m_board, double(value) / m_maximum);
}

void BoardHost::stageDone()
{
    if (m_stage >= 0)
        m_console.setFraction(m_board, 1.0);
}

void BoardHost::appendLog(const QString& line)
{
    m_console.out(m_prefix + line);
    const qsizetype said = line.indexOf(QStringLiteral("... "));
    m_lastLines[0] = m_lastLines[1];
    m_lastLines[1] = said < 0 ? line : line.mid(said + 4);
}

QString BoardHost::timeOfDay() const
{
    return m_locale.toString(QTime::currentTime(), m_timeFormat);
}

// Quiet, the board's verdict line says why in one line instead.
void BoardHost::avisoerror()
{
    if (m_console.quiet())
        return;
    m_console.err(m_prefix + avisoerrorTitle());
    for (const QString& line : avisoerrorText().split(QStringLiteral("\r\n")))
        m_console.err(m_prefix + line);
}

void BoardHost::aviso(const QString& title, const QString& text)
{
    if (m_console.quiet())
        return;
    m_console.err(m_prefix + title);
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        m_console.err(m_prefix + line);
}

}  // namespace at28::cli
