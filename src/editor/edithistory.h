#pragma once
// The bytes typed into the editor since its grids were last written from
// elsewhere (a load, a read, "&Limpiar"): what undo takes back and redo puts
// again, one step at a time, and which cells hold typed bytes the chip has
// not been given yet. Plain C++: the grids apply what it says.
//
// A cell's mark is a count of the steps that made it differ from what was
// last programmed. A step recorded or redone after the last program adds to
// it and its undo takes it back; a step that was already programmed works
// the other way round, since undoing it makes the cell differ from the chip.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace at28 {

// What an editor cell holds: its byte, whether its hex text lacks the
// leading zero (the character editor writes "A" for 0A), and whether it is
// stale (not written by the last load).
struct CellState {
    std::uint8_t byte = 0xFF;
    bool bareHex = false;
    bool stale = false;
};

class EditHistory {
public:
    struct Change {
        int address;
        CellState before;
        CellState after;
    };
    using Step = std::vector<Change>;

    // Cells 0 .. cells - 1 can be edited.
    explicit EditHistory(int cells);

    // A typed byte, or a whole fill, already written to the grids. A step
    // recorded after undos drops the steps that could have been redone.
    // Changes outside the cells are left out.
    void record(Step step);
    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // The step taken back (apply each change's `before`, last change first)
    // or put again (each `after`, in order); null when there is none.
    const Step* undo();
    const Step* redo();

    // The cells as they are now are the chip's: no mark stays, the steps do.
    void programmed();
    // The grids were written from elsewhere: nothing to undo, nothing marked.
    void clear();

    int cells() const { return int(m_pending.size()); }
    bool marked(int address) const;
    bool anyMarked() const { return m_markedCells > 0; }
    // The highest marked address, -1 when none is.
    int highestMarked() const;

private:
    void count(const Step& step, int delta);

    std::vector<Step> m_steps;
    std::size_t m_done = 0;        // steps applied: m_steps[0 .. m_done)
    std::size_t m_programmed = 0;  // steps that were applied at the last program
    std::vector<int> m_pending;    // per cell: see the mark above
    int m_markedCells = 0;
};

}  // namespace at28
