#pragma once
// The two in-place editors over the hex and character grids: whenever a cell
// of either grid becomes current while editing is on, a green box is laid
// over it; typing writes the byte into both grids at once and moves to the
// next cell. The editing state (edicionhabilitada, cuentadigitos, filamaxima
// ...) lives here, with the history of typed bytes and their marks. Only the
// chip's cells take an edit. The widgets belong to the editor's container.

#include "editor/edithistory.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;

namespace at28 {

class CellEdit;
class FlexGrid;

class CellEditors : public QObject {
    Q_OBJECT
public:
    // `chipCells`: addresses 0 .. chipCells - 1 are the chip's and editable.
    CellEditors(FlexGrid* fghex, FlexGrid* fgascii, CellEdit* HEXcelda, CellEdit* txtcelda, QLabel* lblcelda,
                int chipCells, QObject* parent);
    ~CellEditors() override;

    // edit_Click's part: moving to a cell opens a box from now on.
    void habilitarEdicion();
    // What applying a skin does: editing off, a pending hex digit forgotten.
    // A box already shown stays where it is.
    void olvidarEdicion();
    // EDITAR pressed again: editing off, and the boxes go with it.
    void terminarEdicion();

    bool edicionhabilitada() const { return m_edicionhabilitada; }
    int cuentadigitos() const { return m_cuentadigitos; }
    QByteArray digitospendientes() const { return m_digitospendientes; }
    int filaeditada() const { return m_filaeditada; }
    int columnaeditada() const { return m_columnaeditada; }
    // The highest row holding a mark, 0 when none does.
    int filamaxima() const;
    int chipCells() const { return m_history.cells(); }
    // Another chip: its cells take edits from now on. What was typed stays in
    // the grids, but undo and the marks start again, as after a load.
    void setChipCells(int cells);

    // Typed bytes the chip has not been given: what the marks show.
    bool hasEdits() const { return m_history.anyMarked(); }
    bool isTyped(int address) const { return m_history.marked(address); }
    // The grids were written from elsewhere (a load, a read, "&Limpiar"):
    // nothing to undo and nothing marked.
    void clearEdits();
    // Programmed from the editor: the marks go, the history stays.
    void programmed();

    // A pending hex digit first, then the last step; the edited pane's cell
    // goes to the byte taken back or put again.
    bool canUndo() const { return m_cuentadigitos == 1 || m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    void undo();
    void redo();
    // `value` into addresses first .. last of the chip, as one step.
    void fill(int first, int last, std::uint8_t value);

    // The grid being edited (the last one a box opened on), the hex grid
    // before any, and the address of its current cell.
    FlexGrid* editedGrid() const;
    int currentAddress() const;
    // Puts the current cell of `grid` on `address` (its box there, while
    // editing) and the focus on it.
    void goTo(FlexGrid* grid, int address);

    void setTypedColor(const QColor& color);
    // After the grids were written from elsewhere (a load, a read, "&Limpiar"):
    // a box that is showing shows its cell as it now is.
    void refreshBoxes();

signals:
    // A key the hex editor refused (it has beeped already).
    void keyRejected();
    // A click or a key reached a cell past the chip's end while editing.
    void outsideChip(int address);
    // What can be undone or redone changed.
    void historyChanged();

private:
    QString boxText(FlexGrid* grid) const;
    void openBox(CellEdit* box, FlexGrid* grid);
    void followCell(CellEdit* box, FlexGrid* grid);
    void advance(FlexGrid* grid);
    bool move(FlexGrid* grid, int key, Qt::KeyboardModifiers modifiers);
    void leave(FlexGrid* grid, bool forward);
    bool insideChip(int row) const;
    bool refuseOutside(FlexGrid* grid);

    CellState stateAt(int address) const;
    void write(int address, const CellState& state);
    void writeTyped(int address, const CellState& state);
    void showMarks(const EditHistory::Step& step);
    void apply(const EditHistory::Step& step, bool forward);

    // Key-press handlers return what the box then inserts at its caret.
    QString txtcelda_KeyPress(QChar code);
    void txtcelda_Change();
    QString HEXcelda_KeyPress(QChar code);
    void HEXcelda_Change();

    QPointer<FlexGrid> m_fghex;
    QPointer<FlexGrid> m_fgascii;
    QPointer<CellEdit> m_HEXcelda;
    QPointer<CellEdit> m_txtcelda;
    QPointer<QLabel> m_lblcelda;
    QPointer<FlexGrid> m_edited;

    bool m_edicionhabilitada = false;
    int m_cuentadigitos = 0;
    QByteArray m_digitospendientes;
    int m_filaeditada = 0;
    int m_columnaeditada = 0;
    EditHistory m_history;
};

}  // namespace at28
