#pragma once
// The command line's host of one board's commands: its report-log lines go to
// standard output (behind the board's name when several boards run), the
// communication-failure box to standard error, its progress to the console.
// Lives on the main thread; a BoardWorker brings it the calls of its board.

#include "cli/console.h"
#include "link/commandhost.h"

#include <QLocale>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace at28 {
class BoardWorker;
}

namespace at28::cli {

class BoardHost : public CommandHost {
public:
    // stages: the name of each progress stage in order ("Grabando",
    // "Verificando"); each new progress maximum starts the next one, over
    // the bytes the stage's byte count gives.
    // label names the board's progress; named puts the device before its lines.
    BoardHost(Console& console, const QString& device, const QString& label, bool named, QStringList stages,
              QList<int> stageBytes);

    void setStatus(const QString& text) override { m_status = text; }
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;
    void appendLog(const QString& line) override;
    QString timeOfDay() const override;
    void avisoerror() override;
    void aviso(const QString& title, const QString& text) override;
    // The command line asks its questions before the board is spoken to;
    // the answer given then is the one the command gets. A smaller chip in
    // the socket is found only once the board is, and goes to smallerChip
    // (its text, with this board's name before it when several run).
    bool pregunta(const QString& title, const QString& text) override;
    void setAnswer(bool yes) { m_answer = yes; }
    std::function<bool(const QString&)> smallerChip;
    void keepAlive() override {}
    void noteOpenFailure(const QString& reason) override { m_openFailure = reason; }

    // The worker that runs this board's command, for a stop signal to reach
    // it; a signal taken before stops it at once.
    void watchStop(BoardWorker& worker);

    QString device() const { return m_device; }
    // The board's last log line and the one before it, without the time of
    // day: what a verdict says in the window's words.
    QString lastLine() const { return m_lastLines[1]; }
    QString lineBefore() const { return m_lastLines[0]; }
    QString status() const { return m_status; }
    // The bar of the last stage at its end (a read stops one block short).
    void stageDone();

    ~BoardHost() override;
    BoardHost(const BoardHost&) = delete;
    BoardHost& operator=(const BoardHost&) = delete;

private:
    friend class StopSignals;
    void stop();

    Console& m_console;
    QString m_device;
    QString m_prefix;
    QStringList m_stages;
    QList<int> m_stageBytes;
    const QLocale m_locale = QLocale::system();
    QString m_timeFormat;
    QString m_status;
    QString m_lastLines[2];
    int m_board;
    int m_stage = -1;
    int m_maximum = 0;
    bool m_answer = false;
    QString m_openFailure;
    QPointer<BoardWorker> m_worker;
    bool m_stopping = false;
};

// SIGINT, SIGTERM and SIGHUP ask every board for the stop Esc asks for in the
// window: each command ends at its next block boundary, the board left at
// command level, and the process ends with 128 + the signal. A second signal
// while the boards finish their blocks ends the process at once, and so does
// a first one before any board was spoken to. SIGPIPE is ignored: a reader
// that went away costs the lines it would have read, never the command.
// One per process, made on the main thread, whose event loop takes the
// signals (through a pipe the handler writes to).
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal taken, 0 while there is none.
    static int received();

private:
    void take();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace at28::cli
