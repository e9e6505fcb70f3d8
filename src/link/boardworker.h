#pragma once
// One board's port on a thread of its own. The line, the link and the chip
// commands are made and used on that thread only; whatever a command reports
// (status, progress, log lines, the failure box) reaches the host on the
// thread that made the worker, by queued calls, in the order the command made
// them, and `finished` comes after all of them. A command's replies are then
// never held up by whatever the host's thread is doing, and several boards run
// side by side, one worker each.

#include "link/chipcommands.h"
#include "link/line.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace at28 {

// What a job may use on the worker thread. `host` is the queued host: calls
// on it reach the real host in order.
struct BoardSession {
    SerialLink& link;
    ChipCommands& commands;
    CommandHost& host;
    // Runs call on the host's thread, in order with the calls on `host`: for
    // what only that thread may touch (a window's widgets).
    std::function<void(std::function<void()>)> onHostThread;
};

class BoardWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<CommandOutcome(BoardSession&)>;
    using LineFactory = std::function<std::unique_ptr<Line>()>;

    // The board on `device`, opened with SerialPortLine. host must outlive the
    // worker; its timeOfDay() is asked on the worker thread, so it must be
    // safe there (a clock and a fixed format are).
    BoardWorker(const QString& device, CommandHost& host, QObject* parent = nullptr);
    // Any line; makeLine runs on the worker thread before the first job.
    BoardWorker(const QString& device, LineFactory makeLine, CommandHost& host, QObject* parent = nullptr);
    // Waits for a command started before to end (a failure box it raises is
    // no longer waited for); the port is closed on its thread.
    ~BoardWorker() override;

    QString device() const { return m_device; }
    // From start() until `finished` has been delivered.
    bool busy() const { return m_busy; }
    // Runs job on the worker thread. One command at a time per board: while
    // one runs, nothing is started and false comes back.
    bool start(Job job);
    // The running command ends at its next block boundary, as when its host
    // says stop there. Safe from the host's thread at any time; a command
    // started afterwards does not see it.
    void requestStop();

signals:
    void finished(at28::CommandOutcome outcome);

private:
    class Runner;
    class QueuedHost;

    QString m_device;
    LineFactory m_makeLine;
    CommandHost& m_host;
    QThread m_thread;
    Runner* m_runner;  // lives on m_thread, deleted there when it ends
    bool m_busy = false;
    std::atomic<bool> m_closing{false};
};

}  // namespace at28
