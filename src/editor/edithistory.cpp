/*
 * Keeps a linear list of steps with a cursor, m_done, between the applied steps and those redo can
 * put again, and a counter per cell for its distance from the last program. Recording, undoing and
 * redoing move the cursor and pass the step through count(), which keeps the counters and the
 * total of marked cells in agreement.
 */
#include "editor/edithistory.h"

#include <algorithm>

namespace at28 {

EditHistory::EditHistory(int cells) : m_pending(std::size_t(std::max(cells, 0)), 0) {}

void EditHistory::record(Step step)
{
    step.erase(std::remove_if(step.begin(), step.end(),
                              [this](const Change& c) { return c.address < 0 || c.address >= cells(); }),
               step.end());
    if (step.empty())
        return;
    m_steps.resize(m_done);
    // The programmed state is out of reach once the steps above are gone;
    // their cells keep their marks until the next program.
    m_programmed = std::min(m_programmed, m_done);
    m_steps.push_back(std::move(step));
    ++m_done;
    count(m_steps.back(), +1);
}

const EditHistory::Step* EditHistory::undo()
{
    if (!canUndo())
        return nullptr;
    --m_done;
    const Step& step = m_steps[m_done];
    // With three steps programmed, undo brings m_done to 2, below m_programmed, so the cells gain
    // a mark; had only two been programmed, they would lose one.
    count(step, m_done >= m_programmed ? -1 : +1);
    return &step;
}

const EditHistory::Step* EditHistory::redo()
{
    if (!canRedo())
        return nullptr;
    const Step& step = m_steps[m_done];
    count(step, m_done >= m_programmed ? +1 : -1);
    ++m_done;
    return &step;
}

void EditHistory::programmed()
{
    std::fill(m_pending.begin(), m_pending.end(), 0);
    m_markedCells = 0;
    m_programmed = m_done;
}

void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    programmed();
}

void EditHistory::count(const Step& step, int delta)
{
    for (const Change& c : step) {
        int& pending = m_pending[std::size_t(c.address)];
        const bool was = pending > 0;
        pending += delta;
        // Only a crossing between zero and positive changes the total, so a cell typed twice
        // counts once.
        m_markedCells += int(pending > 0) - int(was);
    }
}

bool EditHistory::marked(int address) const
{
    return address >= 0 && address < cells() && m_pending[std::size_t(address)] > 0;
}

int EditHistory::highestMarked() const
{
    if (m_markedCells == 0)
        return -1;
    for (int a = cells() - 1; a >= 0; --a)
        if (m_pending[std::size_t(a)] > 0)
            return a;
    return -1;
}

}  // namespace at28
