#include "editor/editorgrids.h"

#include "editor/celledit.h"
#include "editor/codepage.h"
#include "editor/flexgrid.h"
#include "editor/twips.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include <string_view>

namespace at28 {

namespace {

constexpr int kLastRow = EditorGrids::kRows - 1;
constexpr int kLastCol = EditorGrids::kCols - 1;
constexpr int kRowHeightTwips = 270;
constexpr char kErased = '\xFF';
const QColor kEditGreen(0, 255, 0);  // the boxes' colour value 65280

const char* const kHexDigits = "0123456789ABCDEF";

QString hexNoLeadingZeros(int v)
{
    return QString::number(v, 16).toUpper();
}

QFont courierNew(int points)
{
    QFont f(QStringLiteral("Liberation Mono"), points);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

// The DOS "Terminal" font: a monospaced face holding the code page 437 glyphs.
QFont terminal(int points)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"), points);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

}  // namespace

EditorGrids::EditorGrids(QWidget* parent)
    : QObject(parent),
      m_fgdir(new FlexGrid(parent)),
      m_fghex(new FlexGrid(parent)),
      m_fgascii(new FlexGrid(parent)),
      m_HEXcelda(new CellEdit(parent)),
      m_txtcelda(new CellEdit(parent)),
      m_lblcelda(new QLabel(parent))
{
    placeWidgets(parent);
    connectGrids();
}

EditorGrids::~EditorGrids()
{
    // The boxes' key handlers point back here: no widget may outlive us, and
    // none may call us while its neighbours go.
    for (QObject* w : std::initializer_list<QObject*>{m_fgdir, m_fghex, m_fgascii, m_HEXcelda, m_txtcelda}) {
        if (w)
            w->disconnect(this);
    }
    delete m_txtcelda;
    delete m_HEXcelda;
    delete m_lblcelda;
    delete m_fgascii;
    delete m_fghex;
    delete m_fgdir;
}

FlexGrid* EditorGrids::fgdir() const
{
    return m_fgdir;
}

FlexGrid* EditorGrids::fghex() const
{
    return m_fghex;
}

FlexGrid* EditorGrids::fgascii() const
{
    return m_fgascii;
}

QLabel* EditorGrids::lblcelda() const
{
    return m_lblcelda;
}

QLineEdit* EditorGrids::HEXcelda() const
{
    return m_HEXcelda;
}

QLineEdit* EditorGrids::txtcelda() const
{
    return m_txtcelda;
}

void EditorGrids::placeWidgets(QWidget* parent)
{
    m_fgdir->setObjectName(QStringLiteral("fgdir"));
    m_fghex->setObjectName(QStringLiteral("fghex"));
    m_fgascii->setObjectName(QStringLiteral("fgascii"));
    m_HEXcelda->setObjectName(QStringLiteral("HEXcelda"));
    m_txtcelda->setObjectName(QStringLiteral("txtcelda"));
    m_lblcelda->setObjectName(QStringLiteral("lblcelda"));

    // Each grid lies over the right-hand 375 twips of the one before, so of
    // the three vertical scroll bars only fgascii's shows.
    m_fgdir->setGeometry(twipRect(120, 1800, 900, 3735));
    m_fghex->setGeometry(twipRect(645, 1800, 5205, 3735));
    m_fgascii->setGeometry(twipRect(5475, 1800, 3420, 3735));

    const QColor windowText = parent->palette().color(QPalette::Text);
    m_fgdir->setFont(courierNew(9));
    m_fgdir->setForeColor(windowText);
    m_fghex->setFont(courierNew(9));
    m_fghex->setForeColor(windowText);
    m_fgascii->setFont(terminal(9));
    m_fgascii->setForeColor(Qt::black);
    m_fgascii->setGlyphs(FlexGrid::Glyphs::Cp437);

    m_HEXcelda->setFont([] { QFont f = courierNew(9); f.setBold(true); return f; }());
    m_txtcelda->setFont(terminal(12));
    m_lblcelda->setFont(terminal(9));
    for (QWidget* hidden : {static_cast<QWidget*>(m_HEXcelda), static_cast<QWidget*>(m_txtcelda),
                            static_cast<QWidget*>(m_lblcelda)})
        hidden->hide();

    m_fghex->raise();
    m_fgascii->raise();
    m_HEXcelda->raise();
    m_txtcelda->raise();
    QWidget::setTabOrder(m_fgascii, m_fghex);
    QWidget::setTabOrder(m_fghex, m_fgdir);
}

void EditorGrids::connectGrids()
{
    connect(m_fgdir, &FlexGrid::Scroll, this, [this] { syncScroll(m_fgdir, m_fghex, m_fgascii); });
    connect(m_fghex, &FlexGrid::Scroll, this, [this] {
        followCell(m_HEXcelda, m_fghex);
        syncScroll(m_fghex, m_fgdir, m_fgascii);
    });
    connect(m_fgascii, &FlexGrid::Scroll, this, [this] {
        followCell(m_txtcelda, m_fgascii);
        syncScroll(m_fgascii, m_fgdir, m_fghex);
    });
    connect(m_fgascii, &FlexGrid::MouseUp, this, &EditorGrids::fgascii_MouseUp);
    connect(m_fghex, &FlexGrid::MouseUp, this, &EditorGrids::fghex_MouseUp);

    connect(m_fgascii, &FlexGrid::EnterCell, this, [this] { openBox(m_txtcelda, m_fgascii); });
    connect(m_fghex, &FlexGrid::EnterCell, this, [this] { openBox(m_HEXcelda, m_fghex); });
    m_txtcelda->setKeyHandler([this](QChar code) { return txtcelda_KeyPress(code); });
    m_HEXcelda->setKeyHandler([this](QChar code) { return HEXcelda_KeyPress(code); });
    connect(m_txtcelda, &QLineEdit::textChanged, this, &EditorGrids::txtcelda_Change);
    connect(m_HEXcelda, &QLineEdit::textChanged, this, &EditorGrids::HEXcelda_Change);
}

// --- layout and filling ---------------------------------------------------

void EditorGrids::setUpGrid(FlexGrid* grid, int cols, int colWidthTwips)
{
    // The grids share one row height, so each screen line is one byte row.
    // Set before the rows exist, it costs nothing; after, the header walks
    // all 4096 of them.
    grid->setDefaultRowHeight(twips(kRowHeightTwips));
    grid->setRows(kRows);
    grid->setCols(cols);
    for (int c = 0; c < cols; ++c)
        grid->setColWidth(c, twips(colWidthTwips));
}

void EditorGrids::dibujareditor()
{
    setUpGrid(m_fgdir, 1, 500);
    m_fgdir->setFormatString(QStringLiteral("^"));
    fillAddresses();
    setUpGrid(m_fghex, kCols, 300);
    m_fghex->fill(QByteArrayLiteral("FF"));
    setUpGrid(m_fgascii, kCols, 200);
    m_fgascii->fill(QByteArray(1, kErased));
}

void EditorGrids::fillAddresses()
{
    m_fgdir->beginBulk();
    for (int r = 0; r < kRows; ++r) {
        const int a = r * kCols;
        const char digits[4] = {kHexDigits[(a >> 12) & 0xF], kHexDigits[(a >> 8) & 0xF],
                                kHexDigits[(a >> 4) & 0xF], kHexDigits[a & 0xF]};
        m_fgdir->setTextMatrix(r, 0, QByteArray::fromRawData(digits, 4));
    }
    m_fgdir->endBulk();
}

void EditorGrids::loadgrid(const ReadImage& image)
{
    beginBulk();
    for (int a = 0; a < kChipSize; ++a)
        mostrarByte(a, static_cast<std::uint8_t>(image.vectorleido[std::size_t(a)] & 0xFF));
    endBulk();
}

void EditorGrids::opcionlimpiar()
{
    m_fghex->fill(QByteArrayLiteral("FF"));
    m_fgascii->fill(QByteArray(1, kErased));
}

void EditorGrids::habilitarEdicion()
{
    m_edicionhabilitada = true;
}

void EditorGrids::olvidarEdicion()
{
    m_edicionhabilitada = false;
    m_cuentadigitos = 0;
}

void EditorGrids::setSkinColor(const QColor& color)
{
    for (FlexGrid* grid : {m_fgdir, m_fghex, m_fgascii}) {
        grid->setBackColor(color);
        grid->setGridColor(Qt::black);
    }
}

void EditorGrids::beginBulk()
{
    m_fghex->beginBulk();
    m_fgascii->beginBulk();
}

void EditorGrids::endBulk()
{
    m_fghex->endBulk();
    m_fgascii->endBulk();
}

void EditorGrids::mostrarByte(int address, std::uint8_t value)
{
    if (address < 0 || address >= kRows * kCols)
        return;
    const int row = address / kCols;
    const int col = address % kCols;
    // The grids copy the bytes, so raw views of these spare 16,384
    // allocations when a whole chip is shown.
    const char character = char(value);
    const char pair[2] = {kHexDigits[value >> 4], kHexDigits[value & 0xF]};
    m_fgascii->setTextMatrix(row, col, QByteArray::fromRawData(&character, 1));
    m_fghex->setTextMatrix(row, col, QByteArray::fromRawData(pair, 2));
}

QByteArray EditorGrids::addressCell(int row) const
{
    return m_fgdir->TextMatrix(row, 0);
}

QByteArray EditorGrids::charCell(int row, int col) const
{
    return m_fgascii->TextMatrix(row, col);
}

// --- scrolling together and the clicked byte -------------------------------

void EditorGrids::syncScroll(FlexGrid* source, FlexGrid* first, FlexGrid* second)
{
    // Each write raises the target's own Scroll, which writes back; a write
    // of the value already there raises nothing, so the chain ends.
    first->setTopRow(source->TopRow());
    second->setTopRow(source->TopRow());
}

void EditorGrids::showStatus(FlexGrid* source, const QByteArray& hex, const QByteArray& ascii)
{
    const int address = source->RowSel() * kCols + source->ColSel();
    emit statusPanel(3, QStringLiteral("Dir= ") + hexNoLeadingZeros(address));
    emit statusPanel(4, QStringLiteral("Hex= ") + QString::fromLatin1(hex));
    emit statusPanel(5, QStringLiteral("Ascii= ") + cp437Text(ascii));
}

void EditorGrids::fgascii_MouseUp()
{
    const int r = m_fgascii->RowSel();
    const int c = m_fgascii->ColSel();
    showStatus(m_fgascii, m_fghex->TextMatrix(r, c), m_fgascii->Text());
    m_fgascii->setRow(m_fgascii->MouseRow());
    m_fgascii->setCol(m_fgascii->MouseCol());
}

void EditorGrids::fghex_MouseUp()
{
    const int r = m_fghex->RowSel();
    const int c = m_fghex->ColSel();
    showStatus(m_fghex, m_fghex->Text(), m_fgascii->TextMatrix(r, c));
}

// --- the in-place editors ---------------------------------------------------

QString EditorGrids::boxText(FlexGrid* grid)
{
    const QByteArray bytes = grid->Text();
    return grid == m_fgascii ? cp437Text(bytes) : QString::fromLatin1(bytes);
}

void EditorGrids::openBox(CellEdit* box, FlexGrid* grid)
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

void EditorGrids::followCell(CellEdit* box, FlexGrid* grid)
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

void EditorGrids::advance(FlexGrid* grid)
{
    const int r = grid->RowSel();
    const int c = grid->ColSel();
    if (c == kLastCol) {
        // On the last row the editor goes back to column 0 of the same row.
        if (r != kLastRow)
            grid->setRow(r + 1);
        grid->setCol(0);
    } else {
        grid->setRow(r);
        grid->setCol(c + 1);
    }
}

void EditorGrids::raiseFilamaxima()
{
    if (m_filaeditada > m_filamaxima)
        m_filamaxima = m_filaeditada;
}

QString EditorGrids::txtcelda_KeyPress(QChar code)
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

void EditorGrids::txtcelda_Change()
{
    const QString text = m_txtcelda->text();
    if (text.size() <= 1)
        return;
    m_lblcelda->setText(text.left(1));
    m_txtcelda->setCellText(text.mid(1, 1));
    const std::uint8_t byte = cp437Byte(m_lblcelda->text().at(0));
    m_fgascii->setTextMatrix(m_filaeditada, m_columnaeditada, QByteArray(1, char(byte)));
    m_fghex->setTextMatrix(m_filaeditada, m_columnaeditada, hexNoLeadingZeros(byte).toLatin1());
    raiseFilamaxima();
}

QString EditorGrids::HEXcelda_KeyPress(QChar code)
{
    const char16_t u = code.unicode();
    const bool digit = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
    if (!digit) {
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

void EditorGrids::HEXcelda_Change()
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
