/*
 * Sends log lines, data and errors to the standard streams and keeps a progress display on
 * standard error. beginStage() and setFraction() store a board's state in its row; on a terminal
 * they mark the display dirty and a timer repaints it through redraw(), otherwise plainLine() may
 * print at once. out() and err() first call clearBar(), which wipes the bar and marks it dirty, so
 * the next tick paints it again under the new line. The timer needs a running Qt event loop.
 */
#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace at28::cli {
namespace {

constexpr int kRedrawMs = 100;  // ten redraws a second at most
constexpr int kBarWidth = 24;
constexpr int kPlainSteps = 10;  // plain progress lines every tenth

void write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    // Standard output is buffered when it is not a terminal; flushing here keeps its lines in step
    // with standard error.
    std::fflush(stream);
}

QString minutes(qint64 ms)
{
    // Rounds up, so a short remainder does not show as 0:00: 1 ms gives 0:01 and 61001 ms gives
    // 1:02.
    const qint64 s = (ms + 999) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

Console::Console(bool quiet, bool logOnErr, QObject* parent)
    : QObject(parent), m_quiet(quiet), m_logOnErr(logOnErr), m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_redraw.setInterval(kRedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, &Console::redraw);
}

void Console::out(const QString& line)
{
    if (m_quiet)
        return;
    clearBar();
    write(m_logOnErr ? stderr : stdout, line + QLatin1Char('\n'));
}

void Console::data(const QString& line)
{
    write(stdout, line + QLatin1Char('\n'));
}

void Console::err(const QString& line)
{
    m_lastError = line;
    clearBar();
    write(stderr, line + QLatin1Char('\n'));
}

int Console::addBoard(const QString& label)
{
    m_rows.push_back(Row{label, QString(), 0, 0, -1, {}});
    return int(m_rows.size()) - 1;
}

void Console::beginStage(int board, const QString& stage, int bytes)
{
    // The index is not checked: it must come from addBoard(). Rows are not removed, so it stays
    // valid.
    Row& row = m_rows[std::size_t(board)];
    row.stage = stage;
    row.bytes = bytes;
    row.fraction = 0;
    // No step equals -1, so the 0% line of a new stage is printed.
    row.lastStep = -1;
    row.clock.start();
    if (m_quiet)
        return;
    if (m_terminal) {
        m_dirty = true;
        if (!m_redraw.isActive())
            m_redraw.start();
    } else {
        plainLine(row);
    }
}

void Console::setFraction(int board, double fraction)
{
    Row& row = m_rows[std::size_t(board)];
    // The bar in rowText() depends on this range: outside it, a run of '#' or '.' would get a
    // negative length.
    row.fraction = std::clamp(fraction, 0.0, 1.0);
    if (m_quiet)
        return;
    if (m_terminal)
        m_dirty = true;
    else
        plainLine(row);
}

void Console::finish()
{
    m_redraw.stop();
    clearBar();
}

QString Console::rowText(const Row& row) const
{
    const int percent = int(row.fraction * 100);
    if (m_rows.size() > 1)
        return QStringLiteral("%1 %2 %3%").arg(row.label, row.stage).arg(percent);
    QString text = row.stage + QLatin1Char(' ');
    if (m_terminal) {
        const int filled = int(row.fraction * kBarWidth);
        text += QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'))
                + QStringLiteral("] ");
    }
    text += QStringLiteral("%1% %2/%3 bytes").arg(percent, 3).arg(int(row.fraction * row.bytes)).arg(row.bytes);
    const qint64 left = timeLeft(row);
    if (left >= 0)
        text += QStringLiteral(" quedan ") + minutes(left);
    return text;
}

// From the pace so far; -1 before there is one, or once the stage is done.
qint64 Console::timeLeft(const Row& row)
{
    if (row.fraction <= 0 || row.fraction >= 1 || !row.clock.isValid())
        return -1;
    // Assumes a steady pace: 3000 ms for a quarter of the work leaves 3000 * 0.75 / 0.25 = 9000
    // ms.
    return qint64(double(row.clock.elapsed()) * (1 - row.fraction) / row.fraction);
}

// Not a terminal: a line whenever a board passes another tenth.
void Console::plainLine(Row& row)
{
    const int step = int(row.fraction * kPlainSteps);
    // A jump from 5% to 35% goes from step 0 to step 3 and prints one line, not three.
    if (step == row.lastStep)
        return;
    row.lastStep = step;
    write(stderr, rowText(row) + QLatin1Char('\n'));
}

void Console::redraw()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    QStringList parts;
    qint64 left = -1;
    for (const Row& row : m_rows) {
        if (row.stage.isEmpty())
            continue;
        parts << rowText(row);
        // Boards run side by side, so the slowest one sets the time shown for them together.
        left = std::max(left, timeLeft(row));
    }
    QString text = parts.join(QStringLiteral("  "));
    if (m_rows.size() > 1 && left >= 0)
        text += QStringLiteral("  quedan ") + minutes(left);
    write(stderr, QStringLiteral("\r\033[K") + text);
    m_barShown = true;
}

void Console::clearBar()
{
    if (!m_barShown)
        return;
    write(stderr, QStringLiteral("\r\033[K"));
    m_barShown = false;
    m_dirty = true;
}

}  // namespace at28::cli
