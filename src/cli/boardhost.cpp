#include "cli/boardhost.h"

#include "link/boardworker.h"
#include "link/chipcommands.h"
#include "link/seriallink.h"

#include <QSocketNotifier>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace at28::cli {
namespace {

// What the signal handler shares with the main thread: a disposition is the
// whole process's, so this is too.
std::atomic<int> g_signal{0};  // the first signal taken
std::atomic<int> g_taken{0};   // signals taken so far
std::atomic<bool> g_armed{false};  // a board's command has begun
int g_pipe[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe only: atomics, sigaction, raise, write.
void onStopSignal(int signal)
{
    const int savedErrno = errno;
    if (!g_armed.load() || g_taken.fetch_add(1) > 0) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);  // delivered, by default, once the handler returns
    } else {
        g_signal.store(signal);
        const char byte = char(signal);
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// The hosts whose workers a signal stops; touched on the main thread only.
std::vector<BoardHost*>& watched()
{
    static std::vector<BoardHost*> hosts;
    return hosts;
}

// The line a stopped command ends with: "... Grabacion Interrumpida por el
// usuario en la direccion 0530".
bool isStopLine(const QString& line)
{
    return line.contains(QStringLiteral(" por el usuario en la direccion "));
}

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

BoardHost::~BoardHost()
{
    auto& hosts = watched();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

void BoardHost::watchStop(BoardWorker& worker)
{
    m_worker = &worker;
    watched().push_back(this);
    g_armed = true;
    if (StopSignals::received() != 0)
        stop();
}

void BoardHost::stop()
{
    m_stopping = true;
    if (m_worker)
        m_worker->requestStop();
}

void BoardHost::appendLog(const QString& line)
{
    // Stopped by a signal, the command's last word is an error to tell.
    if (m_stopping && isStopLine(line))
        m_console.err(m_prefix + line);
    else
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
    for (const QString& line : avisoerrorText(m_device, m_openFailure).split(QStringLiteral("\r\n")))
        m_console.err(m_prefix + line);
    m_openFailure.clear();
}

bool BoardHost::pregunta(const QString& title, const QString& text)
{
    if (title == kSmallerChipTitle && smallerChip)
        return smallerChip(m_prefix + text);
    return m_answer;
}

void BoardHost::aviso(const QString& title, const QString& text)
{
    if (m_console.quiet())
        return;
    m_console.err(m_prefix + title);
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        m_console.err(m_prefix + line);
}

StopSignals::StopSignals()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { take(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals()
{
    for (const int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
    m_notifier.reset();
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int StopSignals::received()
{
    return g_signal.load();
}

void StopSignals::take()
{
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    for (BoardHost* host : watched())
        host->stop();
}

}  // namespace at28::cli
