// The chip in the socket, as chosen in "&Dispositivo" > "&Seleccionar": the
// commands, the editor and every text that names the chip or its size follow
// it. The AT28C64B's texts are the program's own and stay as they always were.

#include "app/mainwindow.h"

#include "app/commandrunner.h"
#include "app/windowhost.h"
#include "app/windowsettings.h"
#include "editor/editorgrids.h"
#include "image/imagedisplay.h"
#include "link/chipcommands.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace at28 {

namespace {

const QString kTitleSeparator = QStringLiteral("   [");

QString lastAddress(const chip::Chip& c)
{
    return QString::fromStdString(hexPadded(int(c.bytes - 1), 4));
}

}  // namespace

// The program's own texts write the default chip "AT28c64b"; another chip
// is named as its maker writes it.
QString MainWindow::withChipName(const QString& text) const
{
    const chip::Chip& c = chip();
    if (&c == &chip::defaultChip())
        return text;
    return QString(text).replace(QStringLiteral("AT28c64b"), chipName(c));
}

QString MainWindow::memoryText() const
{
    const chip::Chip& c = chip();
    const QString head = QStringLiteral("Memoria: %1, %2 Bytes (0000-%3), ").arg(chipName(c)).arg(c.bytes).arg(lastAddress(c));
    if (c.writesPages())
        return head + QStringLiteral("paginas de %1 Bytes").arg(c.pageBytes);
    return head + QStringLiteral("sin paginas, se escribe byte a byte");
}

void MainWindow::buildChipMenu(QMenu* dispositivo)
{
    m_chipMenu = dispositivo->addMenu(QStringLiteral("&Seleccionar"));
    m_chipMenu->setObjectName("menuseleccionar");
    QAction* entry = m_chipMenu->menuAction();
    entry->setObjectName("opcionseleccionar");
    // Ctrl+S, the entry's key, opens the list under the menu bar.
    const QKeySequence key("Ctrl+S");
    entry->setShortcut(key);
    m_menuKeys << key;
    connect(entry, &QAction::triggered, this, [this] {
        if (!m_chipMenu->isVisible())
            m_chipMenu->popup(menuBar()->mapToGlobal(menuBar()->rect().bottomLeft()));
    });
    auto* group = new QActionGroup(m_chipMenu);
    group->setExclusive(true);
    for (const chip::Chip* c : chip::offered()) {
        QAction* a = m_chipMenu->addAction(chipName(*c));
        a->setObjectName(QStringLiteral("opcionchip_") + chipName(*c));
        a->setCheckable(true);
        a->setChecked(c == &chip());
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, c] { seleccionarChip(*c); });
    }
}

const chip::Chip& MainWindow::chip() const
{
    return m_runner->chip();
}

void MainWindow::seleccionarChip(const chip::Chip& c)
{
    if (m_blocker.active()) {  // the running command keeps its chip, and the list shows it
        checkChipEntry(chip());
        return;
    }
    const bool changed = &c != &chip();
    useChip(c);
    m_settings->setChip(chipName(c));
    if (changed)
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Memoria elegida: %1, %2 Bytes (0000-%3)")
                                                    .arg(chipName(c))
                                                    .arg(c.bytes)
                                                    .arg(lastAddress(c)));
}

void MainWindow::useChip(const chip::Chip& c)
{
    m_runner->setChip(c);
    m_wholeSectors->setEnabled(c.kind == chip::Kind::Flash);
    m_editor->setChipBytes(int(c.bytes));
    checkChipEntry(c);
    showReadSize();
    const QString port = windowTitle().section(kTitleSeparator, 1);
    setWindowTitle(withChipName(kWindowTitle) + (port.isEmpty() ? QString() : kTitleSeparator + port));
}

void MainWindow::checkChipEntry(const chip::Chip& c)
{
    for (QAction* a : m_chipMenu->actions())
        if (a->text() == chipName(c))
            a->setChecked(true);
}

// The name a settings file holds; one no chip answers to leaves the default.
void MainWindow::useRememberedChip()
{
    const QString name = m_settings->chip();
    if (name.isEmpty())
        return;
    if (const chip::Chip* c = chip::find(name.toStdString()))
        useChip(*c);
}

}  // namespace at28
