#include "app/commandrunner.h"

#include "app/commandstop.h"
#include "app/inputblocker.h"
#include "app/windowhost.h"
#include "link/boardworker.h"
#include "link/chipcommands.h"

#include <QEventLoop>

namespace at28 {

CommandRunner::CommandRunner(WindowHost& host, InputBlocker& blocker, Dialogs& dialogs,
                             std::unique_ptr<BoardWorker> worker)
    : m_host(host), m_blocker(blocker), m_worker(std::move(worker)), m_stop(std::make_unique<CommandStop>(dialogs))
{
}

CommandRunner::~CommandRunner() = default;

void CommandRunner::useWorker(std::unique_ptr<BoardWorker> worker)
{
    // The old worker closes its port and ends its thread before the new one
    // starts.
    m_worker.reset();
    m_worker = std::move(worker);
    m_board = {};
}

QString CommandRunner::device() const
{
    return m_worker->device();
}

bool CommandRunner::running() const
{
    return m_blocker.active();
}

void CommandRunner::run(const QString& name, const std::function<void(BoardSession&)>& command)
{
    // Input is dropped during a command, but an accessibility action or a box
    // the command shows can still ask for another: the board has one line.
    if (m_blocker.active())
        return;
    m_host.beginCommand();
    m_blocker.begin();
    m_stop->begin(name);
    // The board's thread talks to the board; this one paints and answers the
    // desktop meanwhile, and run returns once the command ended.
    QEventLoop loop;
    QObject::connect(m_worker.get(), &BoardWorker::finished, &loop, [this, &loop](CommandOutcome outcome) {
        m_outcome = outcome;
        loop.quit();
    });
    const bool classicOnly = m_classicOnly;
    const chip::Chip* chip = m_chip;
    const bool wholeSectors = m_wholeSectors;
    const bool started = m_worker->start([this, command, classicOnly, chip, wholeSectors](BoardSession& s) {
        s.commands.setClassicOnly(classicOnly);
        s.commands.setChip(*chip);
        s.commands.setFlashOptions({commands::WrongChip::Ask, wholeSectors});
        command(s);
        const KnownBoard board{s.commands.boardKnown(), s.commands.board(), s.commands.lastBaud()};
        s.onHostThread([this, board] {
            m_board = board;
            if (m_onBoardLearnt)
                m_onBoardLearnt();
        });
        return s.commands.lastOutcome();
    });
    if (started)
        loop.exec();
    m_host.endCommand();
    m_blocker.end();
    m_stop->end();
}

void CommandRunner::requestStop(bool closing)
{
    m_stop->request(closing);
}

void CommandRunner::setOnStopRequest(std::function<void()> f)
{
    m_stop->setOnRequest(std::move(f));
}

void CommandRunner::askToStop()
{
    // A Yes ends the command at the next block boundary on the board's thread.
    if (m_stop->running() && m_stop->pending() && m_stop->ask(m_blocker))
        m_worker->requestStop();
}

bool CommandRunner::stopRequested()
{
    if (!m_stop->pending())
        return m_stop->stopping();
    return m_stop->ask(m_blocker);
}

bool CommandRunner::closeAfter() const
{
    return m_stop->closeAfter();
}

}  // namespace at28
