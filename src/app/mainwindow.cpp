/*
 * Builds the main window and turns its buttons and menu entries into editor actions or chip
 * commands. A chip command takes a snapshot of the data it needs on the window's thread, does its
 * work in a job given to m_runner, and hands results back with onHostThread, so that the board's
 * thread does not touch the widgets. The editor must exist before the menus are built, and the
 * buttons before the focus order is set. mostrar runs Form_Load once, before the window first
 * shows. Log and status text goes through m_host, which is given this window as its HostView.
 */
#include "app/mainwindow.h"

#include "link/boardworker.h"
#include "link/chipcommands.h"
#include "app/commandrunner.h"
#include "app/desktopshell.h"
#include "editor/editorgrids.h"
#include "editor/editorpane.h"
#include "editor/flexgrid.h"
#include "app/frmabout.h"
#include "app/helpwindow.h"
#include "image/binaryfile.h"
#include "image/checksum.h"
#include "image/imagedisplay.h"
#include "image/programfile.h"
#include "app/picturebutton.h"
#include "link/serialportline.h"
#include "app/skinengine.h"
#include "app/windowsettings.h"
#include "editor/codepage.h"
#include "editor/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTime>

namespace at28 {

namespace {

const QString kBanner = QStringLiteral("Programador de memorias EEPROM AT28c64b por Tobrenik");

// The client area as designed; the status bar is docked inside it.
constexpr int kClientWidth = 9045;
// In twips, fifteen to the pixel: 9045 by 6225 makes a client area of 603 by 415 pixels, of which
// the status bar's 255 twips take 17.
constexpr int kClientHeight = 6225;
constexpr int kStatusHeight = 255;
// In twips too. The five add up to 8700, which is 580 pixels of the 603 the client area is wide.
constexpr int kPanelWidths[5] = {4500, 2000, 800, 700, 700};
constexpr int kStatusStretch = 84;  // percent of the face's own width

// Four hexadecimal digits with leading zeros, as addresses are written in the log: 16 gives
// "0010".
QString hex4(int value)
{
    return QString::fromStdString(hexPadded(value, 4));
}

// One toolbar button. The name does double duty: it becomes the button's object name and picks its
// picture, so "leer" needs :/art/leer.svg. left is in twips; top and size are the same for the
// whole row and are set in buildButtons.
struct ButtonPlace {
    const char* name;
    int left;
    const char* toolTip;
};

// The order matters: buildButtons hands the entries to m_abrir, m_guardar and the rest by index,
// and setFocusOrder tabs through them in this order. Each left edge is 840 twips after the last,
// so buttons 750 wide stand 90 twips, or 6 pixels, apart.
const ButtonPlace kButtons[] = {
    {"abrir", 1080, "Carger el Archivo HEX o OBJ para Programar"},
    {"guardar", 1920, "Guardar el Archivo leido"},
    {"leer", 2760, "Leer del Circuito Integrado"},
    {"borrar", 3600, "Borrar el contenido del Dispositivo"},
    {"grabar", 4440, "Programar el dispositivo"},
    {"verificar", 5280, "Verificar el dispositivo"},
    {"edit", 6120, "Editar  el programa"},
    {"editado", 6960, "Editar  el programa"},
};

// The grids' rows 0 to filamaxima as programming from the editor reads them,
// taken on the window's thread before the command starts on the board's.
class GridRows : public EditorRows {
public:
    explicit GridRows(const EditorGrids& editor) : m_filamaxima(editor.filamaxima())
    {
        // filamaxima is the last row's index, not a count, hence the <=. With filamaxima 3, four
        // rows are copied: 4 addresses and 64 characters, sixteen to a row.
        for (int row = 0; row <= m_filamaxima; ++row) {
            m_address.push_back(editor.addressCell(row));
            for (int col = 0; col < kBlockSize; ++col)
                m_chars.push_back(editor.charCell(row, col));
        }
    }
    int filamaxima() const override { return m_filamaxima; }
    QByteArray addressCell(int row) const override { return m_address.at(std::size_t(row)); }
    QByteArray charCell(int row, int col) const override
    {
        // The characters lie row after row in one vector, so row 2, column 5 is element 2 * 16 + 5
        // = 37. at() throws for an index past the end instead of reading beyond it.
        return m_chars.at(std::size_t(row) * kBlockSize + std::size_t(col));
    }

private:
    int m_filamaxima;
    std::vector<QByteArray> m_address;
    std::vector<QByteArray> m_chars;
};

// Status panel 1: a path longer than the panel loses its middle, so that the
// folder it starts with and the file's name both stay in sight; the text
// itself (what the program and a screen reader see) stays whole.
class ElidedPanel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // QFrame's painting is called, not QLabel's, because QLabel would draw the whole text
        // under the shortened one. Only the sunken frame comes from the base class; the text is
        // drawn below.
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        // elidedText returns a text that fits unchanged, so only a longer one gets the dots in its
        // middle. The width is measured at each paint, which lets the text open up again when
        // layoutClient widens the panel.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

}  // namespace

const QString MainWindow::kWindowTitle =
    QStringLiteral("Programador de Memorias EEPROM AT28c64b       por       Tobrenik");

// The runner and its BoardWorker are given *m_host, so the class must declare m_host before
// m_runner: members are initialised in the order of their declaration, not in the order of this
// list. m_settings starts as a default WindowSettings until useSettings replaces it.
MainWindow::MainWindow(const QString& port, Dialogs& dialogs, DesktopShell& shell, QWidget* parent)
    : QMainWindow(parent),
      m_dialogs(dialogs),
      m_shell(shell),
      m_image(std::make_unique<MemoryImage>()),
      m_read(std::make_unique<ReadImage>()),
      m_host(std::make_unique<WindowHost>(static_cast<HostView&>(*this))),
      m_runner(std::make_unique<CommandRunner>(*m_host, m_blocker, dialogs,
                                               std::make_unique<BoardWorker>(port, *m_host))),
      m_skin(std::make_unique<SkinEngine>()),
      m_settings(std::make_unique<WindowSettings>()),
      m_salir([] { QCoreApplication::exit(0); })
{
    setObjectName("Form1");
    build();
    buildTools();
}

MainWindow::MainWindow(std::unique_ptr<Line> line, Dialogs& dialogs, DesktopShell& shell, QWidget* parent)
    : MainWindow(line->deviceName(), dialogs, shell, parent)
{
    // The factory runs once, on the board's thread, before the first job.
    const QString device = line->deviceName();
    // A std::function must be copyable and a lambda that owns a unique_ptr is not, so the line
    // sits behind a shared_ptr. The factory moves the line out, which leaves *held empty; a second
    // call would return a null line. The device name is copied first because line is null after
    // this move.
    auto held = std::make_shared<std::unique_ptr<Line>>(std::move(line));
    m_runner->useWorker(std::make_unique<BoardWorker>(device, [held] { return std::move(*held); }, *m_host));
    // From here on the line belongs to the worker, so startupProbe must run its probe there and
    // not open the port by name.
    m_probeOnWorker = true;
}

MainWindow::~MainWindow()
{
    // The About window was given *m_skin and a callback that holds this. Both end with the main
    // window, so it is closed while they still exist.
    if (m_about)
        m_about->close();
}

// ---------------------------------------------------------------- layout

void MainWindow::build()
{
    setWindowTitle(kWindowTitle);
    setWindowIcon(QIcon(artFile(QStringLiteral(":/art/at28prog.svg"))));
    auto* central = new QWidget(this);
    central->setObjectName("client");
    setCentralWidget(central);
    central->setMinimumSize(twips(kClientWidth), twips(kClientHeight - kStatusHeight));

    buildButtons(central);

    m_informe = new QPlainTextEdit(central);
    m_informe->setObjectName("txtinforme");
    m_informe->setGeometry(twipRect(120, 960, 8775, 735));
    m_informe->setFont(QFont("Liberation Mono", 8));
    m_informe->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_informe->setAccessibleName(QStringLiteral("Informe"));
    // A tab typed into the log would be a keyboard trap; Tab goes on to the buttons.
    m_informe->setTabChangesFocus(true);
    // About three lines show in the box's 49 pixels, as designed.
    m_informe->document()->setDocumentMargin(1);
    // A file dropped on the log loads, as anywhere on the window, instead of
    // its path being typed into the log.
    m_informe->setAcceptDrops(false);
    setAcceptDrops(true);

    // The log's line break is taken from this hidden box, as it always was.
    m_enter = new QPlainTextEdit(central);
    m_enter->setObjectName("enter");
    m_enter->document()->setPlainText(QStringLiteral("a\r\n"));
    m_enter->hide();

    m_editor = &(new EditorPane(central))->grids();
    // Panels are numbered from 1 and m_panels from 0, so panel 3 is m_panels[2]. The labels are
    // made later, in buildStatusBar; no statusPanel signal may come before that, or the pointer
    // used here would not be set.
    connect(m_editor, &EditorGrids::statusPanel, this,
            [this](int panel, const QString& text) { m_panels[panel - 1]->setText(text); });

    m_progress = new QProgressBar(central);
    m_progress->setObjectName("ProgressBar1");
    m_progress->setGeometry(twipRect(120, 5640, 8655, 255));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setToolTip(QStringLiteral("Barra que muestra el progreso del proceso que se haya elegido"));

    buildStatusBar();
    buildMenus();
    setFocusOrder();

    // The design places are recorded before the window is resized and before the event filter is
    // installed. Taken later, they could already hold stretched geometry, and layoutClient would
    // add the extra size on top of it.
    m_designClient = central->minimumSize();
    for (QWidget* w : std::initializer_list<QWidget*>{m_informe, m_progress, m_editor->fgdir(), m_editor->fghex(),
                                                     m_editor->fgascii(), m_editor->fgdir()->parentWidget()})
        m_designPlaces << qMakePair(QPointer<QWidget>(w), w->geometry());
    // The client height already includes the status bar, but the menu bar lies outside it and has
    // to be added. Its size hint counts the entries, so this comes after buildMenus.
    resize(twips(kClientWidth), twips(kClientHeight) + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The filter sits on the application because it must see key events bound for other widgets,
    // such as the log, as well as the central widget's resize. Qt calls the filter installed last
    // first, so the one InputBlocker::begin installs later runs ahead of this one.
    qApp->installEventFilter(this);
}

// The design size is the smallest, and there every control keeps its design
// place. Beyond it the log takes a share of the extra height (a long verify
// report is read in it) and the grids the rest (more rows in sight); the log,
// the progress bar and status panel 1 take the extra width; the progress bar
// stays above the status bar. The grids keep their width and move down with
// the pane that holds them and their edit boxes, so an open box stays on its
// cell.
void MainWindow::layoutClient()
{
    constexpr int kLogSharePercent = 40;
    // expandedTo turns a negative difference into 0, so a client area smaller than the design
    // leaves the widgets at their design size instead of shrinking them.
    const QSize extra = (centralWidget()->size() - m_designClient).expandedTo(QSize(0, 0));
    // Whole-number division rounds down, and the grids get extra.height() - logExtra, so no pixel
    // is lost: of 101 extra pixels the log takes 40 and the grids 61.
    const int logExtra = extra.height() * kLogSharePercent / 100;
    QWidget* pane = m_editor->fgdir()->parentWidget();
    // Each new place is worked out from the design geometry, never from the current one, so
    // repeated resizing does not add up rounding errors. The QPointer is null if a widget has been
    // destroyed, and such an entry is skipped.
    for (const auto& [widget, design] : m_designPlaces) {
        if (!widget)
            continue;
        // The pane moves down by what the log grew and takes the remaining height. The three grids
        // are children of the pane and move with it, so for them only the height changes; moving
        // their top too would count the shift twice. The progress bar keeps its height and goes
        // down by the full extra height.
        QRect r = design;
        if (widget == m_informe)
            r.setSize(r.size() + QSize(extra.width(), logExtra));
        else if (widget == m_progress)
            r = QRect(r.left(), r.top() + extra.height(), r.width() + extra.width(), r.height());
        else if (widget == pane)
            r = QRect(r.left(), r.top() + logExtra, r.width(), r.height() + extra.height() - logExtra);
        else
            r.setHeight(r.height() + extra.height() - logExtra);
        widget->setGeometry(r);
    }
    // Only the first panel takes up the extra width: 100 pixels more of client width make it 400
    // pixels instead of 300, and the other four keep their size.
    m_panels[0]->setFixedWidth(twips(kPanelWidths[0]) + extra.width());
}

void MainWindow::buildButtons(QWidget* central)
{
    for (const ButtonPlace& place : kButtons) {
        const QString name = QString::fromLatin1(place.name);
        auto* b = new PictureButton(name, QStringLiteral(":/art/%1.svg").arg(name), QString::fromUtf8(place.toolTip),
                                    central);
        // The buttons are 750 twips square, or 50 pixels, and all start 120 twips from the top.
        b->setGeometry(twipRect(place.left, 120, 750, 750));
        m_buttons << b;
    }
    // These indexes follow the order of kButtons. An entry inserted there without a change here
    // would connect buttons to the wrong handlers.
    m_abrir = m_buttons[0];
    m_guardar = m_buttons[1];
    m_leer = m_buttons[2];
    m_borrar = m_buttons[3];
    m_grabar = m_buttons[4];
    m_verificar = m_buttons[5];
    m_edit = m_buttons[6];
    m_editado = m_buttons[7];
    connect(m_abrir, &QAbstractButton::clicked, this, &MainWindow::abrir_Click);
    connect(m_guardar, &QAbstractButton::clicked, this, &MainWindow::guardar_Click);
    connect(m_leer, &QAbstractButton::clicked, this, &MainWindow::leer_Click);
    connect(m_borrar, &QAbstractButton::clicked, this, &MainWindow::borrar_Click);
    connect(m_grabar, &QAbstractButton::clicked, this, &MainWindow::grabar_Click);
    connect(m_verificar, &QAbstractButton::clicked, this, &MainWindow::verificar_Click);
    connect(m_edit, &QAbstractButton::clicked, this, &MainWindow::edit_Click);
    connect(m_editado, &QAbstractButton::clicked, this, &MainWindow::editado_Click);
}

// A monospaced face with the code page 437 glyphs, as the Terminal font
// has, narrowed so that "Dir= FFFF" fits the 800-twip panel and the longest
// message panel 1.
QFont MainWindow::statusFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"), 7);
    font.setStretch(kStatusStretch);
    return font;
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    // The five design widths leave the bar 23 pixels: the bar's own spacing
    // between its items and a size grip would take more and push each panel
    // into the next. So the panels stand side by side in one row of their
    // own, and the window is resized by its frame.
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(twips(kStatusHeight) + 2);
    auto* panels = new QWidget(bar);
    panels->setObjectName("panels");
    auto* row = new QHBoxLayout(panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    bar->addWidget(panels, 1);
    for (int i = 0; i < 5; ++i) {
        // Only the first panel is of the class that shortens its text; the others are plain
        // labels.
        auto* panel = i == 0 ? new ElidedPanel(panels) : new QLabel(panels);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panel->setAccessibleDescription(QStringLiteral("Panel %1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(twips(kPanelWidths[i]));
        panel->setFont(statusFont());
        // Without this QLabel guesses the format, and a text with something like a tag in it would
        // be rendered as rich text instead of shown as written.
        panel->setTextFormat(Qt::PlainText);
        row->addWidget(panel);
        m_panels[i] = panel;
    }
    row->addStretch(1);
}

// Adds one menu entry and returns it for further settings. A null handler leaves the entry
// unconnected, and an empty shortcut leaves it without a key. Shortcuts are also collected in
// m_menuKeys, the list eventFilter uses to put them ahead of a text box's own keys; a shortcut set
// on an action by other means does not get that precedence.
QAction* MainWindow::addEntry(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                              void (MainWindow::*handler)())
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        m_menuKeys << shortcut;
    }
    if (handler)
        connect(a, &QAction::triggered, this, handler);
    return a;
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    auto submenu = [bar](const char* name, const QString& caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto separator = [](QMenu* m, const char* name) { m->addSeparator()->setObjectName(QString::fromLatin1(name)); };

    QMenu* archivo = submenu("menuarchivo", "&Archivo");
    // Kept as a member along with m_recentEnd, the separator that marks the end of the recent
    // files, since those entries are not made here.
    m_archivo = archivo;
    addEntry(archivo, "opcionabrir", "&Abrir", QKeySequence("Ctrl+A"), &MainWindow::abrir_Click);
    addEntry(archivo, "opcionguardar", "&Guardar", QKeySequence("Ctrl+G"), &MainWindow::guardar_Click);
    separator(archivo, "lineaseparadora1");
    // The recent files come here, between the two lines.
    m_recentEnd = archivo->addSeparator();
    m_recentEnd->setObjectName("lineaseparadorarecientes");
    m_recentEnd->setVisible(false);
    QAction* salir = addEntry(archivo, "Opcionsalir", "&Salir", QKeySequence("Ctrl+X"), &MainWindow::Opcionsalir_Click);
    // The default context covers only the window the action belongs to. With this one Ctrl+X also
    // works while another window of the program, such as About, is the active one.
    salir->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* editor = submenu("menueditor", "&Edicion");
    addEntry(editor, "opcioneditar", "&Editar", QKeySequence("Ctrl+E"), &MainWindow::edit_Click);
    addEntry(editor, "opcionlimpiar", "&Limpiar", QKeySequence("Ctrl+L"), &MainWindow::opcionlimpiar_Click);
    buildEditorEntries(editor);

    QMenu* ver = submenu("menuver", "&Ver");
    addEntry(ver, "opcionel_circuito", "El_circuito", {}, &MainWindow::opcionel_circuito_Click);
    separator(ver, "a");
    addEntry(ver, "opcionplaca_arriba", "Placa_Arriba", {}, nullptr)->setEnabled(false);
    addEntry(ver, "opcionplaca_abajo", "Placa_Abajo", {}, nullptr)->setEnabled(false);
    separator(ver, "b");
    addEntry(ver, "opcionprograma", "Programa", {}, &MainWindow::opcionprograma_Click);

    QMenu* dispositivo = submenu("menudispositivo", "&Dispositivo");
    buildChipMenu(dispositivo);
    addEntry(dispositivo, "opcioinformacion", "&Informacion", QKeySequence("Ctrl+I"), &MainWindow::opcioinformacion_Click);
    separator(dispositivo, "lineaseparadora2");
    addEntry(dispositivo, "opcionleer", "Leer", {}, &MainWindow::leer_Click);
    addEntry(dispositivo, "opcionborrar", "Borrar", {}, &MainWindow::borrar_Click);
    addEntry(dispositivo, "opcionverificar", "Verificar", {}, &MainWindow::verificar_Click);
    addEntry(dispositivo, "opciongravar", "Gravar", {}, &MainWindow::grabar_Click);
    addEntry(dispositivo, "opcionvacio", "Comprobar &vacio", {}, &MainWindow::opcionvacio_Click);
    m_proteger = addEntry(dispositivo, "opcionproteger", "&Proteger", {}, &MainWindow::opcionproteger_Click);
    m_desproteger = addEntry(dispositivo, "opciondesproteger", "&Desproteger", {}, &MainWindow::opciondesproteger_Click);
    showProtection();

    QMenu* programador = submenu("menuprogramador", "&Programador");
    addEntry(programador, "opcioncomunicacion", "Provar/Comunicacion", {}, &MainWindow::opcioncomunicacion_Click);
    m_verifyAfter = programador->addAction(QStringLiteral("Verificar despues de grabar"));
    m_verifyAfter->setObjectName("opcionverificardespues");
    m_verifyAfter->setCheckable(true);
    // toggled fires for a change made by code as well as by the user, which is why useSettings
    // blocks the signal when it restores the saved choice.
    connect(m_verifyAfter, &QAction::toggled, this, &MainWindow::opcionverificardespues_Click);
    m_wholeSectors = programador->addAction(QStringLiteral("Borrar sectores enteros (flash)"));
    m_wholeSectors->setObjectName("opcionsectoresenteros");
    m_wholeSectors->setCheckable(true);
    m_wholeSectors->setEnabled(false);
    connect(m_wholeSectors, &QAction::toggled, this, [this](bool on) { m_runner->setWholeSectors(on); });

    QMenu* skins = submenu("menuskin", "&Skin");
    // The same number picks the caption here, goes to skinFilePath in MNUCamb_Click and is what
    // the settings store. i is captured by value, as the loop variable is gone when the entry is
    // clicked.
    for (int i = 0; i < kSkinCount; ++i) {
        QAction* a = skins->addAction(QString::fromLatin1(kSkinMenu[i].caption));
        a->setObjectName(QStringLiteral("MNUCamb_%1").arg(i));
        a->setProperty("Index", i);
        connect(a, &QAction::triggered, this, [this, i] { MNUCamb_Click(i); });
    }

    QAction* web = bar->addAction(QStringLiteral("Ir a WEB"));
    web->setObjectName("opcioniraweb");
    connect(web, &QAction::triggered, this, &MainWindow::opcioniraweb_Click);

    QMenu* ayuda = submenu("menuayuda", "Ay&uda");
    addEntry(ayuda, "opcpion_como_grabar", "Como_Grabar", {}, &MainWindow::opcpion_como_grabar_Click);
    addEntry(ayuda, "opcion_como_leer", "Como_Leer", {}, &MainWindow::opcion_como_leer_Click);
    addEntry(ayuda, "opcion_como_editar", "Como_Editar", {}, &MainWindow::opcion_como_editar_Click);

    QAction* acerca = bar->addAction(QStringLiteral("Acerca de"));
    acerca->setObjectName("opcionacercade");
    connect(acerca, &QAction::triggered, this, &MainWindow::opcionacercade_Click);
}

void MainWindow::buildEditorEntries(QMenu* editor)
{
    editor->addSeparator()->setObjectName("lineaseparadora3");
    m_deshacer = addEntry(editor, "opciondeshacer", "&Deshacer", QKeySequence("Ctrl+Z"), &MainWindow::opciondeshacer_Click);
    m_rehacer = addEntry(editor, "opcionrehacer", "&Rehacer", QKeySequence("Ctrl+Y"), &MainWindow::opcionrehacer_Click);
    editor->addSeparator()->setObjectName("lineaseparadora4");
    addEntry(editor, "opcionira", "&Ir a la direccion...", QKeySequence("Ctrl+D"), &MainWindow::opcionira_Click);
    addEntry(editor, "opcionbuscar", "&Buscar...", QKeySequence("Ctrl+F"), &MainWindow::opcionbuscar_Click);
    addEntry(editor, "opcionsiguiente", "Buscar &siguiente", QKeySequence(Qt::Key_F3), &MainWindow::opcionsiguiente_Click);
    addEntry(editor, "opcionllenar", "&Llenar...", QKeySequence("Ctrl+R"), &MainWindow::opcionllenar_Click);
    // Undo and Redo are enabled and disabled as the history changes. The signal reports only later
    // changes, so followHistory is also called once at the end to set the first state.
    connect(m_editor, &EditorGrids::historyChanged, this, &MainWindow::followHistory);
    // Reports an address beyond the end of the chip in the log, with the range that can be edited,
    // so no box interrupts the typing.
    connect(m_editor, &EditorGrids::outsideChip, this, [this](int address) {
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... La direccion ") + hex4(address)
                          + QStringLiteral(" esta fuera de la memoria ") + chipRangeText()
                          + QStringLiteral(": no se puede editar"));
    });
    followHistory();
}

void MainWindow::setFocusOrder()
{
    // The character grid comes first, then the hexadecimal grid, the addresses, the log and the
    // buttons from left to right.
    QList<QWidget*> order = {m_editor->fgascii(), m_editor->fghex(), m_editor->fgdir(), m_informe};
    for (PictureButton* b : m_buttons)
        order << b;
    // setTabOrder links two widgets at a time, so each is tied to the next: 4 widgets and 8
    // buttons make 11 links. The bound i + 1 keeps the last step inside the list.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    m_editor->fgascii()->setFocus();
}

// ---------------------------------------------------------------- start-up

void MainWindow::mostrar()
{
    // Loading comes before show(), so the window first appears with its skin, log and grids in
    // place. Later calls only show it and put the focus back on the character grid.
    if (!m_loaded)
        Form_Load();
    show();
    m_editor->fgascii()->setFocus();
}

// Takes over the settings and brings the window into line with them. Form_Load reads the saved
// skin from m_settings, so this must be called before mostrar for that skin to be used at the
// start.
void MainWindow::useSettings(std::unique_ptr<WindowSettings> settings)
{
    m_settings = std::move(settings);
    // setChecked would emit toggled and run opcionverificardespues_Click as if the user had just
    // made the choice. The blocker lasts until the end of this method.
    const QSignalBlocker quiet(m_verifyAfter);
    m_verifyAfter->setChecked(m_settings->verifyAfterWrite());
    showRecentFiles();
    useRememberedChip();
}

void MainWindow::Form_Load()
{
    // Set first, because startupProbe may run an event loop: a call of mostrar that arrives during
    // it then finds the window marked as loaded and does not start a second load.
    m_loaded = true;
    // The skin chosen on an earlier run takes the start-up skin's place.
    const int skin = m_settings->skin();
    // A number outside 0 to kSkinCount - 1 is passed over, and the skin the engine already has
    // stays.
    if (skin < kSkinCount && skin >= 0)
        m_skin->loadSkin(skinFilePath(programFolder(), skin));
    // The skin must be loaded by now: aplicarskin applies it to the window, and actualizar then
    // takes its colour for the buttons, the log and the grids.
    aplicarskin(this);
    actualizar();
    // The hidden box holds "a", a line break and an empty line, and toPlainText gives the break
    // back as a single "\n". Replacing it makes "a\r\n" again, and mid(1, 2) cuts off the "a",
    // which leaves "\r\n".
    m_saltolinea = m_enter->toPlainText().replace('\n', QStringLiteral("\r\n")).mid(1, 2);
    m_host->setStatus(withChipName(kBanner));
    // The log is emptied before the banner goes in, so that the banner is its first line.
    m_informe->setPlainText(QString());
    m_host->appendLog(withChipName(kBanner));
    // The system's order of day, month and year, the month's name in Spanish.
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    m_host->appendLog(QStringLiteral("Fecha : ")
                      + spanish.toString(QDate::currentDate(), m_locale.dateFormat(QLocale::ShortFormat))
                      + QStringLiteral("    Hora : ") + m_host->timeOfDay()
                      + QStringLiteral("           Cesion Iniciada..."));
    QString reason;
    const ProbeResult probe = startupProbe(&reason);
    m_host->appendLog(probeLine(probe));
    noteStartupProbe(probe, reason);
    // The result line above is written for each outcome; these two failures get a further line
    // that names the port, and a port that cannot be opened also gets the reason.
    if (probe == ProbeResult::CannotOpen)
        m_host->appendLog(m_host->timeOfDay() + cannotOpenLine(portInUse(), reason));
    else if (probe == ProbeResult::NotConnected)
        m_host->appendLog(m_host->timeOfDay() + noBoardLine(portInUse()));
    m_editor->dibujareditor();
    // There is nothing typed to program yet; edit_Click enables the button when editing is turned
    // on.
    m_editado->setEnabled(false);
    dropMissingRecent();
}

// One "c" before the window shows: on this thread, on a line of its own that
// is closed again before any command opens the board's; a line handed in
// lives on the board's thread, so its probe runs there.
ProbeResult MainWindow::startupProbe(QString* reason)
{
    if (!m_probeOnWorker) {
        SerialPortLine line(portInUse());
        SerialLink link(line);
        return sondearInicio(link, reason);
    }
    // This value stands if the worker does not accept the job, so a probe that never ran counts as
    // a port that could not be opened.
    ProbeResult probe = ProbeResult::CannotOpen;
    QEventLoop loop;
    // Connected before the job starts, so that a quick finish is not missed. The job writes to
    // probe by reference, which holds because this method waits in the loop until finished
    // arrives. If start returns false the loop is not entered, as nothing would end it.
    connect(&m_runner->worker(), &BoardWorker::finished, &loop, &QEventLoop::quit);
    if (m_runner->worker().start([&probe, reason](BoardSession& s) {
            probe = sondearInicio(s.link, reason);
            return CommandOutcome::Completed;
        }))
        loop.exec();
    return probe;
}

// ---------------------------------------------------------------- looks and skin

QColor MainWindow::skinColor() const
{
    return colorFromSkin(m_skin->skinColor());
}

// Brings the skin's colour to the parts that are coloured by hand: the buttons, the log's
// background and the grids. It reads the skin m_skin holds, so it has to follow loadSkin.
void MainWindow::actualizar()
{
    const QColor c = skinColor();
    for (PictureButton* b : m_buttons)
        b->setBackColor(c);
    QPalette p = m_informe->palette();
    p.setColor(QPalette::Base, c);
    m_informe->setPalette(p);
    m_editor->setSkinColor(c);
}

void MainWindow::pressedLook(PictureButton* b)
{
    b->setAppearance(PictureButton::Appearance::Pressed);
    b->setBackColor(skinColor());
}

void MainWindow::releasedLook(PictureButton* b)
{
    b->setAppearance(PictureButton::Appearance::Flat);
    b->setBackColor(skinColor());
}

// window can be the About window as well as this one, since opcionacercade_Click passes this
// method on as a callback. Either way editing in the main grids ends, and followEditing then
// releases the EDITAR button to match.
void MainWindow::aplicarskin(QWidget* window)
{
    m_skin->applyTo(window);
    m_editor->olvidarEdicion();
    followEditing();
}

// "EDITAR" looks pressed exactly while editing is on: a skin change or the
// About window turns editing off, and a pressed button would say otherwise.
void MainWindow::followEditing()
{
    if (m_editor->edicionhabilitada())
        pressedLook(m_edit);
    else
        releasedLook(m_edit);
}

void MainWindow::MNUCamb_Click(int index)
{
    // The tests run from left to right: the index is checked before it becomes a path, and the
    // choice is saved only when the skin has loaded. After a failed load the settings keep the
    // earlier number, and the window is drawn again with what m_skin holds.
    if (index >= 0 && index < kSkinCount && m_skin->loadSkin(skinFilePath(programFolder(), index)))
        m_settings->setSkin(index);
    aplicarskin(this);
    actualizar();
}

QString MainWindow::programFolder() const
{
    // A folder set in m_programFolder wins over the one the executable lies in. Skins, the circuit
    // picture and the firmware are looked up from here.
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

// ---------------------------------------------------------------- report log and status

QString MainWindow::informe() const
{
    return m_host->informe();
}

QString MainWindow::panelText(int panel) const
{
    // Panels count from 1. The first is asked of the host, which keeps the status text, and the
    // others of their labels; shownStatus gives what the first label itself holds.
    return panel == 1 ? m_host->status() : m_panels[panel - 1]->text();
}

void MainWindow::showStatus(const QString& text)
{
    m_panels[0]->setText(text);
}

QString MainWindow::shownStatus() const
{
    return m_panels[0]->text();
}

void MainWindow::setProgressRange(int maximum)
{
    // The value goes back to 0 with each new range, so that a new step does not begin with the
    // last one's bar. A maximum of 0 makes QProgressBar show a busy bar without a position.
    m_progress->setRange(0, maximum);
    m_progress->setValue(0);
}

void MainWindow::showProgress(int value)
{
    m_progress->setValue(value);
}

void MainWindow::appendLogLines(const QString& lines)
{
    // A cursor of its own, moved to the end, makes the text land there wherever the user has
    // clicked or selected in the log.
    QTextCursor cursor(m_informe->document());
    cursor.movePosition(QTextCursor::End);
    // The line break goes before the new text and only when there is already some, so the log has
    // no blank line at its start or end: "A" and then "B" give "A\nB".
    cursor.insertText(m_informe->document()->isEmpty() ? lines : QLatin1Char('\n') + lines);
    cursor.movePosition(QTextCursor::End);
    // The visible cursor follows to the end, so that the newest line scrolls into view.
    m_informe->setTextCursor(cursor);
    m_informe->ensureCursorVisible();
}

QString MainWindow::logText() const
{
    return m_informe->toPlainText();
}

void MainWindow::showAvisoerror()
{
    // During a command the blocker swallows each click and key, the ones meant for this box too,
    // and the box could never be closed. suspend and resume must stay paired around the call, or
    // input would stay open for the rest of the command.
    m_blocker.suspend();
    m_dialogs.message(this, avisoerrorTitle(), avisoerrorText(portInUse(), m_host->openFailure()),
                      Dialogs::Icon::Exclamation);
    m_blocker.resume();
}

void MainWindow::showAviso(const QString& title, const QString& text)
{
    m_blocker.suspend();
    m_dialogs.message(this, title, text, Dialogs::Icon::Exclamation);
    m_blocker.resume();
}

bool MainWindow::askPregunta(const QString& title, const QString& text)
{
    m_blocker.suspend();
    // The answer is kept in a variable so that the blocker is resumed before the method returns.
    const bool yes = m_dialogs.question(this, title, text);
    m_blocker.resume();
    return yes;
}

void MainWindow::letEventsThrough()
{
    m_blocker.letEventsThrough();
}

// ---------------------------------------------------------------- commands without the chip

void MainWindow::Opcionsalir_Click()
{
    // Typed bytes live only in the grids until they are programmed.
    if (m_editor->hasEdits()
        && !m_dialogs.question(this, QStringLiteral("Salir"),
                               QStringLiteral("Hay cambios en el editor que no se han grabado en la memoria.\r\n"
                                              "\u00BFSalir de todos modos y perderlos?")))
        return;
    m_salir();
}

// EDITAR turns editing on, and pressed again off; its look follows.
void MainWindow::edit_Click()
{
    // This branch leaves the EDITADO button as it is, so bytes typed earlier can still be
    // programmed once editing is off.
    if (m_editor->edicionhabilitada()) {
        m_editor->terminarEdicion();
        releasedLook(m_edit);
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Opcion de Edicion Deshabilitada"));
        return;
    }
    pressedLook(m_edit);
    // EDITADO becomes available as soon as editing is on, before a byte has been typed.
    m_editado->setEnabled(true);
    m_editor->habilitarEdicion();
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Opcion de Edicion Habilitada"));
}

void MainWindow::opcionlimpiar_Click()
{
    if (m_blocker.active())  // programming from the editor reads the grids as it goes
        return;
    // The marks of the last verify and of typed bytes belong to the old contents, so both are
    // cleared along with the grids.
    m_editor->clearMarks();
    m_editor->opcionlimpiar();
    m_editor->clearEdits();
}

// ---------------------------------------------------------------- undo, go to, find, fill

void MainWindow::followHistory()
{
    m_deshacer->setEnabled(m_editor->canUndo());
    m_rehacer->setEnabled(m_editor->canRedo());
}

void MainWindow::opciondeshacer_Click()
{
    // active() looks at the command depth alone, so it stays true while a question box has
    // suspended the blocker, and the grids are left unchanged then as well.
    if (!m_blocker.active())
        m_editor->undo();
}

void MainWindow::opcionrehacer_Click()
{
    if (!m_blocker.active())
        m_editor->redo();
}

QString MainWindow::chipRangeText() const
{
    // chipSize is a count and addresses start at 0, so the last one is one less: 8192 bytes end at
    // address 8191.
    return QStringLiteral("(0000 a ") + hex4(m_editor->chipSize() - 1) + QLatin1Char(')');
}

void MainWindow::opcionira_Click()
{
    if (m_blocker.active())
        return;
    GoToDialog dialog(m_editor->currentAddress(), this);
    m_skin->applyTo(&dialog);
    if (!m_dialogs.showDialog(dialog))
        return;
    // The optional is empty when the text cannot be read as an address, which keeps a wrong entry
    // apart from the valid address 0.
    const std::optional<int> address = parseHexAddress(dialog.addressBox()->text());
    if (!address) {
        m_dialogs.message(this, QStringLiteral("Ir a la direccion"),
                          QStringLiteral("La direccion se escribe en hexadecimal, de 0000 a FFFF."),
                          Dialogs::Icon::Exclamation);
        return;
    }
    // The jump passes on editingCharacters(), so that it keeps to the kind of cell in use;
    // findNext goes by the kind of search instead.
    m_editor->goTo(*address, m_editor->editingCharacters());
}

void MainWindow::opcionbuscar_Click()
{
    if (m_blocker.active())
        return;
    FindDialog dialog(m_search.typed, m_search.characters, this);
    m_skin->applyTo(&dialog);
    if (!m_dialogs.showDialog(dialog))
        return;
    const QString typed = dialog.textBox()->text();
    // bytes starts empty and stays so for an empty text or for hexadecimal that cannot be parsed,
    // so the one isEmpty test below covers both kinds of search.
    Search search{{}, typed, dialog.characters()};
    if (search.characters) {
        // Each character becomes one Windows-1252 byte, since the memory is searched byte by byte:
        // "AB" is looked for as 41 42.
        for (QChar c : typed)
            search.bytes += char(toWindows1252(c));
    } else if (const std::optional<QByteArray> bytes = parseHexBytes(typed)) {
        search.bytes = *bytes;
    }
    if (search.bytes.isEmpty() || search.bytes.size() > m_editor->chipSize()) {
        m_dialogs.message(this, QStringLiteral("Buscar"),
                          search.characters ? QStringLiteral("Escriba los caracteres que se buscan.")
                                            : QStringLiteral("Los bytes se escriben en hexadecimal, dos cifras "
                                                             "cada uno: por ejemplo 41 42 43."),
                          Dialogs::Icon::Exclamation);
        return;
    }
    // m_search is replaced only after the entry has been accepted, so a mistyped one leaves the
    // previous search in place for F3. The search starts at the current address itself, so a match
    // right there counts.
    m_search = search;
    findNext(m_editor->currentAddress());
}

void MainWindow::opcionsiguiente_Click()
{
    if (m_blocker.active())
        return;
    // With no earlier search F3 opens the search dialog, which runs the first search itself.
    if (m_search.bytes.isEmpty()) {
        opcionbuscar_Click();
        return;
    }
    // One past the current address, where the last match put the cursor; starting on it would find
    // the same match again. After a match at 0010 the search goes on from 0011.
    findNext(m_editor->currentAddress() + 1);
}

void MainWindow::findNext(int from)
{
    // The log shows characters in quotes as they were typed, and bytes in capitals with spaces
    // between them, like 41 42 43, however the user spaced them.
    const QString shown = m_search.characters ? QLatin1Char('"') + m_search.typed + QLatin1Char('"')
                                              : QString::fromLatin1(m_search.bytes.toHex(' ').toUpper());
    // F3 on the last address asks for one past the end: in a chip of 8192 bytes, 8191 + 1 is 8192,
    // and the search begins at 0.
    if (from >= m_editor->chipSize())
        from = 0;
    bool wrapped = false;
    const int found = m_editor->find(m_search.bytes, from, &wrapped);
    // A negative result means no match in the whole chip; the cursor then stays where it is.
    if (found < 0) {
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Busqueda: ") + shown
                          + QStringLiteral(" no esta en la memoria ") + chipRangeText());
        return;
    }
    if (wrapped)
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Busqueda: se llego al final de la memoria (")
                          + hex4(m_editor->chipSize() - 1) + QStringLiteral("), se sigue desde la direccion 0000"));
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Busqueda: ") + shown
                      + QStringLiteral(" en la direccion ") + hex4(found));
    m_editor->goTo(found, m_search.characters);
}

// A fill is typed bytes: marked, undone in one step, programmed by EDITADO,
// which typing turns on.
void MainWindow::opcionllenar_Click()
{
    if (m_blocker.active())
        return;
    // The dialog opens with the whole chip and the value FF filled in.
    FillDialog dialog(0, m_editor->chipSize() - 1, 0xFF, this);
    m_skin->applyTo(&dialog);
    if (!m_dialogs.showDialog(dialog))
        return;
    const std::optional<int> first = parseHexAddress(dialog.firstBox()->text());
    const std::optional<int> last = parseHexAddress(dialog.lastBox()->text());
    const std::optional<QByteArray> value = parseHexBytes(dialog.valueBox()->text());
    // The order of the tests matters: an optional is checked before it is read. Equal addresses
    // are allowed and fill one byte, 0010 to 000F is refused, the last address must lie below
    // chipSize, and the value must be exactly one byte.
    if (!first || !last || *first > *last || *last >= m_editor->chipSize() || !value || value->size() != 1) {
        m_dialogs.message(this, QStringLiteral("Llenar"),
                          QStringLiteral("Las direcciones van en hexadecimal, la primera no mayor que la ultima, "
                                         "dentro de la memoria ")
                              + chipRangeText() + QStringLiteral("; el byte, con dos cifras hexadecimales."),
                          Dialogs::Icon::Exclamation);
        return;
    }
    // edit_Click is a toggle, so it may be called only while editing is off; otherwise it would
    // turn editing off just before the fill.
    if (!m_editor->edicionhabilitada())
        edit_Click();
    m_editor->fill(*first, *last, std::uint8_t(value->at(0)));
    // Both ends are filled, hence the + 1 in the count: 0010 to 001F is 31 - 16 + 1 = 16 bytes.
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Llenado de ") + hex4(*first) + QStringLiteral(" a ")
                      + hex4(*last) + QStringLiteral(" con ") + QString::fromLatin1(value->toHex().toUpper())
                      + QStringLiteral(": ") + QString::number(*last - *first + 1) + QStringLiteral(" Bytes editados"));
}

void MainWindow::opcionel_circuito_Click()
{
    openSideFile(circuitPicturePath(programFolder()));
}

void MainWindow::opcionprograma_Click()
{
    openSideFile(firmwarePath(programFolder()));
}

// The desktop would be handed a path to nothing and show its own puzzling
// error, or none at all.
void MainWindow::openSideFile(const QString& path)
{
    // isFile is false for a folder as well as for a missing path, so both end in the message
    // below. A file that exists but that the shell cannot open gets a message of its own.
    if (QFileInfo(path).isFile()) {
        if (!m_shell.open(path))
            m_dialogs.message(this, QStringLiteral("No se puede abrir el archivo"),
                              QStringLiteral("Ningun programa de este escritorio abre el archivo\r\n")
                                  + QDir::toNativeSeparators(path),
                              Dialogs::Icon::Exclamation);
        return;
    }
    m_dialogs.message(this, QStringLiteral("Archivo no encontrado"),
                      QStringLiteral("No se encuentra el archivo\r\n") + QDir::toNativeSeparators(path),
                      Dialogs::Icon::Exclamation);
}

void MainWindow::opcionacercade_Click()
{
    // Only one About window is open at a time: asking for it again brings the existing one to the
    // front.
    if (m_about) {
        m_about->raise();
        m_about->activateWindow();
        return;
    }
    // The window has no parent here, so the destructor closes it. The callback lets it apply a
    // skin by the same path as this window, which also ends editing.
    m_about = new FrmAbout(*m_skin, [this](QWidget* w) { aplicarskin(w); });
    m_about->show();
}

FrmAbout* MainWindow::about() const
{
    return m_about.data();
}

PictureButton* MainWindow::button(const QString& name) const
{
    // The object names are those of kButtons, so "leer" finds the read button; an unknown name
    // gives null, which the caller must allow for.
    for (PictureButton* b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}


// ---------------------------------------------------------------- chip commands

void MainWindow::runChipCommand(PictureButton* b, const std::function<void(BoardSession&)>& command)
{
    // A call during a running command returns before the button changes, so the look of the button
    // that started that command is not disturbed.
    if (m_runner->running())
        return;
    pressedLook(b);
    // m_commandName, when set, stands in for the button's name. Otherwise the command goes by the
    // object name, such as "grabar". The button stays pressed until run returns, and endCommand
    // comes last.
    m_runner->run(m_commandName.isEmpty() ? b->objectName() : m_commandName, command);
    releasedLook(b);
    endCommand();
}

// Makes the callback that leer uses to show what it has read. It passes the copy into m_read on
// the window's thread, where the grids are filled from it. The shared pointer is captured by
// value, so the data lives as long as the posted step needs it.
std::function<void()> MainWindow::showRead(BoardSession& s, const std::shared_ptr<ReadImage>& read)
{
    return [this, &s, read] {
        s.onHostThread([this, read] {
            *m_read = *read;
            showChipRead();
        });
    };
}

void MainWindow::leer_Click()
{
    // The command reads into a copy, so the board's thread does not write to m_read while the
    // window may be using it. m_read changes only when the callback from showRead runs.
    const auto read = std::make_shared<ReadImage>(*m_read);
    runChipCommand(m_leer, [this, read](BoardSession& s) { s.commands.leer(*read, showRead(s, read)); });
}

void MainWindow::grabar_Click()
{
    if (!programLoaded(m_grabar))
        return;
    // The image and the verify setting are fixed before the command starts. A change to m_image or
    // a click on the menu entry during the command does not alter what is written or whether it is
    // verified.
    const auto image = std::make_shared<const MemoryImage>(*m_image);
    const bool verifyAfter = verifyAfterWrite();
    runChipCommand(m_grabar, [this, image, verifyAfter](BoardSession& s) {
        // The && makes the verify wait for the write and skips it unless the write completed.
        if (s.commands.grabar(*image) == CommandOutcome::Completed && verifyAfter)
            verifyWritten(s, image);
    });
}

void MainWindow::verificar_Click()
{
    if (!programLoaded(m_verificar))
        return;
    const auto image = std::make_shared<const MemoryImage>(*m_image);
    runChipCommand(m_verificar, [this, image](BoardSession& s) { verifyWritten(s, image); });
}

// On the board's thread: the verify, its differences marked in the grids and
// the checksum of what it read.
void MainWindow::verifyWritten(BoardSession& s, const std::shared_ptr<const MemoryImage>& image)
{
    // The old marks go first, so that differences from an earlier verify are not taken for new
    // ones while this one runs.
    s.onHostThread([this] { m_editor->clearMarks(); });
    const CommandOutcome outcome = s.commands.verificar(*image);
    // The results are copied into locals, and the posted step captures those copies, so the
    // window's thread does not read s.commands while the board's thread may be using it.
    const std::vector<int> differing = s.commands.differingAddresses();
    const ChipCells verified = s.commands.verifiedBytes();
    s.onHostThread([this, outcome, differing, verified] {
        // Differences are marked whatever the outcome, so a verify that did not complete still
        // shows those it reported. The checksum is logged only for a completed one, since a sum
        // over part of the memory would say nothing about the whole.
        m_editor->markDifferences(differing);
        if (outcome == CommandOutcome::Completed)
            logChecksum(checksumOf(verified));
    });
}

void MainWindow::editado_Click()
{
    // GridRows copies the cells here, on the window's thread, and the command sees only that copy.
    const auto rows = std::make_shared<const GridRows>(*m_editor);
    const bool verifyAfter = verifyAfterWrite();
    runChipCommand(m_editado, [this, rows, verifyAfter](BoardSession& s) {
        if (s.commands.editado(*rows) != CommandOutcome::Completed)
            return;
        // Only a completed command reports the typed bytes as programmed; after any other outcome
        // the editor is not told so.
        s.onHostThread([this] { m_editor->programmed(); });
        // The chip is compared with the rows that were sent, not with m_image, which holds the
        // loaded file and not the edits.
        if (verifyAfter)
            verifyWritten(s, imageOfRows(*rows));
    });
}

// The rows as EDITADO sent them: from address 0, sixteen bytes a row.
std::shared_ptr<const MemoryImage> MainWindow::imageOfRows(const EditorRows& rows)
{
    // Sized for whole rows: a filamaxima of 511 gives 512 rows of sixteen, 8192 bytes.
    auto image = std::make_shared<MemoryImage>((rows.filamaxima() + 1) * kBlockSize);
    for (int row = 0; row <= rows.filamaxima(); ++row)
        for (int col = 0; col < kBlockSize; ++col) {
            // An empty cell counts as FF, so each cell adds exactly one byte. Leaving it out would
            // shift all later bytes to lower addresses; this way row 2, column 5 is always byte
            // 37.
            const QByteArray cell = rows.charCell(row, col);
            image->textoarchivo += cell.isEmpty() ? '\xFF' : cell.front();
        }
    // Runs once the text is complete, as it loads the image from textoarchivo.
    loadBinary(*image);
    return image;
}

// ---------------------------------------------------------------- window events

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The board is in the middle of a block: closing now would leave it there.
    if (m_blocker.active()) {
        m_runner->requestStop(true);
        // Refusing the event keeps the window, and with it the worker and its data, alive while
        // the stop takes effect.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The central widget already has its new size when this event arrives, so layoutClient can
    // read it. Resizes that come before build has recorded the design places are passed over.
    if (event->type() == QEvent::Resize && watched == centralWidget() && !m_designPlaces.isEmpty())
        layoutClient();
    // The menu's Ctrl shortcuts win over a focused text box's own keys
    // (Ctrl+X is "&Salir" even in the report log).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        if (m_menuKeys.contains(pressed)) {
            // Qt first offers the key to the focused widget as a ShortcutOverride, and a text box
            // that accepts it keeps the key. The event stops here unaccepted, so Qt goes on to the
            // menu's shortcut.
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace at28
