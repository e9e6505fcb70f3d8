#include "editor/celleditors.h"

#include "editor/celledit.h"
#include "editor/codepage.h"
#include "editor/flexgrid.h"
#include "image/memoryimage.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include <string_view>

namespace at28 {

namespace {

const QColor kEditGreen(0, 255, 0);  // the boxes' colour value 65280

QByteArray hexNoLeadingZeros(std::uint8_t v)
{
    return QByteArray::fromStdString(hexText(v));
}

}  // namespace

CellEditors::CellEditors(FlexGrid* fghex, FlexGrid* fgascii, CellEdit* HEXcelda, CellEdit* txtcelda,
                         QLabel* lblcelda, QObject* parent)
    : QObject(parent),
      m_fghex(fghex),
      m_fgascii(fgascii),
      m_HEXcelda(HEXcelda),
      m_txtcelda(txtcelda),
      m_lblcelda(lblcelda)
{
    // A box keeps to its cell while the rows move under it; connected before
    // the grids scroll together, it moves before the partners follow.
    connect(m_fghex, &FlexGrid::Scroll, this, [this] { followCell(m_HEXcelda, m_fghex); });
    connect(m_fgascii, &FlexGrid::Scroll, this, [this] { followCell(m_txtcelda, m_fgascii); });
    connect(m_fgascii, &FlexGrid::EnterCell, this, [this] { openBox(m_txtcelda, m_fgascii); });
    connect(m_fghex, &FlexGrid::EnterCell, this, [this] { openBox(m_HEXcelda, m_fghex); });
    m_txtcelda->setKeyHandler([this](QChar code) { return txtcelda_KeyPress(code); });
    m_HEXcelda->setKeyHandler([this](QChar code) { return HEXcelda_KeyPress(code); });
    connect(m_txtcelda, &QLineEdit::textChanged, this, &CellEditors::txtcelda_Change);
    connect(m_HEXcelda, &QLineEdit::textChanged, this, &CellEditors::HEXcelda_Change);
}

CellEditors::~CellEditors()
{
    // The boxes may outlive the editors by a moment while their container goes.
    for (CellEdit* box : {m_txtcelda.data(), m_HEXcelda.data()}) {
        if (box)
            box->setKeyHandler({});
    }
}

void CellEditors::habilitarEdicion()
{
    m_edicionhabilitada = true;
}

void CellEditors::olvidarEdicion()
{
    m_edicionhabilitada = false;
    m_cuentadigitos = 0;
}

QString CellEditors::boxText(FlexGrid* grid) const
{
    const QByteArray bytes = grid->Text();
    return grid == m_fgascii ? cp437Text(bytes) : QString::fromLatin1(bytes);
}

void CellEditors::openBox(CellEdit* box, FlexGrid* grid)
{
    if (!m_edicionhabilitada)
        return;
    box->setCellText(QString());
    box->setCell(grid->Row(), grid->Col());
    box->setGeometry(QRect(grid->pos() + QPoint(grid->CellLeft(), grid->CellTop()),
                           QSize(grid->CellWidth(), grid->CellHeight())));
    box->setCellText(boxText(grid));
    QPalette p = box->palette();
    p.setColor(QPalette::Base, kEditGreen);
    box->setPalette(p);
    box->show();
    box->setFocus();
}

void CellEditors::followCell(CellEdit* box, FlexGrid* grid)
{
    const int row = box->cellRow();
    const int col = box->cellCol();
    if (row < 0)
        return;
    if (!grid->cellVisible(row, col)) {
        box->park(grid);
        return;
    }
    box->setGeometry(grid->cellRect(row, col).translated(grid->pos()));
    box->unpark();
}

void CellEditors::advance(FlexGrid* grid)
{
    const int r = grid->RowSel();
    const int c = grid->ColSel();
    if (c == grid->Cols() - 1) {
        // On the last row the editor goes back to column 0 of the same row.
        if (r != grid->Rows() - 1)
            grid->setRow(r + 1);
        grid->setCol(0);
    } else {
        grid->setRow(r);
        grid->setCol(c + 1);
    }
}

void CellEditors::refreshBoxes()
{
    const std::pair<CellEdit*, FlexGrid*> boxes[] = {{m_txtcelda, m_fgascii}, {m_HEXcelda, m_fghex}};
    for (const auto& [box, grid] : boxes) {
        if (box->cellRow() < 0 || box->isHidden())
            continue;
        const QByteArray bytes = grid->TextMatrix(box->cellRow(), box->cellCol());
        box->setCellText(grid == m_fgascii ? cp437Text(bytes) : QString::fromLatin1(bytes));
    }
}

void CellEditors::raiseFilamaxima()
{
    m_edited = true;
    if (m_filaeditada > m_filamaxima)
        m_filamaxima = m_filaeditada;
}

QString CellEditors::txtcelda_KeyPress(QChar code)
{
    m_lblcelda->setText(m_txtcelda->text());
    m_filaeditada = m_fgascii->RowSel();
    m_columnaeditada = m_fgascii->ColSel();
    advance(m_fgascii);
    switch (code.unicode()) {
    case 8:
    case 13:
    case 27:
        return {};  // keys a single-line box inserts nothing for
    default:
        // The box shows bytes as the grid does, so it inserts the glyph of
        // the character's Windows-1252 byte.
        return QString(cp437Glyph(toWindows1252(code)));
    }
}

void CellEditors::txtcelda_Change()
{
    const QString text = m_txtcelda->text();
    if (text.size() <= 1)
        return;
    m_lblcelda->setText(text.left(1));
    m_txtcelda->setCellText(text.mid(1, 1));
    const std::uint8_t byte = cp437Byte(m_lblcelda->text().at(0));
    m_fgascii->setTextMatrix(m_filaeditada, m_columnaeditada, QByteArray(1, char(byte)));
    m_fghex->setTextMatrix(m_filaeditada, m_columnaeditada, hexNoLeadingZeros(byte));
    raiseFilamaxima();
}

QString CellEditors::HEXcelda_KeyPress(QChar code)
{
    const char16_t u = code.unicode();
    if (u > 0x7F || !isHexDigit(char(u))) {
        QApplication::beep();
        emit keyRejected();
        return {};
    }
    ++m_cuentadigitos;
    if (m_cuentadigitos == 1) {
        m_HEXcelda->setCellText(QString());
        m_digitospendientes = QByteArray(1, char(u));
    }
    m_filaeditada = m_fghex->RowSel();
    m_columnaeditada = m_fghex->ColSel();
    if (m_cuentadigitos == 2) {
        m_digitospendientes += char(u);
        advance(m_fghex);
        m_cuentadigitos = 0;
    }
    return QString(code);
}

void CellEditors::HEXcelda_Change()
{
    const QString text = m_HEXcelda->text();
    if (text.size() <= 2)
        return;
    const std::string_view digits(m_digitospendientes.constData(), std::size_t(m_digitospendientes.size()));
    m_fghex->setTextMatrix(m_filaeditada, m_columnaeditada, m_digitospendientes);
    m_fgascii->setTextMatrix(m_filaeditada, m_columnaeditada, QByteArray(1, char(hexValue(digits) & 0xFF)));
    raiseFilamaxima();
    m_HEXcelda->setCellText(text.mid(1, 2));
}

}  // namespace at28
