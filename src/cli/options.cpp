#include "cli/options.h"

#include <array>

namespace at28::cli {
namespace {

struct CommandInfo {
    Command command;
    const char* name;
    const char* usage;    // after "at28prog NAME"
    const char* summary;  // one line
    const char* details;  // what it does, the lines after the usage
    bool takesFile;
    bool severalPorts;    // several boards at once
    bool verifies;        // takes --no-verify
};

// A new command is a row here and a function in commands.cpp.
const std::array<CommandInfo, 8> kCommands{{
    {Command::Read, "read", "ARCHIVO [opciones]", "lee el chip entero y lo guarda en ARCHIVO",
     "Lee los 8192 bytes del chip y los guarda en ARCHIVO: Intel HEX (.hex), Motorola\n"
     "S-record (.srec, .s19, .mot) o binario (.bin, .rom), segun la extension o --format;\n"
     "con otra extension, Intel HEX. Lee un solo programador.\n",
     true, false, false},
    {Command::Write, "write", "ARCHIVO [opciones]", "graba ARCHIVO en el chip y lo verifica",
     "Graba en el chip los registros de ARCHIVO y luego verifica el chip contra el archivo.\n"
     "Un .bin o .rom (o --format bin) se toma como bytes desde la direccion 0000; cualquier\n"
     "otro archivo se lee como Intel HEX o S-record segun su primer caracter.\n"
     "Datos por encima de 1FFF caen en el chip desde 0000: se pregunta antes (--yes responde).\n",
     true, true, true},
    {Command::Verify, "verify", "ARCHIVO [opciones]", "compara el chip con ARCHIVO",
     "Compara el chip con los registros de ARCHIVO; cada diferencia sale con su direccion.\n",
     true, true, false},
    {Command::Erase, "erase", "[opciones]", "borra el chip (FF en cada byte) y lo comprueba",
     "Escribe FF en los 8192 bytes del chip y lo lee de nuevo: cada byte debe ser FF.\n"
     "Con el programador propio lo borra el programador, pagina a pagina.\n",
     false, true, false},
    {Command::Blank, "blank", "[opciones]", "comprueba que el chip esta vacio (todo FF)",
     "Comprueba que los 8192 bytes del chip son FF; si no, dice cuantos no lo son y el\n"
     "primero. Codigo de salida 1 cuando el chip no esta vacio.\n",
     false, true, false},
    {Command::Lock, "lock", "[opciones]", "protege el chip contra escrituras",
     "Activa la proteccion de escritura por software del AT28C64B. Solo con el programador\n"
     "propio (no con --classic); las grabaciones siguientes la quitan de nuevo.\n",
     false, true, false},
    {Command::Unlock, "unlock", "[opciones]", "quita la proteccion de escritura del chip",
     "Desactiva la proteccion de escritura por software del AT28C64B. Solo con el\n"
     "programador propio (no con --classic).\n",
     false, true, false},
    {Command::Probe, "probe", "[opciones]", "comprueba que el programador responde",
     "Abre el puerto y envia \"c\": el programador debe responder \"c\".\n",
     false, true, false},
}};

const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& s : kCommands)
        if (QLatin1String(s.name) == name)
            return &s;
    return nullptr;
}

const CommandInfo& commandOf(Command command)
{
    for (const CommandInfo& s : kCommands)
        if (s.command == command)
            return s;
    return kCommands.front();
}

// The value of an option given as "--opt VALUE" or "--opt=VALUE".
bool takeValue(const QStringList& args, int& i, const QString& longName, const QString& shortName,
               QString& value, bool& missing)
{
    const QString& a = args[i];
    if (a.startsWith(longName + QLatin1Char('='))) {
        value = a.mid(longName.size() + 1);
        missing = value.isEmpty();
        return true;
    }
    if (a != longName && (shortName.isEmpty() || a != shortName))
        return false;
    missing = i + 1 >= args.size() || args[i + 1].isEmpty();
    if (i + 1 < args.size())
        value = args[++i];
    return true;
}

Parsed failure(const QString& message)
{
    return Parsed{std::nullopt, message};
}

}  // namespace

bool isCommandName(const QString& word)
{
    return findCommand(word) != nullptr;
}

Parsed parseOptions(const QStringList& args)
{
    if (args.isEmpty())
        return failure(QStringLiteral("falta la orden"));
    const CommandInfo* info = findCommand(args.first());
    if (!info)
        return failure(QStringLiteral("orden desconocida: %1").arg(args.first()));
    Options o;
    o.command = info->command;
    o.name = args.first();
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        QString value;
        bool missing = false;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (takeValue(args, i, QStringLiteral("--port"), QStringLiteral("-p"), value, missing)) {
            if (missing)
                return failure(QStringLiteral("la opcion --port necesita un dispositivo (--port /dev/ttyUSB0)"));
            o.ports << value;
        } else if (takeValue(args, i, QStringLiteral("--format"), QString(), value, missing)) {
            o.format = formatForName(value.toStdString());
            if (!o.format)
                return failure(QStringLiteral("formato desconocido: '%1' (hex, srec o bin)").arg(value));
        } else if (a == "--yes" || a == "-y") {
            o.yes = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--classic") {
            o.classic = true;
        } else if (a == "--no-verify" && info->verifies) {
            o.noVerify = true;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return failure(QStringLiteral("opcion desconocida para %1: %2").arg(o.name, a));
        } else {
            positional << a;
        }
    }
    if (o.help)
        return Parsed{o, QString()};
    if (info->takesFile) {
        if (positional.isEmpty())
            return failure(QStringLiteral("%1 necesita un ARCHIVO").arg(o.name));
        o.file = positional.takeFirst();
    }
    if (!positional.isEmpty())
        return failure(QStringLiteral("sobra el argumento '%1'").arg(positional.first()));
    if (!info->severalPorts && o.ports.size() > 1)
        return failure(QStringLiteral("%1 usa un solo programador: de un solo --port").arg(o.name));
    return Parsed{o, QString()};
}

QString commandsSummary()
{
    QString text = QStringLiteral("Ordenes (sin ventana; at28prog ORDEN --help para cada una):\n");
    for (const CommandInfo& s : kCommands)
        text += QStringLiteral("  at28prog %1 %2\n      %3\n").arg(QLatin1String(s.name), QLatin1String(s.usage),
                                                                   QLatin1String(s.summary));
    text += QStringLiteral(
        "Opciones de las ordenes:\n"
        "  -p, --port DISPOSITIVO  el puerto del programador; varias veces, varios programadores\n"
        "                          a la vez (todas menos read)\n"
        "  --format hex|srec|bin   el formato del archivo cuando la extension no lo dice\n"
        "  -y, --yes               responde si a la pregunta de los datos por encima de 1FFF\n"
        "  -q, --quiet             solo los errores; el resultado en el codigo de salida\n"
        "  --no-verify             write: graba sin verificar despues\n"
        "  --classic               solo el protocolo clasico (9600 baudios); sin ella, con el\n"
        "                          programador propio, el modo rapido (hasta 1000000 baudios)\n"
        "Codigos de salida: 0 hecho y confirmado; 1 el chip o el programador fallaron\n"
        "(una diferencia, un byte sin confirmar, sin respuesta, una interrupcion);\n"
        "2 error de uso o de archivo.\n");
    return text;
}

QString commandHelp(Command command)
{
    const CommandInfo& s = commandOf(command);
    QString text = QStringLiteral("Uso: at28prog %1 %2\n").arg(QLatin1String(s.name), QLatin1String(s.usage));
    text += QLatin1String(s.details);
    text += QStringLiteral("\nOpciones:\n"
                           "  -p, --port DISPOSITIVO  el puerto serie del programador (p. ej. /dev/ttyUSB0)\n");
    if (s.severalPorts)
        text += QStringLiteral("                          varias veces: cada programador a la vez, en su puerto\n");
    if (s.takesFile)
        text += QStringLiteral("  --format hex|srec|bin   el formato de ARCHIVO cuando la extension no lo dice\n");
    text += QStringLiteral("  -y, --yes               responde si a las preguntas\n"
                           "  -q, --quiet             solo los errores\n"
                           "  --classic               solo el protocolo clasico, sin el modo rapido\n");
    if (s.verifies)
        text += QStringLiteral("  --no-verify             no verifica despues de grabar\n");
    text += QStringLiteral("  -h, --help              muestra esta ayuda\n"
                           "Sin --port se usa el puerto de la ventana (el primero encontrado).\n"
                           "Codigos de salida: 0 hecho y confirmado; 1 el chip o el programador fallaron;\n"
                           "2 error de uso o de archivo.\n");
    return text;
}

}  // namespace at28::cli
