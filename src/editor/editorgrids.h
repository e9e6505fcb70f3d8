#pragma once
// The hex editor of the main window: the address grid fgdir, the hex grid
// fghex and the character grid fgascii side by side, laid out, filled,
// scrolling together and reporting the clicked byte, with the in-place
// editors (CellEditors) over the hex and character grids. The window's
// EditorPane holds one EditorGrids for the whole run.
//
// Cell texts are byte strings: an address cell four upper-case hex digits
// ("0000" .. "FFF0"; five, "00000" .. "7FFF0", for a chip past 64 KB), a hex cell two ("0A", "FF"; one written by the
// character editor has no leading zero), a character cell exactly one byte.

#include "image/memoryimage.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QWidget;

namespace at28 {

class CellEdit;
class CellEditors;
class FlexGrid;

class EditorGrids : public QObject {
    Q_OBJECT
public:
    static constexpr int kRows = 4096;  // the 64 KB an AT28 chip's editor shows
    static constexpr int kCols = 16;
    // The rows for a chip: the 4096 of 64 KB, or a larger chip's bytes / 16.
    static int rowsFor(int chipBytes);

    // Creates the three grids, the two edit boxes (hidden) and lblcelda as
    // children of `parent`, their container, at their places in it; they go
    // with the container.
    explicit EditorGrids(QWidget* parent);

    FlexGrid* fgdir() const;
    FlexGrid* fghex() const;
    FlexGrid* fgascii() const;
    QLineEdit* HEXcelda() const;
    QLineEdit* txtcelda() const;
    QLabel* lblcelda() const;

    // Lays out and fills the grids: rows() rows, addresses 0000 to FFF0 (or
    // 00000 on), "FF" and the byte 255 in every hex and character cell.
    void dibujareditor();
    // The chip read in the chip's rows (0 to 511 for the AT28C64B); the rows
    // after them and the addresses keep their texts.
    void loadgrid(const ReadImage& image);
    // "FF" and the byte 255 everywhere; addresses, editing state and
    // filamaxima untouched.
    void opcionlimpiar();
    // The editor's part of edit_Click: moving to a cell opens a box from now on.
    void habilitarEdicion();
    // EDITAR pressed again: editing off, the boxes hidden, a pending digit gone.
    void terminarEdicion();
    // What applying a skin does to the editor: editing off, a pending hex
    // digit forgotten. A box already shown stays where it is.
    void olvidarEdicion();
    // BackColor of the three grids; grid lines black.
    void setSkinColor(const QColor& color);

    // mostrarvector's writes: call mostrarByte for each byte between
    // beginBulk() and endBulk(), so the grids signal one change in all.
    // An address outside the grids' rows is left out. The cells such a load does
    // not write keep their texts but are drawn faint (stale) until a load,
    // a read, "&Limpiar" or an edit writes them.
    void beginBulk();
    void endBulk();
    void mostrarByte(int address, std::uint8_t value);
    bool isStale(int address) const;

    // Bytes a verify found different, by address: their hex and character
    // cells are drawn on a colour of their own until clearMarks().
    void markDifferences(const std::vector<int>& addresses);
    void clearMarks();
    bool isMarked(int address) const;  // in both grids

    // The chip's cells: 0 .. chipSize() - 1 take edits; the rows past them
    // are drawn faint on a shaded background.
    int chipSize() const { return m_chipSize; }
    // The chip chosen: its end bounds the edits, the dimmed rows, Ctrl+End
    // and the search's wrap. Typed bytes lose their marks and their undo.
    // A chip that needs other rows or address digits than the grids have
    // lays them out anew, as dibujareditor does: every cell "FF".
    void setChipBytes(int bytes);
    int rows() const { return m_rows; }

    // Typed bytes that only the grids hold, drawn on a colour of their own
    // until they are programmed or undone (see CellEditors).
    bool hasEdits() const;
    bool isTyped(int address) const;  // marked as typed in both grids
    // A load, a read or "&Limpiar" wrote the grids: no history, no marks.
    void clearEdits();
    // Programmed from the editor: the marks go, undo still reaches back.
    void programmed();
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    // `value` into the chip's addresses first .. last, one step of the history.
    void fill(int first, int last, std::uint8_t value);

    // Go to, and find in the chip's bytes (the character grid's cells).
    int currentAddress() const;
    // The current cell of the hex grid (or of the character grid) on
    // `address`, scrolled into view, with the focus (and the box, while
    // editing) there.
    void goTo(int address, bool characters = false);
    bool editingCharacters() const;
    // The first address from `from` on where `bytes` lie wholly inside the
    // chip, going on from address 0 when the chip's end comes first
    // (`wrapped` says so); -1 when they are nowhere.
    int find(const QByteArray& bytes, int from, bool* wrapped) const;

    // What programming from the editor reads.
    int filamaxima() const;
    QByteArray addressCell(int row) const;          // fgdir (row, 0)
    QByteArray charCell(int row, int col) const;    // fgascii (row, col): one byte

    // The editing state, as the in-place editors keep it.
    bool edicionhabilitada() const;
    int cuentadigitos() const;
    QByteArray digitospendientes() const;
    int filaeditada() const;
    int columnaeditada() const;

signals:
    // Status bar panels 3 to 5 after a click on a byte: "Dir= 1FF", "Hex= 41",
    // "Ascii= " and the byte's glyph.
    void statusPanel(int panel, const QString& text);
    // A key the hex editor refused (it has beeped already).
    void keyRejected();
    // A click or a key reached a cell past the chip while editing.
    void outsideChip(int address);
    void historyChanged();

private:
    void placeWidgets(QWidget* parent);
    void connectGrids();
    void setUpGrid(FlexGrid* grid, int cols, int colWidthTwips);
    int cells() const { return m_rows * kCols; }
    void fillAddresses();
    void dimPastChip();
    void showByte(int address, std::uint8_t value);  // both texts, nothing else

    void syncScroll(FlexGrid* source, FlexGrid* first, FlexGrid* second);
    void fgascii_MouseUp();
    void fghex_MouseUp();
    void showStatus(FlexGrid* source, const QByteArray& hex, const QByteArray& ascii);

    QPointer<FlexGrid> m_fgdir;
    QPointer<FlexGrid> m_fghex;
    QPointer<FlexGrid> m_fgascii;
    QPointer<CellEdit> m_HEXcelda;
    QPointer<CellEdit> m_txtcelda;
    QPointer<QLabel> m_lblcelda;
    int m_chipSize = int(chip::defaultChip().bytes);
    int m_rows = rowsFor(m_chipSize);
    CellEditors* m_editors;
    std::vector<bool> m_loaded;  // cells the load in progress wrote; empty outside one
};

}  // namespace at28
