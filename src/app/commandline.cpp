/*
 * Turns the program's arguments into a CommandLine value, and finds and orders the serial ports.
 * The parser shows and opens nothing: help, version and errors come back as an action for the
 * caller to carry out. The default port and the help text both use the same ranked list, so the
 * first port that help shows is the one taken without --port.
 */
#include "app/commandline.h"

#include <QSerialPortInfo>
#include <QSet>
#include <algorithm>

namespace at28 {
namespace {

// Qt's own options that take a value; QApplication removes them itself.
const QSet<QString>& qtValueOptions()
{
    // Needed so that the parser can step over the value too; otherwise the "fusion" of "-style
    // fusion" would be taken for the program file.
    static const QSet<QString> options = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
        "-qwindowtitle", "-qwindowicon", "-display", "-geometry", "-style", "-stylesheet",
        "-session", "-name", "-title", "-visual", "-qmljsdebugger"};
    return options;
}

const QSet<QString>& qtFlagOptions()
{
    static const QSet<QString> options = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                          "-sync", "-testability"};
    return options;
}

// The lower rank is listed first: USB adapters, then built-in serial ports, then whatever else the
// system reports.
int portRank(const QString& name)
{
    if (name.startsWith("ttyUSB") || name.startsWith("ttyACM"))
        return 0;
    if (name.startsWith("ttyS"))
        return 1;
    return 2;
}

CommandLine failure(const QString& message)
{
    // Starts from a fresh object, so nothing read before the mistake reaches the caller.
    CommandLine c;
    c.action = CommandLine::Action::Error;
    c.message = message;
    return c;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine c;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Help and version do not end the loop. A mistake further on still gives an error, and if
        // both are asked for, the later one wins.
        if (a == "--help" || a == "-h") {
            c.action = CommandLine::Action::Help;
        } else if (a == "--version" || a == "-v") {
            c.action = CommandLine::Action::Version;
        } else if (a == "--classic") {
            c.classic = true;
        } else if (a == "--comprobar") {
            c.check = true;
        } else if (a == "--port" || a == "-p") {
            if (i + 1 >= arguments.size())
                return failure(QStringLiteral("la opcion %1 necesita un dispositivo (--port /dev/ttyUSB0)").arg(a));
            c.port = arguments[++i];
            if (c.port.isEmpty())
                return failure(QStringLiteral("la opcion %1 necesita un dispositivo (--port /dev/ttyUSB0)").arg(a));
        } else if (a.startsWith("--port=")) {
            // 7 is the length of "--port=".
            c.port = a.mid(7);
            if (c.port.isEmpty())
                return failure(QStringLiteral("la opcion --port necesita un dispositivo (--port /dev/ttyUSB0)"));
        } else if (qtValueOptions().contains(a) && i + 1 < arguments.size()) {
            // A Qt option that stands last, without its value, does not get here; it falls through
            // to the final test and is refused as unknown.
            ++i;
        } else if (!a.startsWith(QLatin1Char('-')) && c.file.isEmpty()) {
            c.file = a;
        } else if (!a.startsWith(QLatin1Char('-'))) {
            return failure(QStringLiteral("solo se puede abrir un archivo: %1").arg(a));
        } else if (!qtFlagOptions().contains(a)) {
            // Qt's flags without a value pass silently; any other word with a dash ends here, so a
            // mistyped option is not ignored.
            return failure(QStringLiteral("opcion desconocida: %1").arg(a));
        }
    }
    return c;
}

QStringList rankedPorts()
{
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // Names of equal rank are compared as text, so ttyS10 comes before ttyS2. From ttyS0, ttyUSB0
    // and ttyACM0 the order becomes ttyACM0, ttyUSB0, ttyS0.
    std::stable_sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        const int ra = portRank(a.portName()), rb = portRank(b.portName());
        if (ra != rb)
            return ra < rb;
        return a.portName() < b.portName();
    });
    QStringList names;
    // The system location is the full device path, such as /dev/ttyUSB0, the form that --port
    // takes.
    for (const QSerialPortInfo& p : ports)
        names << p.systemLocation();
    return names;
}

QString defaultPort()
{
    const QStringList ports = rankedPorts();
    // The fallback is a fixed name, given without checking that the device exists. The help text
    // repeats it, so the two must change together.
    return ports.isEmpty() ? QStringLiteral("/dev/ttyS0") : ports.first();
}

QString helpText()
{
    QString text = QStringLiteral(
        "Uso: at28prog [--port DISPOSITIVO] [--classic] [ARCHIVO]\n"
        "Programador de memorias EEPROM AT28C16, AT28C64, AT28C64B y AT28C256 por puerto\n"
        "serie (9600 8N1); la memoria se elige en Dispositivo > Seleccionar.\n"
        "Con ARCHIVO la ventana se abre con ese archivo de programa cargado.\n"
        "\n"
        "  -p, --port DISPOSITIVO  el puerto serie del programador (p. ej. /dev/ttyUSB0)\n"
        "  --classic               solo el protocolo clasico (9600 baudios), tambien con el\n"
        "                          programador propio, que si no trabaja en modo rapido\n"
        "  --comprobar             comprueba la instalacion: abre la ventana sin mostrarla,\n"
        "                          dice que skins y que ayuda encuentra y termina\n"
        "  -h, --help              muestra esta ayuda y los puertos encontrados\n"
        "  -v, --version           muestra la version\n"
        "\n"
        "Sin --port se usa el primer puerto de la lista (adaptadores USB primero).\n"
        "Puertos encontrados:\n");
    // The ports are looked up on each call, so the help shows those present at that moment.
    const QStringList ports = rankedPorts();
    if (ports.isEmpty())
        text += QStringLiteral("  (ninguno; se usara /dev/ttyS0)\n");
    for (const QString& p : ports)
        text += QStringLiteral("  %1\n").arg(p);
    return text;
}

QString versionText()
{
    // The literals are joined at compile time, so AT28_VERSION must be a macro that expands to a
    // quoted string.
    return QStringLiteral("at28prog " AT28_VERSION "\n");
}

}  // namespace at28
