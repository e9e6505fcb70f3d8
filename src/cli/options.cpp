/*
 * Turns the command line into an Options value or an error message, and builds the help texts and
 * the chip table. Two tables drive it: kCommands describes the commands, kOptions the options and
 * which commands accept them. parseOptions() first lets split() separate options from words
 * without knowing the command, then parseGiven() finds the command in the first word, checks each
 * option against it, applies it, and takes the file name. checkPorts() runs last, over the
 * finished options. Errors travel as text, an empty string meaning that nothing is wrong.
 */
#include "cli/options.h"

#include "link/chipcommands.h"

#include <algorithm>
#include <array>

#include <QStringList>

namespace at28::cli {
namespace {

// The parser looks rows up by name, the help and the port rule by enum value. `details` must end
// in a newline, because commandHelp() appends the options heading straight after it. The array's
// size is written out: a row too many does not compile, and a spare slot would be a zeroed row
// with a null name.
struct CommandInfo {
    Command command;
    const char* name;
    const char* usage;    // after "at28prog NAME"
    const char* summary;  // one line
    const char* details;  // what it does, the lines after the usage
    // Makes parseGiven() demand one more word after the command; for the other commands that word
    // is an error.
    bool takesFile;
    // checkPorts() reads it: when false, a second --port is refused.
    bool severalPorts;    // several boards at once
    // Affects only the help text. Whether the parser accepts the option is decided by its `takers`
    // in kOptions, so the two must be changed together.
    bool verifies;        // takes --no-verify
};

// A new command is a row here and a function in commands.cpp.
const std::array<CommandInfo, 9> kCommands{{
    {Command::Read, "read", "ARCHIVO [opciones]", "lee el chip entero y lo guarda en ARCHIVO",
     "Lee todos los bytes del chip y los guarda en ARCHIVO: Intel HEX (.hex), Motorola\n"
     "S-record (.srec, .s19, .mot) o binario (.bin, .rom), segun --format o, sin ella, la\n"
     "extension; con otra extension, Intel HEX. Lee un solo programador. Un dispositivo o\n"
     "una tuberia se escribe tal cual; un archivo normal se reemplaza entero, con sus permisos.\n",
     true, false, false},
    {Command::Write, "write", "ARCHIVO [opciones]", "graba ARCHIVO en el chip y lo verifica",
     "Graba en el chip los registros de ARCHIVO y luego verifica el chip contra el archivo.\n"
     "Un .bin o .rom (o --format bin) se toma como bytes desde la direccion 0000; cualquier\n"
     "otro archivo se lee como Intel HEX o S-record segun su primer caracter (--format hex\n"
     "o srec exige que sea ese). Un registro con errores rechaza el archivo entero.\n"
     "Datos por encima de la ultima direccion del chip (1FFF en el AT28C64B) caen en el chip\n"
     "desde 0000: se pregunta antes (--yes responde). Con otro chip que el AT28C64B, si el\n"
     "del zocalo parece menor (cada 2 KB u 8 KB leidos repiten los primeros) se pregunta en\n"
     "una terminal; sin ella se avisa y se graba.\n",
     true, true, true},
    {Command::Verify, "verify", "ARCHIVO [opciones]", "compara el chip con ARCHIVO",
     "Compara el chip con los registros de ARCHIVO; cada diferencia sale con su direccion.\n",
     true, true, false},
    {Command::Erase, "erase", "[opciones]", "borra el chip (FF en cada byte) y lo comprueba",
     "Escribe FF en todos los bytes del chip y lo lee de nuevo: cada byte debe ser FF.\n"
     "Con el programador propio lo borra el programador, pagina a pagina.\n",
     false, true, false},
    {Command::Blank, "blank", "[opciones]", "comprueba que el chip esta vacio (todo FF)",
     "Comprueba que todos los bytes del chip son FF; si no, dice cuantos no lo son y el\n"
     "primero. Codigo de salida 1 cuando el chip no esta vacio.\n",
     false, true, false},
    {Command::Lock, "lock", "[opciones]", "protege el chip contra escrituras",
     "Activa la proteccion de escritura por software del chip (el AT28C64B y el AT28C256\n"
     "la tienen). Solo con el programador propio (no con --classic); las grabaciones\n"
     "siguientes la quitan de nuevo.\n",
     false, true, false},
    {Command::Unlock, "unlock", "[opciones]", "quita la proteccion de escritura del chip",
     "Desactiva la proteccion de escritura por software del chip (el AT28C64B y el\n"
     "AT28C256 la tienen). Solo con el programador propio (no con --classic).\n",
     false, true, false},
    {Command::Probe, "probe", "[opciones]", "comprueba que el programador responde",
     "Abre el puerto y envia \"c\": el programador debe responder \"c\". Con una memoria\n"
     "flash elegida y el programador propio, lee tambien su ID y dice que memoria es.\n",
     false, true, false},
    {Command::Chips, "chips", "", "lista los chips que se pueden elegir con --chip",
     "Lista los chips que se pueden elegir con --chip: su tamano, su pagina, su tiempo de\n"
     "escritura y su proteccion por software. No habla con ningun programador.\n",
     false, false, false},
}};

// The match is exact and case-sensitive: "read" is found, "Read" is not. Null means no such
// command.
const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& s : kCommands)
        if (QLatin1String(s.name) == name)
            return &s;
    return nullptr;
}

// Falls back to the first row, so that the reference is valid even for a value without a row of
// its own.
const CommandInfo& commandOf(Command command)
{
    for (const CommandInfo& s : kCommands)
        if (s.command == command)
            return s;
    return kCommands.front();
}

// Which commands an option means something to.
enum Takers : unsigned {
    kAll = 0xFF,
    // A command's bit is 1 shifted left by its enum value, and parseGiven() tests with the same
    // shift. Renumbering the enum moves these masks along with it.
    kFileCommands = 1u << int(Command::Read) | 1u << int(Command::Write) | 1u << int(Command::Verify),
    kWriteOnly = 1u << int(Command::Write),
    kReadOnly = 1u << int(Command::Read),
    // The commands that read a flash chip's ID first.
    kChipCommands = kFileCommands | 1u << int(Command::Erase) | 1u << int(Command::Blank),
};

// `longName` carries its two dashes, since split() looks it up as typed and apply() picks its case
// by it. `takesValue` tells split() whether to consume a value, and `takers` holds the bits of the
// commands that accept the option. The help texts are separate and do not read this table.
struct OptionInfo {
    const char* longName;
    char shortName;  // 0: none
    bool takesValue;
    unsigned takers;
};

// An option is a row here and a case in apply().
const std::array<OptionInfo, 11> kOptions{{
    {"--port", 'p', true, kAll},
    {"--chip", 0, true, kAll},
    {"--format", 0, true, kFileCommands},
    {"--yes", 'y', false, kWriteOnly},
    {"--quiet", 'q', false, kAll},
    {"--no-verify", 0, false, kWriteOnly},
    {"--classic", 0, false, kAll},
    {"--force", 'f', false, kChipCommands},
    {"--whole-sectors", 0, false, kWriteOnly},
    {"--json", 0, false, kAll},
    {"--help", 'h', false, kAll},
}};

// Whole names only: an abbreviation such as --qui finds nothing and is reported as unknown.
const OptionInfo* findLong(const QString& name)
{
    for (const OptionInfo& o : kOptions)
        if (QLatin1String(o.longName) == name)
            return &o;
    return nullptr;
}

const OptionInfo* findShort(QChar c)
{
    // Rows with no short letter hold 0 and are skipped; otherwise a NUL character would match the
    // first of them.
    for (const OptionInfo& o : kOptions)
        if (o.shortName != 0 && QLatin1Char(o.shortName) == c)
            return &o;
    return nullptr;
}

// An empty optional marks the failure. `command` is filled in only once the command has been
// recognised, and stays empty when it is missing or unknown.
Parsed failure(const QString& message, const QString& command = QString())
{
    return Parsed{std::nullopt, message, command};
}

// One option as given, with its value when it takes one.
struct Given {
    // Points into kOptions, which lives as long as the program, so copies of Given can be kept
    // freely.
    const OptionInfo* option;
    QString value;
    // The spelling for error messages, without the value: "-y" out of "-qy", "--port" out of
    // "--port=DEV".
    QString asTyped;
};

// Splits the arguments into options and words: "--opt=VALUE", "--opt VALUE",
// "-qy", "-pDEV", "-p DEV"; "-" alone is a word, "--" makes the rest words.
// An option it does not know is passed over, so that the command is still
// found; the first such is the error returned.
QString split(const QStringList& args, std::vector<Given>& given, QStringList& words)
{
    QString error;
    auto unknown = [&error](const QString& what) {
        if (error.isEmpty())
            error = what;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Allows a file whose name starts with a dash: in "write -- -a.hex" the last argument is a
        // word, not a row of short options.
        if (a == QLatin1String("--")) {
            words += args.mid(i + 1);
            break;
        }
        if (a.startsWith(QLatin1String("--"))) {
            // Only the first '=' separates, so a value may contain others: --port=a=b gives the
            // value a=b.
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? a : a.left(eq);
            const OptionInfo* o = findLong(name);
            if (!o) {
                unknown(QStringLiteral("opcion desconocida: %1").arg(name));
                continue;
            }
            // The error is noted but the option is still recorded, so --quiet=1 fails and yet
            // silences the log, as parseOptions() looks for it in `given`.
            if (!o->takesValue && eq >= 0)
                unknown(QStringLiteral("la opcion %1 no lleva valor").arg(name));
            Given g{o, eq >= 0 ? a.mid(eq + 1) : QString(), name};
            // The next argument is the value whatever it looks like: "--port -y" names a port
            // "-y". With nothing left the value stays empty for apply() to judge. "--port=" has
            // its '=' and so does not consume the next argument.
            if (o->takesValue && eq < 0 && i + 1 < args.size())
                g.value = args[++i];
            given.push_back(g);
            continue;
        }
        // An empty argument also lands here and counts as a word.
        if (a.size() < 2 || !a.startsWith(QLatin1Char('-'))) {
            words << a;
            continue;
        }
        for (qsizetype k = 1; k < a.size(); ++k) {
            const OptionInfo* o = findShort(a[k]);
            if (!o) {
                unknown(QStringLiteral("opcion desconocida: -%1").arg(a[k]));
                // The remaining letters are still read: "-xq" reports -x and records -q.
                continue;
            }
            Given g{o, QString(), QStringLiteral("-") + a[k]};
            if (o->takesValue) {
                // The value is the rest of this argument, else the next argument, else empty.
                // "-qpDEV" records -q and then -p with DEV; the loop must end there, or D, E and V
                // would be read as options.
                g.value = k + 1 < a.size() ? a.mid(k + 1) : (i + 1 < args.size() ? args[++i] : QString());
                given.push_back(g);
                break;
            }
            given.push_back(g);
        }
    }
    return error;
}

// Stores one option in `o` and returns the error text, empty when it was accepted. The caller has
// already checked that the command takes the option. Repeated --port values add up in the order
// given, while a repeated --chip or --format replaces the earlier one.
QString apply(const Given& g, Options& o)
{
    const QString name = QLatin1String(g.option->longName);
    if (name == QLatin1String("--port")) {
        if (g.value.isEmpty())
            return QStringLiteral("la opcion --port necesita un dispositivo (--port /dev/ttyUSB0)");
        o.ports << g.value;
    } else if (name == QLatin1String("--chip")) {
        // The result is stored before it is tested; on an error parseGiven() drops the whole
        // Options, so an empty chip does not get out this way.
        o.chip = chip::find(g.value.toStdString());
        if (!o.chip)
            return QStringLiteral("chip desconocido: '%1' (%2)").arg(g.value, offeredChips());
    } else if (name == QLatin1String("--format")) {
        o.format = formatForName(g.value.toStdString());
        if (!o.format)
            return QStringLiteral("formato desconocido: '%1' (hex, srec o bin)").arg(g.value);
    } else if (name == QLatin1String("--yes")) {
        o.yes = true;
    } else if (name == QLatin1String("--quiet")) {
        o.quiet = true;
    } else if (name == QLatin1String("--no-verify")) {
        o.noVerify = true;
    } else if (name == QLatin1String("--classic")) {
        o.classic = true;
    } else if (name == QLatin1String("--force")) {
        o.force = true;
    } else if (name == QLatin1String("--whole-sectors")) {
        o.wholeSectors = true;
    } else if (name == QLatin1String("--json")) {
        o.json = true;
    } else if (name == QLatin1String("--help")) {
        o.help = true;
    }
    return {};
}

// Control characters as \xNN, so that the message itself shows them.
QString visible(const QString& text)
{
    // A tab comes out as \x09 and DEL as \x7f. Without this, a rejected name printed in its own
    // error message could move the cursor or change the terminal.
    QString shown;
    for (QChar c : text)
        shown += c.unicode() < 0x20 || c.unicode() == 0x7F
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                     : QString(c);
    return shown;
}

// A port name that could be handed to the system as it is.
bool plainDeviceName(const QString& port)
{
    // Rejects the codes below 0x20 and 0x7F, the same set that visible() escapes. An empty name
    // passes here; apply() refuses it earlier.
    for (QChar c : port)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// The command, its options and its words, once the arguments are split.
Parsed parseGiven(const std::vector<Given>& given, QStringList& words, QString& error)
{
    // Looked up before the errors are examined, so that a bad option can be reported under its
    // command: "read --foo" says "opcion desconocida para read: --foo".
    const CommandInfo* info = words.isEmpty() ? nullptr : findCommand(words.first());
    // The replacement changes only messages with that wording; "la opcion --quiet no lleva valor"
    // passes unchanged, though still tied to the command.
    if (!error.isEmpty() && info)
        return failure(error.replace(QLatin1String("opcion desconocida:"),
                                     QStringLiteral("opcion desconocida para %1:").arg(words.first())),
                       words.first());
    // With no recognised command, a bad option is reported ahead of the missing or unknown
    // command.
    if (!error.isEmpty())
        return failure(error);
    if (words.isEmpty())
        return failure(QStringLiteral("falta la orden"));
    if (!info)
        return failure(QStringLiteral("orden desconocida: %1").arg(words.first()));
    Options o;
    o.command = info->command;
    // Removes the command from the words, so what is left is the file name and any surplus.
    o.name = words.takeFirst();
    for (const Given& g : given) {
        // Tested before apply(), so an option the command does not take is refused without judging
        // its value: "read -y" fails because only the write bit is set for --yes.
        if ((g.option->takers & (1u << int(o.command))) == 0)
            return failure(QStringLiteral("opcion desconocida para %1: %2").arg(o.name, g.asTyped), o.name);
        if (const QString e = apply(g, o); !e.isEmpty())
            return failure(e, o.name);
    }
    // Must come before the file and port checks, so that "write --help" works without an ARCHIVO.
    // Bad options have already failed in the loop above.
    if (o.help)
        return Parsed{o, QString(), o.name};
    if (info->takesFile) {
        if (words.isEmpty())
            return failure(QStringLiteral("%1 necesita un ARCHIVO").arg(o.name), o.name);
        o.file = words.takeFirst();
    }
    // Whatever remains is surplus: in "verify a.hex b.hex" the file is a.hex and the error names
    // b.hex.
    if (!words.isEmpty())
        return failure(QStringLiteral("sobra el argumento '%1'").arg(words.first()), o.name);
    if (const QString e = checkPorts(o); !e.isEmpty())
        return failure(e, o.name);
    return Parsed{o, QString(), o.name};
}

}  // namespace

bool isCommandName(const QString& word)
{
    return findCommand(word) != nullptr;
}

// Tells whether the arguments hold a command, even if they would not parse. It uses split() rather
// than a plain search so that option values are not mistaken for commands: "--port read" holds
// none, "--port read write" holds write. Errors from split() are ignored, so "--foo read" counts
// too.
bool namesCommand(const QStringList& arguments)
{
    std::vector<Given> given;
    QStringList words;
    split(arguments, given, words);
    return !words.isEmpty() && isCommandName(words.first());
}

Parsed parseOptions(const QStringList& args)
{
    std::vector<Given> given;
    QStringList words;
    QString error = split(args, given, words);
    // Consumes `words` and may rewrite `error`, but leaves `given` alone for the search below.
    Parsed parsed = parseGiven(given, words, error);
    // Taken from the split arguments because a failed parse carries no Options. A mistaken command
    // with -q still reports that quiet was asked for.
    parsed.quiet = std::any_of(given.begin(), given.end(), [](const Given& g) {
        return QLatin1String(g.option->longName) == QLatin1String("--quiet");
    });
    return parsed;
}

// Returns the error text, or an empty string when the ports suit the command. Having no port at
// all is accepted. It relies on `command` and `name` being set, since the message names the
// command.
QString checkPorts(const Options& o)
{
    if (!commandOf(o.command).severalPorts && o.ports.size() > 1)
        return QStringLiteral("%1 usa un solo programador: de un solo --port").arg(o.name);
    for (const QString& port : o.ports)
        if (!plainDeviceName(port))
            return QStringLiteral("el nombre del puerto '%1' tiene caracteres de control").arg(visible(port));
    return {};
}

QString commandsSummary()
{
    QString text = QStringLiteral("Ordenes (sin ventana; at28prog ORDEN --help para cada una):\n");
    // The commands come from the table, but the options below are written by hand: a change in
    // kOptions has to be repeated there and in commandHelp(). The three-argument arg() fills its
    // places in a single pass, so a '%' in one text is not taken for a place.
    for (const CommandInfo& s : kCommands)
        text += QStringLiteral("  at28prog %1 %2\n      %3\n").arg(QLatin1String(s.name), QLatin1String(s.usage),
                                                                   QLatin1String(s.summary));
    text += QStringLiteral(
        "Opciones de las ordenes:\n"
        "  -p, --port DISPOSITIVO  el puerto del programador; varias veces, varios programadores\n"
        "                          a la vez (todas menos read)\n"
        "  --chip NOMBRE           el chip del zocalo (AT28C16, AT28C64, AT28C64B, AT28C256 o las\n"
        "                          flash SST39SF010A, SST39SF020A y SST39SF040, en mayusculas o\n"
        "                          minusculas); sin ella, el elegido en la ventana, o el AT28C64B\n"
        "                          (at28prog chips los lista)\n"
        "  --format hex|srec|bin   el formato del archivo, por encima de su extension; sin ella\n"
        "                          decide la extension (read) o el primer caracter (write, verify)\n"
        "  -y, --yes               write: responde si a la pregunta de los datos por encima del\n"
        "                          chip (de 1FFF en el AT28C64B) y a la del chip que parece menor\n"
        "  -q, --quiet             solo los errores, una linea con su motivo; el resultado en el\n"
        "                          codigo de salida\n"
        "  --no-verify             write: graba sin verificar despues\n"
        "  -f, --force             read: reemplaza tambien un archivo de solo lectura; con una\n"
        "                          memoria flash, sigue aunque la del zocalo conteste otro ID\n"
        "  --whole-sectors         write, memoria flash: borra enteros los sectores que toca el\n"
        "                          archivo, sin guardar sus otros bytes\n"
        "  --json                  una linea JSON por programador en la salida estandar, con su\n"
        "                          resultado; el informe pasa a la salida de errores\n"
        "  --                      fin de las opciones: lo que sigue son nombres\n"
        "ARCHIVO '-' es la salida estandar para read y la entrada estandar para write y verify.\n"
        "  --classic               solo el protocolo clasico (9600 baudios); sin ella, con el\n"
        "                          programador propio, el modo rapido (hasta 1000000 baudios)\n"
        "Codigos de salida: 0 hecho y confirmado; 1 el chip o el programador fallaron\n"
        "(una diferencia, un byte sin confirmar, sin respuesta, una interrupcion);\n"
        "2 error de uso o de archivo.\n");
    return text;
}

// Builds the page from the command's row: usage and details first, then shared option lines mixed
// with those its flags or its enum value call for.
QString commandHelp(Command command)
{
    const CommandInfo& s = commandOf(command);
    QString text = QStringLiteral("Uso: at28prog %1 %2\n").arg(QLatin1String(s.name), QLatin1String(s.usage));
    text += QLatin1String(s.details);
    text += QStringLiteral("\nOpciones:\n"
                           "  -p, --port DISPOSITIVO  el puerto serie del programador (p. ej. /dev/ttyUSB0)\n"
                           "  --chip NOMBRE           el chip del zocalo (at28prog chips los lista); sin ella,\n"
                           "                          el elegido en la ventana, o el AT28C64B\n");
    if (s.severalPorts)
        text += QStringLiteral("                          varias veces: cada programador a la vez, en su puerto\n");
    if (s.takesFile)
        text += QStringLiteral("  --format hex|srec|bin   el formato de ARCHIVO, por encima de su extension\n");
    // Brings in --yes as well as --no-verify, so setting the flag on another row would advertise
    // both for that command.
    if (s.verifies)
        text += QStringLiteral("  -y, --yes               responde si a las preguntas de los datos por encima del chip\n"
                               "                          y del chip que parece menor\n"
                               "  --no-verify             no verifica despues de grabar\n");
    if (s.command == Command::Read)
        text += QStringLiteral("  -f, --force             reemplaza tambien un archivo de solo lectura; memoria flash:\n"
                               "                          sigue aunque la del zocalo conteste otro ID\n");
    // The shift brings the command's bit down to bit 0. Write, verify, erase and blank get this
    // line; read has its own above, because there --force also covers a read-only file.
    if (s.command != Command::Read && (kChipCommands >> int(s.command) & 1u) != 0)
        text += QStringLiteral("  -f, --force             memoria flash: sigue aunque la del zocalo conteste otro ID\n");
    if (s.command == Command::Write)
        text += QStringLiteral("  --whole-sectors         memoria flash: borra enteros los sectores que toca el archivo\n");
    text += QStringLiteral("  -q, --quiet             solo los errores, una linea con su motivo\n"
                           "  --classic               solo el protocolo clasico, sin el modo rapido\n"
                           "  --json                  una linea JSON por programador con su resultado\n");
    text += QStringLiteral("  -h, --help              muestra esta ayuda\n"
                           "  --                      fin de las opciones: lo que sigue son nombres\n");
    if (s.takesFile)
        text += QStringLiteral("ARCHIVO '-': la salida estandar (read) o la entrada estandar (write, verify).\n");
    text += QStringLiteral("Sin --port se usa el puerto recordado de la ventana, o el primero del sistema,\n"
                           "y se nombra en la salida de errores antes de empezar.\n"
                           "Codigos de salida: 0 hecho y confirmado; 1 el chip o el programador fallaron;\n"
                           "2 error de uso o de archivo.\n");
    return text;
}

QString offeredChips()
{
    QStringList names;
    for (const chip::Chip* c : chip::offered())
        names << chipName(*c);
    // Split off to put " o " before the last name, as in "A, B o C". The list must hold at least
    // two chips: takeLast() needs a non-empty list, and a single name would come out with a stray
    // " o " in front.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" o ") + last;
}

namespace {

QString protectionText(const chip::Chip& c)
{
    if (!c.protection.present())
        return QStringLiteral("ninguna");
    // Four digits, padded with zeros and in capitals: 0xAAA becomes 0AAA.
    const auto hex4 = [](int v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); };
    // Shows three writes as value>address, the first and third going to the same address, hence %1
    // twice. With a = 1555 and b = 0AAA it reads "AA>1555 55>0AAA A0>1555".
    return QStringLiteral("AA>%1 55>%2 A0>%1").arg(hex4(c.protection.a), hex4(c.protection.b));
}

QString writeTimeText(const chip::Chip& c)
{
    // Milliseconds only when they come out whole, so no digits are lost: 10000 gives "10 ms", 1500
    // gives "1500 us".
    const QString time = c.writeUs % 1000 == 0 ? QStringLiteral("%1 ms").arg(c.writeUs / 1000)
                                               : QStringLiteral("%1 us").arg(c.writeUs);
    return (c.writesPages() ? QStringLiteral("pagina ") : QStringLiteral("byte ")) + time;
}

}  // namespace

QString chipsTable()
{
    // As wide as the longest name and size, so the columns stay in line.
    int nameWidth = 4;
    // The starting widths, 4 and 5, are the lengths of the headings "chip" and "bytes", so the
    // headings fit even over shorter values.
    int bytesWidth = 5;
    for (const chip::Chip* c : chip::offered()) {
        nameWidth = std::max(nameWidth, int(c->name.size()));
        bytesWidth = std::max(bytesWidth, int(QString::number(c->bytes).size()));
    }
    // A negative width aligns to the left, a positive one to the right, so only the byte counts
    // line up on their last digit. The widths are minimums: longer text is not cut but pushes the
    // rest of its line along.
    QString text = QStringLiteral("%1 %2 %3 %4 %5\n")
                       .arg(QStringLiteral("chip"), -nameWidth)
                       .arg(QStringLiteral("bytes"), bytesWidth)
                       .arg(QStringLiteral("pagina"), -7)
                       .arg(QStringLiteral("escritura"), -13)
                       .arg(QStringLiteral("proteccion"));
    // Uses the same widths as the heading, so both must change together. A chip that does not
    // write in pages shows "-" in place of a page size.
    for (const chip::Chip* c : chip::offered())
        text += QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(chipName(*c), -nameWidth)
                    .arg(c->bytes, bytesWidth)
                    .arg(c->writesPages() ? QString::number(c->pageBytes) : QStringLiteral("-"), -7)
                    .arg(writeTimeText(*c), -13)
                    .arg(protectionText(*c));
    return text;
}

}  // namespace at28::cli
