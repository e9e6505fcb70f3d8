#include "app/commandline.h"
#include "app/desktopshell.h"
#include "app/dialogs.h"
#include "app/frmsplash.h"
#include "app/mainwindow.h"
#include "app/portsettings.h"
#include "app/qtspanish.h"
#include "app/windowsettings.h"
#include "cli/cli.h"
#include "cli/options.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QTranslator>
#include <cstdio>
#include <utility>

namespace {

// "at28prog FILE", as the desktop's "Abrir con" runs it: a first word that is
// no command but names a file opens the window with the file. Any other word
// is the command line's, which says what it makes of it.
bool opensWindow(const QStringList& arguments)
{
    if (!at28::cli::isCommandLine(arguments))
        return true;
    const QString& word = arguments[1];
    return !at28::cli::isCommandName(word) && QFileInfo::exists(word);
}

}  // namespace

// The window's port for a command without --port, and where it came from.
static at28::cli::DefaultPort windowPort()
{
    const at28::PortChoice port = at28::portToUse(QString());
    return {port.device, port.remembered ? QStringLiteral("el recordado de la ventana")
                                         : QStringLiteral("el primero del sistema")};
}

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A command runs without the window: no QApplication, no display needed.
    if (!opensWindow(arguments))
        return at28::cli::run(argc, argv, {&windowPort, &at28::rememberedClassic, &at28::rememberedChip});
    const at28::CommandLine options = at28::parseCommandLine(arguments);
    switch (options.action) {
    case at28::CommandLine::Action::Help:
        std::fputs(at28::helpText().toLocal8Bit().constData(), stdout);
        std::fputs(("\n" + at28::cli::commandsHelp()).toLocal8Bit().constData(), stdout);
        return 0;
    case at28::CommandLine::Action::Version:
        std::fputs(at28::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case at28::CommandLine::Action::Error:
        std::fprintf(stderr, "at28prog: %s\nPruebe 'at28prog --help'.\n", options.message.toLocal8Bit().constData());
        return 2;
    case at28::CommandLine::Action::Run:
        break;
    }
    // Without a display QApplication would abort; say how to work without one.
    if (!at28::cli::hasDisplay(arguments)) {
        std::fputs(at28::cli::noDisplayText().toLocal8Bit().constData(), stderr);
        return at28::cli::kExitUsage;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("at28prog"));
    QApplication::setApplicationVersion(QStringLiteral(AT28_VERSION));
    QAccessible::setActive(true);
    QTranslator qtSpanish;
    if (at28::loadQtSpanish(qtSpanish))
        QCoreApplication::installTranslator(&qtSpanish);

    at28::QtDialogs dialogs;
    at28::SystemDesktopShell shell;
    const at28::PortChoice port = at28::portToUse(options.port);
    at28::MainWindow window(port.device, dialogs, shell);
    window.useSettings(std::make_unique<at28::WindowSettings>(at28::WindowSettings::userFile()));
    if (port.remembered)
        window.showPortInTitle();
    window.setClassicOnly(options.classic || at28::rememberedClassic());
    if (options.check) {
        window.mostrar();
        QString report;
        const bool found = window.checkInstallation(report);
        std::fputs(report.toLocal8Bit().constData(), stdout);
        return found ? 0 : 1;
    }
    at28::FrmSplash splash([&window, file = options.file]() mutable {
        window.mostrar();
        if (!file.isEmpty())
            window.abrirArchivo(std::exchange(file, QString()));
    });
    splash.show();
    return app.exec();
}
