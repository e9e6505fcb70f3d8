#include "app/commandline.h"
#include "app/desktopshell.h"
#include "app/dialogs.h"
#include "app/frmsplash.h"
#include "app/mainwindow.h"
#include "app/portsettings.h"
#include "app/qtspanish.h"
#include "cli/cli.h"

#include <QAccessible>
#include <QApplication>
#include <QTranslator>
#include <cstdio>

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
    if (at28::cli::isCommandLine(arguments))
        return at28::cli::run(argc, argv, {&windowPort, &at28::rememberedClassic});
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
    if (port.remembered)
        window.showPortInTitle();
    window.setClassicOnly(options.classic || at28::rememberedClassic());
    at28::FrmSplash splash([&window] { window.mostrar(); });
    splash.show();
    return app.exec();
}
