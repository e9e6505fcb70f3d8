#pragma once
// Form1, the program's one working window: eight picture buttons, the report
// log, the three editor grids, the progress bar and the status bar. Every
// user action arrives here as a click handler or a menu entry.

#include "app/dialogs.h"
#include "app/inputblocker.h"
#include "app/windowhost.h"
#include "chip/chips.h"
#include "image/memoryimage.h"
#include "link/fastlink.h"

#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;

namespace at28 {

struct BoardSession;
class EditorRows;
struct Checksum;
enum class CommandOutcome;
enum class ProbeResult;
class BoardWorker;
class CommandRunner;
class DesktopShell;
class EditorGrids;
class FrmAbout;
class HelpWindow;
class PictureButton;
class SkinEngine;
class WindowSettings;

class MainWindow : public QMainWindow, private HostView {
    Q_OBJECT
public:
    MainWindow(const QString& port, Dialogs& dialogs, DesktopShell& shell, QWidget* parent = nullptr);
    // Any line that is no QObject (the board model in-process, a test's own):
    // it goes to the board's thread, where the start-up probe runs too.
    MainWindow(std::unique_ptr<Line> line, Dialogs& dialogs, DesktopShell& shell, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the window, running Form_Load the first time.
    void mostrar();

    // The handlers, public so that the menu, the splash and tests reach them.
    void Form_Load();
    void abrir_Click();
    // Loads `path` as Abrir loads the file its dialog gives: from the command
    // line, a file dropped on the window and the recent files in "&Archivo".
    void abrirArchivo(const QString& path);
    void guardar_Click();
    void leer_Click();
    void borrar_Click();
    void grabar_Click();
    void verificar_Click();
    void edit_Click();
    void editado_Click();
    void opcionlimpiar_Click();
    // The editor's own entries of "&Edicion" (mainwindow.cpp).
    void opciondeshacer_Click();
    void opcionrehacer_Click();
    void opcionira_Click();
    void opcionbuscar_Click();
    void opcionsiguiente_Click();  // F3: the next one of the last search
    void opcionllenar_Click();
    void Opcionsalir_Click();
    void MNUCamb_Click(int index);
    void opcionel_circuito_Click();
    void opcionprograma_Click();
    void opcionacercade_Click();
    // The tools beside the classic commands (mainwindowtools.cpp).
    void opcionvacio_Click();          // "Comprobar &vacio": blank check
    void opcioncomunicacion_Click();   // "Provar/Comunicacion": the port dialog
    void opcioinformacion_Click();     // "&Informacion": board and chip facts
    void opcioniraweb_Click();         // "Ir a WEB": the help's front page
    void opcpion_como_grabar_Click();
    void opcion_como_leer_Click();
    void opcion_como_editar_Click();
    // "Verificar despues de grabar": GRABAR and EDITADO end with a verify.
    void opcionverificardespues_Click(bool on);
    bool verifyAfterWrite() const;

    // "&Seleccionar": the chip in the socket, for every later command, the
    // editor and the texts; remembered with the other settings.
    void seleccionarChip(const chip::Chip& chip);
    const chip::Chip& chip() const;
    // The window's title as designed, before the port is added to it.
    static const QString kWindowTitle;

    // Keeps every chip command in the classic protocol (--classic, or the
    // port dialog's check box), also with our own board.
    void setClassicOnly(bool classic);
    bool classicOnly() const;
    // "Dispositivo" / "&Proteger" and "&Desproteger": the chip's write protection.
    void opcionproteger_Click();
    void opciondesproteger_Click();

    // Every later command talks to `device`; the title shows it.
    void usePort(const QString& device);
    void showPortInTitle();
    QString portInUse() const;
    QString lastProbeText() const { return m_lastProbe; }
    HelpWindow* helpWindow() const;
    // What an installation must have put beside the program: the eleven
    // skins (the remembered one in force) and the help's front page, shown.
    // One line each in `report`; true when everything was found.
    bool checkInstallation(QString& report);

    void actualizar();
    void aplicarskin(QWidget* window);

    // The report log's text as the program sees it: every line ended by CR LF.
    QString informe() const;
    QString saltolinea() const { return m_saltolinea; }
    QString panelText(int panel) const;  // status bar panels, counted from 1
    // The status panels' face: every text they show must fit its panel.
    static QFont statusFont();

    PictureButton* button(const QString& name) const;
    EditorGrids& editor() const { return *m_editor; }
    CommandRunner& commands() const { return *m_runner; }
    const MemoryImage& memoryImage() const { return *m_image; }
    const ReadImage& readImage() const { return *m_read; }
    QProgressBar* progressBar() const { return m_progress; }
    FrmAbout* about() const;

    // What "&Salir" does; tests replace it, the program ends at once.
    void setSalir(std::function<void()> salir) { m_salir = std::move(salir); }
    // Where the skin, the recent files, the dialogs' folders and the verify
    // option are kept; until this is called, for this run only. Before
    // mostrar(), so that the remembered skin is the one the window shows.
    void useSettings(std::unique_ptr<WindowSettings> settings);
    // Where the side files are looked for; the executable's folder unless set.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildButtons(QWidget* central);
    void buildMenus();
    void buildStatusBar();
    // The chip's entries (mainwindowchip.cpp).
    void buildChipMenu(QMenu* dispositivo);
    void useChip(const chip::Chip& chip);
    void checkChipEntry(const chip::Chip& chip);
    void useRememberedChip();
    QString withChipName(const QString& text) const;
    QString memoryText() const;  // "&Informacion"'s line for the chip
    void layoutClient();
    QAction* addEntry(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                      void (MainWindow::*handler)());
    void setFocusOrder();

    void followEditing();
    void followHistory();
    void buildEditorEntries(QMenu* editor);
    void findNext(int from);
    QString chipRangeText() const;
    void openSideFile(const QString& path);
    void pressedLook(PictureButton* b);
    void releasedLook(PictureButton* b);
    ProbeResult startupProbe(QString* reason);
    // Runs a chip command on the board's thread with its button pressed and
    // the window's input held off; returns once it ended.
    void runChipCommand(PictureButton* b, const std::function<void(BoardSession&)>& command);
    // What a read on the board's thread calls once it came in whole: its copy
    // becomes the read image on this thread, and the grids show it.
    std::function<void()> showRead(BoardSession& s, const std::shared_ptr<ReadImage>& read);
    // Esc or the close box during a command: the question, on this thread.
    void askToStop();

    // The load (mainwindowfiles.cpp): the file is read and checked into
    // `into`, which takes the memory image's place only once it is good.
    void loadFile(const QString& path, bool binaryChosen);
    bool abrirarchivo(const QString& path, MemoryImage& into);
    bool ponerenvector(MemoryImage& into, bool binaryChosen);
    // "&Archivo"'s last files: rebuilt after each change; a file that is no
    // longer there leaves the list with a line in the report log.
    void showRecentFiles();
    void dropMissingRecent();
    void forgetRecent(const QString& path);
    // EDITADO's rows as an image of data records, for the verify after it.
    static std::shared_ptr<const MemoryImage> imageOfRows(const EditorRows& rows);
    void verifyWritten(BoardSession& s, const std::shared_ptr<const MemoryImage>& image);
    void mostrarvector();
    void refuseFile(const QString& text, const QString& reason);
    // Whether a file gave the memory image data; if not, says so for `b`.
    bool programLoaded(PictureButton* b);
    // A chip read is in the read image: the grids and panel 2 show it.
    void showChipRead();
    // The cells a read of a larger chip filled above this chip's top, in
    // the read image and the grids, hold FF again, as cells never read show.
    // Cells no read filled are left as they are.
    void forgetLargerRead();
    // Panel 2 with the read's size, for the chip it was read from only.
    void showReadSize();

    // HostView: the widgets the host shows a command's reports on.
    void showStatus(const QString& text) override;
    QString shownStatus() const override;
    void setProgressRange(int maximum) override;
    void showProgress(int value) override;
    void appendLogLines(const QString& lines) override;
    QString logText() const override;
    void showAvisoerror() override;
    void showAviso(const QString& title, const QString& text) override;
    bool askPregunta(const QString& title, const QString& text) override;
    void letEventsThrough() override;
    bool stopRequested() override;

    void buildTools();
    void showHelp(const char* page);
    // What the window does after every chip command: the last probe's result
    // and a confirmed close box.
    void endCommand();
    // The protection entries are there for our own board only.
    void showProtection();
    QString boardText() const;  // "&Informacion": the board, its firmware and mode
    void noteStartupProbe(ProbeResult probe, const QString& reason);
    void logChecksum(const Checksum& c);

    QColor skinColor() const;
    QString programFolder() const;

    Dialogs& m_dialogs;
    DesktopShell& m_shell;
    std::unique_ptr<MemoryImage> m_image;
    std::unique_ptr<ReadImage> m_read;
    int m_readCells = 0;  // the grid cells the last read shown filled; a file shown takes them over
    int m_readBytes = 0;  // the cells of m_read the reads so far filled
    const chip::Chip* m_readChip = &chip::defaultChip();  // the chip m_read was last read from
    bool m_panelShowsRead = false;  // panel 2 gives the read's size, not the file's
    std::unique_ptr<WindowHost> m_host;
    std::unique_ptr<CommandRunner> m_runner;  // owns the port's worker; made anew for another
    bool m_probeOnWorker = false;  // the line was handed in, not a device's
    std::unique_ptr<SkinEngine> m_skin;
    std::unique_ptr<WindowSettings> m_settings;
    QMenu* m_archivo = nullptr;
    QMenu* m_chipMenu = nullptr;
    QAction* m_recentEnd = nullptr;  // the separator above "&Salir"
    QList<QAction*> m_recent;
    QAction* m_verifyAfter = nullptr;
    QAction* m_wholeSectors = nullptr;  // only for a flash chip
    EditorGrids* m_editor = nullptr;
    InputBlocker m_blocker;
    CommonDialog m_dialog;
    QPointer<FrmAbout> m_about;
    QPointer<HelpWindow> m_help;
    QString m_commandName;  // the running command when it has no button of its own
    QString m_lastProbe;
    QString m_programFolder;
    std::function<void()> m_salir;
    bool m_loaded = false;
    QAction* m_proteger = nullptr;
    QAction* m_desproteger = nullptr;
    QAction* m_deshacer = nullptr;
    QAction* m_rehacer = nullptr;
    // The last search: its bytes, as typed, and whether they were characters.
    struct Search {
        QByteArray bytes;
        QString typed;
        bool characters = false;
    };
    Search m_search;

    QPlainTextEdit* m_informe = nullptr;  // txtinforme
    QPlainTextEdit* m_enter = nullptr;    // enter: holds the log's line break
    QProgressBar* m_progress = nullptr;   // ProgressBar1
    QLabel* m_panels[5] = {};             // StatusBar1
    QSize m_designClient;                 // the client area less the status bar, as designed
    QList<QPair<QPointer<QWidget>, QRect>> m_designPlaces;
    QString m_saltolinea;
    const QLocale m_locale;  // the default locale, the system's unless set
    QList<PictureButton*> m_buttons;
    QList<QKeySequence> m_menuKeys;
    PictureButton* m_abrir = nullptr;
    PictureButton* m_guardar = nullptr;
    PictureButton* m_leer = nullptr;
    PictureButton* m_borrar = nullptr;
    PictureButton* m_grabar = nullptr;
    PictureButton* m_verificar = nullptr;
    PictureButton* m_edit = nullptr;
    PictureButton* m_editado = nullptr;
};

}  // namespace at28
