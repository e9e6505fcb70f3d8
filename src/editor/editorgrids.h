#pragma once
// The hex editor of the main window: the address grid fgdir, the hex grid
// fghex and the character grid fgascii side by side, scrolling together, and
// the green in-place edit boxes HEXcelda and txtcelda that overtype a byte in
// both grids at once. The window owns one EditorGrids for the whole run; the
// editing state (edicionhabilitada, cuentadigitos, filamaxima ...) lives here.
//
// Cell texts are byte strings: an address cell four upper-case hex digits
// ("0000" .. "FFF0"), a hex cell two ("0A", "FF"; one written by the
// character editor has no leading zero), a character cell exactly one byte.

#include "image/memoryimage.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QWidget;

namespace at28 {

class CellEdit;
class FlexGrid;

class EditorGrids : public QObject {
    Q_OBJECT
public:
    static constexpr int kRows = 4096;
    static constexpr int kCols = 16;

    // Creates the three grids, the two edit boxes (hidden) and lblcelda as
    // children of `parent` (the main window's central widget), at their
    // places in the window. They go with this object, or with `parent`
    // should it go first.
    explicit EditorGrids(QWidget* parent);
    ~EditorGrids() override;

    FlexGrid* fgdir() const;
    FlexGrid* fghex() const;
    FlexGrid* fgascii() const;
    QLineEdit* HEXcelda() const;
    QLineEdit* txtcelda() const;
    QLabel* lblcelda() const;

    // Lays out and fills the grids: 4096 rows, addresses 0000 to FFF0, "FF"
    // and the byte 255 in every hex and character cell.
    void dibujareditor();
    // The chip read in rows 0 to 511; rows 512 on and the addresses keep
    // their texts.
    void loadgrid(const ReadImage& image);
    // "FF" and the byte 255 everywhere; addresses, editing state and
    // filamaxima untouched.
    void opcionlimpiar();
    // The editor's part of edit_Click: moving to a cell opens a box from now on.
    void habilitarEdicion();
    // What applying a skin does to the editor: editing off, a pending hex
    // digit forgotten. A box already shown stays where it is.
    void olvidarEdicion();
    // BackColor of the three grids; grid lines black.
    void setSkinColor(const QColor& color);

    // mostrarvector's writes: call mostrarByte for each byte between
    // beginBulk() and endBulk(), so the grids signal one change in all.
    // An address outside 0..FFFF is left out.
    void beginBulk();
    void endBulk();
    void mostrarByte(int address, std::uint8_t value);

    // What programming from the editor reads.
    int filamaxima() const { return m_filamaxima; }
    QByteArray addressCell(int row) const;          // fgdir (row, 0)
    QByteArray charCell(int row, int col) const;    // fgascii (row, col): one byte

    bool edicionhabilitada() const { return m_edicionhabilitada; }
    int cuentadigitos() const { return m_cuentadigitos; }
    QByteArray digitospendientes() const { return m_digitospendientes; }
    int filaeditada() const { return m_filaeditada; }
    int columnaeditada() const { return m_columnaeditada; }

signals:
    // Status bar panels 3 to 5 after a click on a byte: "Dir= 1FF", "Hex= 41",
    // "Ascii= " and the byte's glyph.
    void statusPanel(int panel, const QString& text);
    // A key the hex editor refused (it has beeped already).
    void keyRejected();

private:
    void placeWidgets(QWidget* parent);
    void connectGrids();
    void setUpGrid(FlexGrid* grid, int cols, int colWidthTwips);
    void fillAddresses();

    void syncScroll(FlexGrid* source, FlexGrid* first, FlexGrid* second);
    void fgascii_MouseUp();
    void fghex_MouseUp();
    void showStatus(FlexGrid* source, const QByteArray& hex, const QByteArray& ascii);

    QString boxText(FlexGrid* grid);
    void openBox(CellEdit* box, FlexGrid* grid);
    void followCell(CellEdit* box, FlexGrid* grid);
    void advance(FlexGrid* grid);
    void raiseFilamaxima();

    // Key-press handlers return what the box then inserts at its caret.
    QString txtcelda_KeyPress(QChar code);
    void txtcelda_Change();
    QString HEXcelda_KeyPress(QChar code);
    void HEXcelda_Change();

    QPointer<FlexGrid> m_fgdir;
    QPointer<FlexGrid> m_fghex;
    QPointer<FlexGrid> m_fgascii;
    QPointer<CellEdit> m_HEXcelda;
    QPointer<CellEdit> m_txtcelda;
    QPointer<QLabel> m_lblcelda;

    bool m_edicionhabilitada = false;
    int m_cuentadigitos = 0;
    QByteArray m_digitospendientes;
    int m_filaeditada = 0;
    int m_columnaeditada = 0;
    int m_filamaxima = 0;
};

}  // namespace at28
