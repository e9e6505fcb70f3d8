#pragma once
// The two in-place editors over the hex and character grids: whenever a cell
// of either grid becomes current while editing is on, a green box is laid
// over it; typing writes the byte into both grids at once and moves to the
// next cell. The editing state (edicionhabilitada, cuentadigitos, filamaxima
// ...) lives here. The widgets belong to the editor's container.

#include <QByteArray>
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
    CellEditors(FlexGrid* fghex, FlexGrid* fgascii, CellEdit* HEXcelda, CellEdit* txtcelda, QLabel* lblcelda,
                QObject* parent);
    ~CellEditors() override;

    // edit_Click's part: moving to a cell opens a box from now on.
    void habilitarEdicion();
    // What applying a skin does: editing off, a pending hex digit forgotten.
    // A box already shown stays where it is.
    void olvidarEdicion();

    bool edicionhabilitada() const { return m_edicionhabilitada; }
    int cuentadigitos() const { return m_cuentadigitos; }
    QByteArray digitospendientes() const { return m_digitospendientes; }
    int filaeditada() const { return m_filaeditada; }
    int columnaeditada() const { return m_columnaeditada; }
    int filamaxima() const { return m_filamaxima; }

    // Whether a cell was typed since the last clearEdits(): work that only
    // the grids hold.
    bool hasEdits() const { return m_edited; }
    void clearEdits() { m_edited = false; }
    // After the grids were written from elsewhere (a load, a read, "&Limpiar"):
    // a box that is showing shows its cell as it now is.
    void refreshBoxes();

signals:
    // A key the hex editor refused (it has beeped already).
    void keyRejected();

private:
    QString boxText(FlexGrid* grid) const;
    void openBox(CellEdit* box, FlexGrid* grid);
    void followCell(CellEdit* box, FlexGrid* grid);
    void advance(FlexGrid* grid);
    void raiseFilamaxima();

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

    bool m_edicionhabilitada = false;
    int m_cuentadigitos = 0;
    QByteArray m_digitospendientes;
    int m_filaeditada = 0;
    int m_columnaeditada = 0;
    int m_filamaxima = 0;
    bool m_edited = false;
};

}  // namespace at28
