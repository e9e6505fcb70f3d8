// The main window's tools beside the classic commands: erase and blank check,
// the port dialog, the information box, stopping a command and the help.

#include "app/mainwindow.h"

#include "app/commandrunner.h"
#include "app/helpwindow.h"
#include "app/picturebutton.h"
#include "app/portdialog.h"
#include "app/portsettings.h"
#include "app/skinengine.h"
#include "app/windowsettings.h"
#include "app/windowhost.h"
#include "editor/editorgrids.h"
#include "image/checksum.h"
#include "link/boardworker.h"
#include "link/chipcommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextBrowser>

namespace at28 {

namespace {

// showPortInTitle cuts the title at the first occurrence of this text, so the base title must not
// contain it.
const QString kTitleSeparator = QStringLiteral("   [");

QString joinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

void MainWindow::buildTools()
{
    // A command can teach the runner which board is attached; the protection buttons depend on
    // that, so they are worked out again at that moment.
    m_runner->setOnBoardLearnt([this] { showProtection(); });
    m_blocker.setOnEscape([this] { m_runner->requestStop(false); });
    // Not from inside the key or close event that asked: from the event loop
    // the command waits in.
    m_runner->setOnStopRequest([this] { QMetaObject::invokeMethod(this, &MainWindow::askToStop, Qt::QueuedConnection); });
}

// ---------------------------------------------------------------- erase and blank check

void MainWindow::borrar_Click()
{
    // The button looks pressed while the question is open. A refusal never reaches runChipCommand,
    // so the look is undone by hand before returning.
    pressedLook(m_borrar);
    const QString text = QStringLiteral("¿Borrar la memoria %1 del programador en %2?\r\n"
                                        "Se escribira FF en sus %3 Bytes y se leera de nuevo para comprobarlo.\r\n"
                                        "El archivo cargado no cambia.")
                             .arg(chipName(chip()), portInUse())
                             .arg(chip().bytes);
    if (!m_dialogs.question(this, QStringLiteral("Borrar el dispositivo"), text)) {
        releasedLook(m_borrar);
        return;
    }
    // The command gets its own copy of the current read image, not m_read itself. The lambda holds
    // the shared pointer, so the copy lives as long as the lambda does, and showRead receives the
    // same copy.
    const auto read = std::make_shared<ReadImage>(*m_read);
    runChipCommand(m_borrar, [this, read](BoardSession& s) { s.commands.borrar(*read, showRead(s, read)); });
}

void MainWindow::opcionvacio_Click()
{
    // A read under another name: the read button shows it running.
    m_commandName = QStringLiteral("vacio");
    // The same arrangement as in borrar_Click: comprobarVacio works on a shared copy of the read
    // image. The command name was set before the run starts, and endCommand clears it, so it lasts
    // for one command.
    const auto read = std::make_shared<ReadImage>(*m_read);
    runChipCommand(m_leer, [this, read](BoardSession& s) { s.commands.comprobarVacio(*read, showRead(s, read)); });
}

void MainWindow::logChecksum(const Checksum& c)
{
    m_host->appendLog(m_host->timeOfDay() + QString::fromStdString(checksumText(c, int(chip().bytes))));
}

// Off unless chosen: GRABAR's verdict stays the board's echo of every byte,
// as it always was; on, each byte is read back once more after programming.
void MainWindow::opcionverificardespues_Click(bool on)
{
    m_settings->setVerifyAfterWrite(on);
    // The setting is stored first, then the check mark is brought into line. It is touched only
    // when it differs, so a call that came from the mark itself does not set it again.
    if (m_verifyAfter->isChecked() != on)
        m_verifyAfter->setChecked(on);
}

bool MainWindow::verifyAfterWrite() const
{
    return m_settings->verifyAfterWrite();
}

bool MainWindow::checkInstallation(QString& report)
{
    // True needs both that all kSkinCount skins load and that the help index is on screen with
    // text. The report is filled in either case. As a side effect the help window is left open.
    int skins = 0;
    // Each file is loaded into a temporary SkinEngine, so the skin in m_skin stays as it was.
    for (int i = 0; i < kSkinCount; ++i)
        skins += SkinEngine().loadSkin(skinFilePath(programFolder(), i)) ? 1 : 0;
    // This must come before helpWindow(), which returns null while no help window exists.
    opcioniraweb_Click();
    const HelpWindow* help = helpWindow();
    const QString page = helpPath(programFolder(), QString::fromLatin1(kHelpIndex));
    // The null test has to come first. An existing file is not enough: a page that renders as
    // blank text counts as not shown.
    const bool helpShown = help && help->page() == QLatin1String(kHelpIndex) && QFileInfo(page).isFile()
                           && !help->browser()->toPlainText().trimmed().isEmpty();
    report = QStringLiteral("skins: %1 de %2 en %3\n").arg(skins).arg(kSkinCount).arg(programFolder() + "/skins")
             + QStringLiteral("skin: %1\n").arg(m_skin->skinName())
             + QStringLiteral("ayuda: %1 %2\n").arg(page, helpShown ? QStringLiteral("mostrada")
                                                                     : QStringLiteral("no encontrada"));
    return skins == kSkinCount && helpShown;
}

// ---------------------------------------------------------------- stopping a command

void MainWindow::endCommand()
{
    // Only ProbeFailed is recorded as no connection. Any other outcome takes the second branch, so
    // a command that fails after its probe still leaves the programmer noted as connected. The
    // text goes to m_lastProbe, which the information box shows.
    m_commandName.clear();
    const QString when = QStringLiteral(" (ultima orden, ") + m_host->timeOfDay() + QLatin1Char(')');
    // The frame's probe failed: the port did not open or "c" did not come back.
    if (m_runner->lastOutcome() == CommandOutcome::ProbeFailed)
        m_lastProbe = QStringLiteral("Sin conexion con el programador en ") + portInUse() + when;
    else
        m_lastProbe = QStringLiteral("Programador conectado en ") + portInUse() + when;
    showProtection();
    // Closing comes last, when the probe text and the buttons are already up to date.
    if (m_runner->closeAfter())
        close();
}

// ---------------------------------------------------------------- fast mode and protection

void MainWindow::setClassicOnly(bool classic)
{
    m_runner->setClassicOnly(classic);
    // showProtection reads classicOnly() back from the runner, so the runner has to be told first.
    showProtection();
}

bool MainWindow::classicOnly() const
{
    return m_runner->classicOnly();
}

void MainWindow::showProtection()
{
    const CommandRunner::KnownBoard& board = m_runner->board();
    // Protection needs all three: the fast protocol allowed, a board already identified, and a
    // board that reports it can protect. Until a board is known both buttons stay disabled.
    const bool can = !classicOnly() && board.known && board.info.canProtect();
    if (m_proteger)
        m_proteger->setEnabled(can);
    if (m_desproteger)
        m_desproteger->setEnabled(can);
}

void MainWindow::opcionproteger_Click()
{
    m_commandName = QStringLiteral("proteger");
    // The write button stands for this command while it runs. No image is involved, so the lambda
    // captures nothing.
    runChipCommand(m_grabar, [](BoardSession& s) { s.commands.proteger(); });
}

void MainWindow::opciondesproteger_Click()
{
    m_commandName = QStringLiteral("desproteger");
    runChipCommand(m_grabar, [](BoardSession& s) { s.commands.desproteger(); });
}

QString MainWindow::boardText() const
{
    // An empty result means there is nothing to tell, and opcioinformacion_Click then leaves the
    // line out.
    if (classicOnly() || !m_runner->board().known)
        return QString();
    const BoardInfo& board = m_runner->board().info;
    // Another maker's board returns here, so its version and speed are not quoted.
    if (!board.ours)
        return QStringLiteral("Programador: de otro fabricante, protocolo clasico a 9600 baudios");
    const int baud = m_runner->board().baud;
    // Version 1, 2 at 115200 baud with protection gives "Programador: propio, firmware 1.2; modo
    // rapido a 115200 baudios, con proteccion de escritura". The parentheses around each choice
    // are needed because + binds tighter than ?:.
    return QStringLiteral("Programador: propio, firmware %1.%2; ").arg(board.versionMajor).arg(board.versionMinor)
        + (baud > 9600 ? QStringLiteral("modo rapido a %1 baudios").arg(baud)
                       : QStringLiteral("modo clasico a 9600 baudios"))
        + (board.canProtect() ? QStringLiteral(", con proteccion de escritura") : QString());
}

// The command goes on while the user answers; a Yes ends it at the next block
// boundary on the board's thread.
void MainWindow::askToStop()
{
    m_runner->askToStop();
}

bool MainWindow::stopRequested()
{
    return m_runner->stopRequested();
}

// ---------------------------------------------------------------- the port

void MainWindow::noteStartupProbe(ProbeResult probe, const QString& reason)
{
    const QString when = QStringLiteral(" (al iniciar, ") + m_host->timeOfDay() + QLatin1Char(')');
    // The reason is used only when the port could not be opened; the other two results ignore it.
    switch (probe) {
    case ProbeResult::Connected:
        m_lastProbe = QStringLiteral("Programador conectado en ") + portInUse() + when;
        break;
    case ProbeResult::NotConnected:
        m_lastProbe = QStringLiteral("Sin respuesta correcta a \"c\" en ") + portInUse() + when;
        break;
    case ProbeResult::CannotOpen:
        m_lastProbe = QStringLiteral("No se puede abrir ") + portInUse() + QStringLiteral(": ") + reason + when;
        break;
    }
}

QString MainWindow::portInUse() const
{
    return m_runner->device();
}

void MainWindow::usePort(const QString& device)
{
    // The worker is replaced first, because portInUse() asks the runner for its device and the
    // title is built from that answer.
    m_runner->useWorker(std::make_unique<BoardWorker>(device, *m_host));
    showProtection();
    showPortInTitle();
}

void MainWindow::showPortInTitle()
{
    // section() returns the part before the first separator, or the whole title when there is
    // none. "X   [COM3]" is cut to "X" and becomes "X   [COM5]", so repeated changes do not pile
    // up.
    setWindowTitle(windowTitle().section(kTitleSeparator, 0, 0) + kTitleSeparator + portInUse() + QLatin1Char(']'));
}

void MainWindow::opcioncomunicacion_Click()
{
    if (m_blocker.active())  // the port belongs to the running command
        return;
    PortDialog dialog(portInUse(), this, classicOnly());
    m_skin->applyTo(&dialog);
    const bool accepted = m_dialogs.showDialog(dialog);
    // This stands before the test for Cancel, so a probe made in the dialog is recorded even when
    // its port is not taken.
    if (dialog.probed())
        m_lastProbe = probeText(dialog.lastProbe()) + QStringLiteral(" (Probar, ") + m_host->timeOfDay() + QLatin1Char(')');
    const QString chosen = dialog.chosenPort();
    if (!accepted || chosen.isEmpty())
        return;
    // Accepting the same port again also builds a new worker.
    usePort(chosen);
    rememberPort(chosen);
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Puerto del programador: ") + chosen);
    if (dialog.classicOnly() != classicOnly()) {
        // The order matters: rememberClassic is given classicOnly(), which already reads the new
        // value from the runner.
        setClassicOnly(dialog.classicOnly());
        rememberClassic(classicOnly());
        m_host->appendLog(m_host->timeOfDay() + (classicOnly() ? QStringLiteral("... Solo el protocolo clasico")
                                                               : QStringLiteral("... Modo rapido con el programador propio")));
    }
}

void MainWindow::opcioinformacion_Click()
{
    QStringList lines = {
        QStringLiteral("Puerto en uso: ") + portInUse(),
        QStringLiteral("Linea: 9600 baudios, 8 bits de datos, sin paridad, 1 bit de parada, sin control de flujo"),
        memoryText(),
        QStringLiteral("Ultima prueba: ") + (m_lastProbe.isEmpty() ? QStringLiteral("ninguna todavia") : m_lastProbe),
        QStringLiteral("Version del programa: at28prog ") + QStringLiteral(AT28_VERSION),
    };
    const QString board = boardText();
    // Index 3 puts the board after the memory line and before the last probe. Adding or removing a
    // line above that point means changing the index.
    if (!board.isEmpty())
        lines.insert(3, board);
    m_dialogs.message(this, QStringLiteral("Informacion del programador"), joinLines(lines), Dialogs::Icon::None);
}

// ---------------------------------------------------------------- help

void MainWindow::showHelp(const char* page)
{
    // The window deletes itself when closed and m_help then reads as null, so the next request
    // builds a fresh one. While it is open, the same window is reused and only its page changes.
    if (!m_help) {
        m_help = new HelpWindow(programFolder(), this);
        m_help->setAttribute(Qt::WA_DeleteOnClose);
        m_skin->applyTo(m_help);
    }
    m_help->showPage(QString::fromLatin1(page));
    m_help->show();
    // A window that is already open may lie behind others; show() alone would not bring it
    // forward.
    m_help->raise();
    m_help->activateWindow();
}

HelpWindow* MainWindow::helpWindow() const
{
    // Null before the first help request and again after the window has been closed.
    return m_help.data();
}

void MainWindow::opcioniraweb_Click()
{
    showHelp(kHelpIndex);
}

void MainWindow::opcpion_como_grabar_Click()
{
    showHelp(kHelpGrabar);
}

void MainWindow::opcion_como_leer_Click()
{
    showHelp(kHelpLeer);
}

void MainWindow::opcion_como_editar_Click()
{
    showHelp(kHelpEditar);
}

}  // namespace at28
