// at28shots: opens the real main window on a board, chooses each skin from the
// "&Skin" menu in turn and saves a picture of the screen around the window,
// with the skin menu dropped down and the About window beside it; then, in
// two skins, the port dialog, the information box, the erase confirmation and
// a help window over it (tools-<skin>-<name>.png); the foot of the window with
// the status bar after a click on the chip's last byte in every skin
// (status-<skin>.png), the editor with typed bytes and the find and fill
// dialogs in two skins (editor-<skin>.png, tools-<skin>-buscar.png ...), and
// the splash window (splash.png).
//   at28shots --port PATH --out FOLDER [--load FILE]
// Run under an X server (scripts/screenshots uses Xvfb): popups and the About
// window are separate windows, so the picture is taken from the screen.

#include "app/desktopshell.h"
#include "app/dialogs.h"
#include "app/frmabout.h"
#include "app/frmsplash.h"
#include "app/helpwindow.h"
#include "app/portdialog.h"
#include "app/mainwindow.h"
#include "app/qtspanish.h"
#include "app/skinengine.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTranslator>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSettleMs = 250;  // lets the window manager-less server map popups
constexpr int kMargin = 12;

// Answers the open dialog with the sample file; everything else is declined.
// While `shoot` is set, the boxes and dialogs are shown (not run) and handed
// to it for a picture first.
class ShotDialogs : public at28::Dialogs {
public:
    explicit ShotDialogs(QString file) : m_file(std::move(file)) {}
    std::function<void(QWidget*)> shoot;

    void message(QWidget* parent, const QString& title, const QString& text, Icon) override
    {
        if (shoot) {
            QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
            shoot(&box);
            return;
        }
        std::fprintf(stderr, "at28shots: message \"%s\": %s\n", qPrintable(title), qPrintable(text));
    }
    bool showOpen(QWidget*, at28::CommonDialog& d) override
    {
        if (m_file.isEmpty())
            return false;
        d.fileName = m_file;
        d.fileTitle = QFileInfo(m_file).fileName();
        return true;
    }
    bool showSave(QWidget*, at28::CommonDialog&) override { return false; }
    bool question(QWidget* parent, const QString& title, const QString& text) override
    {
        if (shoot) {
            QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                            parent ? parent : QApplication::activeWindow());
            box.button(QMessageBox::Yes)->setText(QStringLiteral("&Si"));
            box.setDefaultButton(QMessageBox::No);
            shoot(&box);
        }
        return false;
    }
    bool showDialog(QDialog& dialog) override
    {
        if (shoot) {
            if (auto* ports = qobject_cast<at28::PortDialog*>(&dialog))
                ports->probar();
            if (auto* find = qobject_cast<at28::FindDialog*>(&dialog))
                find->textBox()->setText(QStringLiteral("41 54 32 38"));
            shoot(&dialog);
        }
        return false;
    }

private:
    QString m_file;
};

class NoShell : public at28::DesktopShell {
public:
    bool open(const QString&) override { return true; }
};

void settle()
{
    QTest::qWait(kSettleMs);
}

QAction* skinAction(at28::MainWindow& window, int index)
{
    return window.findChild<QAction*>(QStringLiteral("MNUCamb_%1").arg(index));
}

// The skin menu dropped down from the menu bar, the chosen skin highlighted.
QMenu* dropSkinMenu(at28::MainWindow& window, int index)
{
    auto* menu = window.findChild<QMenu*>(QStringLiteral("menuskin"));
    if (!menu)
        return nullptr;
    window.menuBar()->setActiveAction(menu->menuAction());
    settle();
    menu->setActiveAction(skinAction(window, index));
    settle();
    return menu;
}

bool shoot(at28::MainWindow& window, int index, const QString& folder)
{
    const at28::SkinMenuEntry& entry = at28::kSkinMenu[size_t(index)];
    QAction* action = skinAction(window, index);
    if (!action)
        return false;
    action->trigger();
    window.opcionacercade_Click();
    at28::FrmAbout* about = window.about();
    if (about)
        about->move(window.frameGeometry().topRight() + QPoint(kMargin, 0));
    settle();
    QMenu* menu = dropSkinMenu(window, index);

    QRect area = window.frameGeometry();
    if (about)
        area = area.united(about->frameGeometry());
    if (menu)
        area = area.united(menu->geometry());
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder + QLatin1Char('/') + QLatin1String(entry.caption) + QStringLiteral(".png");
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));

    if (menu)
        menu->hide();
    window.menuBar()->setActiveAction(nullptr);
    if (about)
        about->cmdOK->click();
    settle();
    return saved;
}

// The foot of the window after a click on the chip's last byte (row 511,
// column 15 of the character grid): the progress bar and the five status
// panels, "status-<skin>.png".
bool shootStatus(at28::MainWindow& window, int index, const QString& folder)
{
    skinAction(window, index)->trigger();
    at28::FlexGrid* grid = window.editor().fgascii();
    grid->setTopRow(511 - 10);
    const QRect cell = grid->cellRect(511, 15);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center() - grid->viewport()->pos());
    settle();
    const int top = window.progressBar()->mapTo(&window, QPoint(0, 0)).y() - kMargin;
    const QPixmap shot = window.grab(QRect(0, top, window.width(), window.height() - top));
    const QString path = folder + QStringLiteral("/status-%1.png").arg(QLatin1String(at28::kSkinMenu[size_t(index)].caption));
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The splash window as it opens, its timer held: "splash.png".
bool shootSplash(const QString& folder)
{
    at28::FrmSplash splash([] {});
    splash.timer()->stop();
    splash.show();
    if (!QTest::qWaitForWindowExposed(&splash))
        return false;
    settle();
    const QString path = folder + QStringLiteral("/splash.png");
    const bool saved = splash.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The window with one tool's box or dialog over it, shown without a modal
// loop: "<skin>-<name>.png".
bool shootOver(at28::MainWindow& window, QWidget* box, const QString& path)
{
    box->show();
    const QPoint centred = window.frameGeometry().center() - box->rect().center();
    box->move(std::max(centred.x(), kMargin), std::max(centred.y(), kMargin));
    settle();
    QRect area = window.frameGeometry().united(box->frameGeometry());
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    box->hide();
    return saved;
}

// The port dialog (after a probe), the information box, the erase
// confirmation and a help window, in one skin.
bool shootTools(at28::MainWindow& window, ShotDialogs& dialogs, int index, const QString& folder)
{
    const QString skin = QLatin1String(at28::kSkinMenu[size_t(index)].caption);
    skinAction(window, index)->trigger();
    settle();
    bool all = true;
    auto shootAs = [&](const char* name) {
        dialogs.shoot = [&, name](QWidget* box) {
            all = shootOver(window, box, folder + QStringLiteral("/tools-%1-%2.png").arg(skin, QLatin1String(name))) && all;
        };
    };
    shootAs("puerto");
    window.opcioncomunicacion_Click();
    shootAs("informacion");
    window.opcioinformacion_Click();
    shootAs("borrar");
    window.borrar_Click();
    dialogs.shoot = nullptr;
    window.opcpion_como_grabar_Click();
    if (at28::HelpWindow* help = window.helpWindow()) {
        all = shootOver(window, help, folder + QStringLiteral("/tools-%1-ayuda.png").arg(skin)) && all;
        help->close();
    }
    settle();
    return all;
}

// The window grown to the whole screen after a verify: the log takes its
// share of the height. "maximizada-<skin>.png".
bool shootMaximised(at28::MainWindow& window, int index, const QString& folder)
{
    skinAction(window, index)->trigger();
    const QRect normal = window.geometry();
    window.showMaximized();
    settle();
    // Without a window manager nothing maximises: the window takes the screen.
    if (window.geometry() == normal)
        window.setGeometry(window.screen()->availableGeometry());
    settle();
    window.verificar_Click();
    window.leer_Click();
    settle();
    const QRect area = window.frameGeometry();
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path =
        folder + QStringLiteral("/maximizada-%1.png").arg(QLatin1String(at28::kSkinMenu[size_t(index)].caption));
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    window.showNormal();
    window.setGeometry(normal);
    settle();
    return saved;
}

// One menu of the bar dropped down over the window: "menu-<skin>-<menu>.png"
// (Archivo with its recent files, Dispositivo with its disabled entries).
bool shootMenu(at28::MainWindow& window, int index, const char* name, const QString& folder)
{
    skinAction(window, index)->trigger();
    auto* menu = window.findChild<QMenu*>(QLatin1String(name));
    if (!menu)
        return false;
    window.menuBar()->setActiveAction(menu->menuAction());
    settle();
    QRect area = window.frameGeometry().united(menu->geometry());
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder
                         + QStringLiteral("/menu-%1-%2.png")
                               .arg(QLatin1String(at28::kSkinMenu[size_t(index)].caption), QLatin1String(name));
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    menu->hide();
    window.menuBar()->setActiveAction(nullptr);
    settle();
    return saved;
}

// Dispositivo > Seleccionar open with the AT28C256 chosen, over a window
// whose title names it: "chips-<skin>.png". The AT28C64B is chosen again after.
bool shootChipMenu(at28::MainWindow& window, int index, const QString& folder)
{
    skinAction(window, index)->trigger();
    auto* dispositivo = window.findChild<QMenu*>(QStringLiteral("menudispositivo"));
    auto* chips = window.findChild<QMenu*>(QStringLiteral("menuseleccionar"));
    auto* c256 = window.findChild<QAction*>(QStringLiteral("opcionchip_AT28C256"));
    if (!dispositivo || !chips || !c256)
        return false;
    c256->trigger();
    window.menuBar()->setActiveAction(dispositivo->menuAction());
    settle();
    dispositivo->setActiveAction(chips->menuAction());
    chips->popup(dispositivo->geometry().topRight() + dispositivo->actionGeometry(chips->menuAction()).topLeft());
    chips->setActiveAction(c256);
    settle();
    QRect area = window.frameGeometry().united(dispositivo->geometry()).united(chips->geometry());
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path =
        folder + QStringLiteral("/chips-%1.png").arg(QLatin1String(at28::kSkinMenu[size_t(index)].caption));
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    chips->hide();
    dispositivo->hide();
    window.menuBar()->setActiveAction(nullptr);
    window.seleccionarChip(at28::chip::defaultChip());
    settle();
    return saved;
}

// The editor with typed bytes (a fill among them), a verify's differences,
// the cells the loaded file left alone and, in a second picture, the rows
// past the chip's end: editor-<skin>.png and editor-<skin>-fin.png; then the
// find and fill dialogs over the window, tools-<skin>-buscar.png and
// tools-<skin>-llenar.png.
bool shootEditor(at28::MainWindow& window, ShotDialogs& dialogs, int index, const QString& folder)
{
    const QString skin = QLatin1String(at28::kSkinMenu[size_t(index)].caption);
    skinAction(window, index)->trigger();
    at28::EditorGrids& editor = window.editor();
    editor.clearEdits();
    window.edit_Click();
    editor.fill(0x3E0, 0x3EF, 0xEA);
    at28::FlexGrid* hex = editor.fghex();
    hex->setTopRow(0x3C);
    editor.goTo(0x3D4);
    QTest::keyClicks(editor.HEXcelda(), QStringLiteral("c3a5"));
    editor.goTo(0x404, true);
    QTest::keyClicks(editor.txtcelda(), QStringLiteral("Hola"));
    editor.markDifferences({0x3C8, 0x3C9, 0x3CA});
    settle();
    auto save = [&](const QString& name) {
        const QString path = folder + QStringLiteral("/editor-%1%2.png").arg(skin, name);
        const bool saved = window.grab().save(path);
        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
        return saved;
    };
    bool all = save(QString());
    editor.goTo(0x1FF6);
    hex->setTopRow(506);
    settle();
    all = save(QStringLiteral("-fin")) && all;
    for (const char* name : {"buscar", "llenar"}) {
        dialogs.shoot = [&, name](QWidget* box) {
            all = shootOver(window, box, folder + QStringLiteral("/tools-%1-%2.png").arg(skin, QLatin1String(name))) && all;
        };
        if (QLatin1String(name) == QLatin1String("buscar"))
            window.opcionbuscar_Click();
        else
            window.opcionllenar_Click();
    }
    dialogs.shoot = nullptr;
    editor.clearMarks();
    window.edit_Click();
    settle();
    return all;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTranslator qtSpanish;
    if (at28::loadQtSpanish(qtSpanish))
        QCoreApplication::installTranslator(&qtSpanish);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Device of the board."), QStringLiteral("path")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("load"), QStringLiteral("Program file shown in the editor."), QStringLiteral("file")});
    parser.process(app);
    const QString folder = parser.value(QStringLiteral("out"));
    if (parser.value(QStringLiteral("port")).isEmpty() || folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fputs("at28shots: --port and a writable --out are needed\n", stderr);
        return 2;
    }

    bool all = shootSplash(folder);
    ShotDialogs dialogs(parser.value(QStringLiteral("load")));
    NoShell shell;
    at28::MainWindow window(parser.value(QStringLiteral("port")), dialogs, shell);
    window.move(kMargin * 2, kMargin * 2);
    window.mostrar();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.abrir_Click();
    settle();

    for (int i = 0; i < at28::kSkinCount; ++i)
        all = shoot(window, i, folder) && all;
    for (int i = 0; i < at28::kSkinCount; ++i)
        all = shootStatus(window, i, folder) && all;
    for (int i : {4, 7})  // Media and TopSecret: a light skin and a dark one
        all = shootTools(window, dialogs, i, folder) && all;
    for (int i : {4, 6})  // Media and Paper
        for (const char* menu : {"menuarchivo", "menudispositivo"})
            all = shootMenu(window, i, menu, folder) && all;
    for (int i : {4, 7})
        all = shootMaximised(window, i, folder) && all;
    for (int i : {4, 6})
        all = shootChipMenu(window, i, folder) && all;
    for (int i : {4, 7})
        all = shootEditor(window, dialogs, i, folder) && all;
    return all ? 0 : 1;
}
