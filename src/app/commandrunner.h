#pragma once
// The window's chip commands, run one at a time on the board's thread: the
// port's worker, what the last command learnt of the board, stopping a command
// and the choices every command is run with (the chip in the socket, classic
// only). The window keeps the buttons' looks and what it shows afterwards.

#include "chip/chips.h"
#include "link/fastlink.h"

#include <QString>

#include <functional>
#include <memory>

namespace at28 {

struct BoardSession;
class BoardWorker;
class CommandStop;
class Dialogs;
class InputBlocker;
class WindowHost;
enum class CommandOutcome;

class CommandRunner {
public:
    // What the last command learnt of the board (whether it is ours, its
    // firmware, the rate it ran at), kept on the window's thread.
    struct KnownBoard {
        bool known = false;
        BoardInfo info;
        int baud = 9600;
    };

    CommandRunner(WindowHost& host, InputBlocker& blocker, Dialogs& dialogs, std::unique_ptr<BoardWorker> worker);
    ~CommandRunner();

    // Every later command talks to the board `worker` owns; what was known of
    // the old board goes.
    void useWorker(std::unique_ptr<BoardWorker> worker);
    BoardWorker& worker() const { return *m_worker; }
    QString device() const;

    void setChip(const chip::Chip& chip) { m_chip = &chip; }
    const chip::Chip& chip() const { return *m_chip; }
    void setClassicOnly(bool classic) { m_classicOnly = classic; }
    bool classicOnly() const { return m_classicOnly; }
    // A program on a flash chip erases the sectors the file touches whole,
    // their other bytes left FF instead of kept.
    void setWholeSectors(bool on) { m_wholeSectors = on; }
    bool wholeSectors() const { return m_wholeSectors; }
    const KnownBoard& board() const { return m_board; }
    // Runs on the window's thread each time a command told what it learnt.
    void setOnBoardLearnt(std::function<void()> f) { m_onBoardLearnt = std::move(f); }

    // Runs `command` on the board's thread with the window's input held off;
    // returns once it ended. `name` is the command the stop question names.
    // Nothing runs while another command does.
    void run(const QString& name, const std::function<void(BoardSession&)>& command);
    bool running() const;
    CommandOutcome lastOutcome() const { return m_outcome; }

    // Esc or the close box during a command (closing true for the box).
    void requestStop(bool closing);
    // Runs when a request is taken, for the window to ask its question.
    void setOnStopRequest(std::function<void()> f);
    // The question, asked on the window's thread while the command goes on.
    void askToStop();
    // Asked by the command between two blocks.
    bool stopRequested();
    // The close box was confirmed during the last command.
    bool closeAfter() const;

private:
    WindowHost& m_host;
    InputBlocker& m_blocker;
    std::unique_ptr<BoardWorker> m_worker;
    std::unique_ptr<CommandStop> m_stop;
    std::function<void()> m_onBoardLearnt;
    KnownBoard m_board;
    const chip::Chip* m_chip = &chip::defaultChip();
    bool m_classicOnly = false;
    bool m_wholeSectors = false;
    CommandOutcome m_outcome{};
};

}  // namespace at28
