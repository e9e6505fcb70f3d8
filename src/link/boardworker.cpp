#include "link/boardworker.h"

#include "link/serialportline.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSemaphore>

#include <mutex>
#include <vector>

namespace at28 {
namespace {

// How often a failure box that is waited for looks whether the worker is
// being torn down (its host's thread may be the one waiting for the worker).
constexpr int kBoxWaitSliceMs = 50;
// A new status or progress value alone wakes the host's thread at most this
// often: the host shows them a few times a second, and a wake-up for every
// byte costs the line more than the showing does.
constexpr int kReportWakeMs = 5;

enum class Wake { Now, Soon };

}  // namespace

// Forwards every call to the real host on its own thread.
class BoardWorker::QueuedHost : public CommandHost {
public:
    QueuedHost(BoardWorker& owner, CommandHost& target, std::atomic<bool>& closing)
        : m_owner(owner), m_target(target), m_closing(closing)
    {
    }

    void setStatus(const QString& text) override { queue({Report::Status, text}, Wake::Soon); }
    void setProgressMaximum(int maximum) override { queue({Report::Maximum, {}, maximum}); }
    void setProgressValue(int value) override { queue({Report::Progress, {}, value}, Wake::Soon); }
    void appendLog(const QString& line) override { queue({Report::Log, line}); }
    QString timeOfDay() const override { return m_target.timeOfDay(); }

    // The command goes on only once the box was closed, as it does on the
    // host's own thread; a worker being torn down stops waiting.
    void avisoerror() override
    {
        auto closed = std::make_shared<QSemaphore>();
        post([closed](CommandHost& h) {
            h.avisoerror();
            closed->release();
        });
        while (!closed->tryAcquire(1, kBoxWaitSliceMs))
            if (m_closing)
                return;
    }
    void noteOpenFailure(const QString& reason) override
    {
        post([reason](CommandHost& h) { h.noteOpenFailure(reason); });
    }
    // As on the host's own thread, the command goes on once the box is
    // closed: nothing it reports later can reach the host while the box is up.
    void aviso(const QString& title, const QString& text) override
    {
        auto closed = std::make_shared<QSemaphore>();
        post([closed, title, text](CommandHost& h) {
            h.aviso(title, text);
            closed->release();
        });
        while (!closed->tryAcquire(1, kBoxWaitSliceMs))
            if (m_closing)
                return;
    }
    // The command waits for the answer; a worker being torn down answers no.
    bool pregunta(const QString& title, const QString& text) override
    {
        auto answered = std::make_shared<QSemaphore>();
        auto yes = std::make_shared<std::atomic<bool>>(false);
        post([answered, yes, title, text](CommandHost& h) {
            *yes = h.pregunta(title, text);
            answered->release();
        });
        while (!answered->tryAcquire(1, kBoxWaitSliceMs))
            if (m_closing)
                return false;
        return *yes;
    }
    // Asked before every block: a flag the host's thread sets, not a call
    // that would hold each block up for a round trip between threads. It
    // holds for the rest of the job, so a job of several stages stops whole.
    bool stopRequested() override { return m_stop.load(); }
    void requestStop() { m_stop = true; }
    void clearStop() { m_stop = false; }
    // The worker's thread has no window to keep answering.
    void keepAlive() override {}

    template <class Call>
    void post(Call call, Wake when = Wake::Now)
    {
        queue({Report::Call, {}, 0, std::move(call)}, when);
    }

private:
    // One report on its way to the host. The four a command makes for every
    // byte or line are plain values: a call object for each would cost an
    // allocation on the board's thread and its release on the host's, on
    // every exchange.
    struct Report {
        enum Kind { Status, Maximum, Progress, Log, Call };
        Report(Kind k, QString t, int v = 0, std::function<void(CommandHost&)> c = {})
            : kind(k), text(std::move(t)), value(v), call(std::move(c))
        {
        }
        Kind kind;
        QString text;
        int value;
        std::function<void(CommandHost&)> call;
    };

    // A command reports several times for each byte. One queued event per
    // report would wake the host's thread for each, and its wake-ups would
    // compete with the replies; instead the reports queue here, and one event
    // drains whatever has come in by the time the host's thread gets to it.
    // A report that may wait (Wake::Soon) queues that event only when the
    // last one is kReportWakeMs old; it is drained, in its place, by the next
    // event, which a log line, a box, a call on the host's thread or the
    // command's end always queues.
    void queue(Report report, Wake when = Wake::Now)
    {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(std::move(report));
            wake = !m_drainQueued
                   && (when == Wake::Now || !m_lastWake.isValid() || m_lastWake.hasExpired(kReportWakeMs));
            if (wake) {
                m_drainQueued = true;
                m_lastWake.start();
            }
        }
        if (wake)
            QMetaObject::invokeMethod(&m_owner, [this] { drain(); }, Qt::QueuedConnection);
    }

    // On the host's thread: everything queued so far, taken at once, then
    // whatever came in meanwhile. The two lists trade places and keep their
    // room, so a command's reports allocate nothing once under way. No second
    // drain is queued while one runs, so a call that runs an event loop of
    // its own (a box) is never overtaken there by the reports behind it; the
    // command waits for every box, so those come once it is closed.
    void drain()
    {
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (m_pending.empty()) {
                    m_drainQueued = false;
                    return;
                }
                std::swap(m_pending, m_draining);
            }
            for (Report& report : m_draining)
                deliver(report);
            m_draining.clear();
        }
    }

    void deliver(const Report& report)
    {
        switch (report.kind) {
        case Report::Status:
            m_target.setStatus(report.text);
            break;
        case Report::Maximum:
            m_target.setProgressMaximum(report.value);
            break;
        case Report::Progress:
            m_target.setProgressValue(report.value);
            break;
        case Report::Log:
            m_target.appendLog(report.text);
            break;
        case Report::Call:
            report.call(m_target);
            break;
        }
    }

    BoardWorker& m_owner;
    CommandHost& m_target;
    std::atomic<bool>& m_closing;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Report> m_pending;
    std::vector<Report> m_draining;  // the host's thread's alone
    bool m_drainQueued = false;      // a drain is queued or running
    QElapsedTimer m_lastWake;
};

// The objects of one board, all on the worker thread.
class BoardWorker::Runner : public QObject {
public:
    Runner(BoardWorker& owner, CommandHost& target, std::atomic<bool>& closing)
        : m_queued(owner, target, closing)
    {
    }

    CommandOutcome run(const LineFactory& makeLine, const Job& job)
    {
        if (!m_line) {
            m_line = makeLine();
            m_link = std::make_unique<SerialLink>(*m_line);
            m_commands = std::make_unique<ChipCommands>(*m_link, m_queued);
        }
        QueuedHost& queued = m_queued;
        BoardSession session{*m_link, *m_commands, m_queued,
                             [&queued](std::function<void()> call) { queued.post([call](CommandHost&) { call(); }); }};
        const CommandOutcome outcome = job(session);
        m_link->close();
        return outcome;
    }

    QueuedHost& queued() { return m_queued; }

private:
    QueuedHost m_queued;
    std::unique_ptr<Line> m_line;
    std::unique_ptr<SerialLink> m_link;
    std::unique_ptr<ChipCommands> m_commands;
};

BoardWorker::BoardWorker(const QString& device, CommandHost& host, QObject* parent)
    : BoardWorker(device, [device] { return std::make_unique<SerialPortLine>(device); }, host, parent)
{
}

BoardWorker::BoardWorker(const QString& device, LineFactory makeLine, CommandHost& host, QObject* parent)
    : QObject(parent),
      m_device(device),
      m_makeLine(std::move(makeLine)),
      m_host(host),
      m_runner(new Runner(*this, host, m_closing))
{
    static const int registered = qRegisterMetaType<at28::CommandOutcome>();
    Q_UNUSED(registered);
    m_thread.setObjectName(QStringLiteral("board ") + device);
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    m_thread.start();
}

BoardWorker::~BoardWorker()
{
    m_closing = true;
    // Behind a command already started, so that it runs to its end.
    QThread* thread = &m_thread;
    QMetaObject::invokeMethod(m_runner, [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

bool BoardWorker::start(Job job)
{
    if (m_busy)
        return false;
    m_busy = true;
    // A stop asked for after the last command's last block is not this one's.
    m_runner->queued().clearStop();
    Runner* runner = m_runner;
    QMetaObject::invokeMethod(
        runner,
        [this, runner, job = std::move(job)] {
            const CommandOutcome outcome = runner->run(m_makeLine, job);
            // Posted behind every call the command made on the host.
            runner->queued().post([this, outcome](CommandHost&) {
                m_busy = false;
                emit finished(outcome);
            });
        },
        Qt::QueuedConnection);
    return true;
}

void BoardWorker::requestStop()
{
    m_runner->queued().requestStop();
}

}  // namespace at28
