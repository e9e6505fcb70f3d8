/*
 * Takes a run from its arguments to its exit code when a command is named. run() settles what it
 * can before a board is spoken to (options, default chip and port, one device named twice), then
 * passes the completed Options to one command function. Help and the chip table leave before a
 * port is looked up. hasDisplay() and noDisplayText() serve runs that want a window instead.
 */
#include "cli/cli.h"

#include "cli/boardhost.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "link/boardstate.h"

#include <QCoreApplication>

namespace at28::cli {
namespace {

// Quiet, the message alone: one line for each failure.
QString usageError(const QString& command, const QString& message, bool quiet)
{
    if (quiet)
        return QStringLiteral("at28prog: %1").arg(message);
    const QString help = command.isEmpty() ? QStringLiteral("at28prog --help")
                                           : QStringLiteral("at28prog %1 --help").arg(command);
    return QStringLiteral("at28prog: %1\nPruebe '%2'.").arg(message, help);
}

// Two --port that lead to one device (one name twice, a link and its
// target) would have one board run two commands at once.
QString sameDeviceTwice(const QStringList& ports)
{
    // Each pair is compared once; a single port makes no pair, and the empty string returned means
    // no clash.
    for (int i = 0; i < ports.size(); ++i)
        for (int j = i + 1; j < ports.size(); ++j)
            if (ports[i] == ports[j] || sameDevice(ports[i], ports[j]))
                return QStringLiteral("--port nombra dos veces el mismo dispositivo: %1 y %2").arg(ports[i], ports[j]);
    return QString();
}

int runCommand(const Options& options, Console& console)
{
    switch (options.command) {
    case Command::Read:
        return readCommand(options, console);
    case Command::Write:
        return writeCommand(options, console);
    case Command::Verify:
        return verifyCommand(options, console);
    case Command::Erase:
        return eraseCommand(options, console);
    case Command::Blank:
        return blankCommand(options, console);
    case Command::Lock:
        return protectionCommand(options, console, true);
    case Command::Unlock:
        return protectionCommand(options, console, false);
    // run() has already answered Chips, so only Probe gets past the switch; a new Command without
    // a case would probe too.
    case Command::Probe:
    case Command::Chips:
        break;
    }
    return probeCommand(options, console);
}

}  // namespace

bool isCommandLine(const QStringList& arguments)
{
    // A mistyped first word counts as well, so it gets a usage error rather than a window.
    return namesCommand(arguments.mid(1)) || (arguments.size() > 1 && !arguments[1].startsWith(QLatin1Char('-')));
}

int run(int argc, char* argv[], const Defaults& defaults)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("at28prog"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const Parsed parsed = parseOptions(arguments);
    if (!parsed.options) {
        Console(false).err(usageError(parsed.command, parsed.error, parsed.quiet));
        return kExitUsage;
    }
    Options options = *parsed.options;
    if (options.help) {
        Console(false).out(commandHelp(options.command).chopped(1));
        return kExitDone;
    }
    if (options.command == Command::Chips) {
        Console(false).out(chipsTable().chopped(1));
        return kExitDone;
    }
    // --chip wins over the remembered chip. Only this callback may be left unset: port and classic
    // are called untested, and an empty std::function throws.
    if (!options.chip && defaults.chip)
        options.chip = chip::find(defaults.chip().toStdString());
    const bool dataOnStdout = options.json || (options.command == Command::Read && isStandardStream(options.file));
    Console console(options.quiet, dataOnStdout);
    if (options.ports.isEmpty()) {
        const DefaultPort port = defaults.port();
        options.ports << port.device;
        console.err(QStringLiteral("Puerto: %1 (%2)").arg(port.device, port.origin));
        // The default port joins the options after parsing, so it has its own check here.
        if (const QString error = checkPorts(options); !error.isEmpty()) {
            console.err(usageError(options.name, error, options.quiet));
            return kExitUsage;
        }
    }
    if (const QString twice = sameDeviceTwice(options.ports); !twice.isEmpty()) {
        console.err(usageError(options.name, twice, options.quiet));
        return kExitUsage;
    }
    // The remembered setting can only add classic mode; with it on, lock and unlock end as usage
    // errors even without --classic.
    options.classic = options.classic || defaults.classic();
    // Needs the application object made above, and must stay a named local: it has to live until
    // the command returns.
    const StopSignals stopSignals;
    const int code = runCommand(options, console);
    // A signal outranks the command's own code: SIGINT, number 2, gives 130.
    return StopSignals::received() != 0 ? 128 + StopSignals::received() : code;
}

QString commandsHelp()
{
    return commandsSummary();
}

bool hasDisplay(const QStringList& arguments)
{
    // A variable that is set but empty does not count as a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    // The platform's name is not looked at, so one without a screen passes too.
    for (const QString& a : arguments)
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform"))
            return true;
    return false;
}

QString noDisplayText()
{
    return QStringLiteral(
        "at28prog: no hay pantalla para la ventana (ni DISPLAY, ni WAYLAND_DISPLAY, ni QT_QPA_PLATFORM).\n"
        "Sin ventana, use las ordenes:\n"
        "  at28prog read ARCHIVO --port DISPOSITIVO     lee el chip en ARCHIVO\n"
        "  at28prog write ARCHIVO --port DISPOSITIVO    graba ARCHIVO y lo verifica\n"
        "  at28prog verify ARCHIVO --port DISPOSITIVO   compara el chip con ARCHIVO\n"
        "  at28prog probe --port DISPOSITIVO            comprueba el programador\n"
        "Pruebe 'at28prog --help'.\n");
}

}  // namespace at28::cli
