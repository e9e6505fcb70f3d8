#include "cli/commands.h"

#include "cli/boardhost.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "image/binaryfile.h"
#include "image/checksum.h"
#include "image/imagedisplay.h"
#include "image/imagewriters.h"
#include "image/programcheck.h"
#include "image/programfile.h"
#include "link/boardworker.h"
#include "link/seriallink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace at28::cli {
namespace {

// The chip in the socket: --chip, else the window's, else the AT28C64B.
const chip::Chip& chipOf(const Options& o)
{
    return o.chip ? *o.chip : chip::defaultChip();
}

// The chip's last address (1FFF for the AT28C64B): above it, addresses wrap.
int chipTop(const Options& o)
{
    return int(chipOf(o).addressMask());
}

QString hex4(int v)
{
    return QString::fromStdString(hexPadded(v, 4));
}

// How one board's command ended, for its line of the summary.
struct Verdict {
    QString device;
    CommandOutcome outcome = CommandOutcome::Completed;
    int differences = 0;
    int firstDifference = -1;
    qint64 ms = 0;
    std::optional<std::uint32_t> crc;  // of what was read, when something was
    QString said;        // the board's last log line
    QString openFailed;  // why the port would not open, in the log's words
    bool ok() const { return outcome == CommandOutcome::Completed && differences == 0; }
};

// The program was asked about a smaller chip in the socket and told no.
bool declinedSmaller(const Verdict& v)
{
    return v.outcome == CommandOutcome::Refused
        && v.said.startsWith(QStringLiteral("Grabacion Cancelada!!! La memoria parece"));
}

// The board could not serve the flash chip chosen, or the chip in the
// socket answered another ID: nothing was written, and the file is not at
// fault.
bool boardRefused(const Verdict& v)
{
    return v.outcome == CommandOutcome::Refused
        && (v.said.startsWith(QStringLiteral("La memoria del zocalo contesta "))
            || v.said.endsWith(QStringLiteral("No se ha enviado nada a la memoria")));
}

QString verdictText(const Verdict& v)
{
    switch (v.outcome) {
    case CommandOutcome::Completed:
        return v.differences == 0 ? QStringLiteral("correcto")
                                  : v.differences == 1 ? QStringLiteral("con 1 diferencia")
                                                       : QStringLiteral("con %1 diferencias").arg(v.differences);
    case CommandOutcome::ProbeFailed:
        return v.openFailed.isEmpty() ? QStringLiteral("sin respuesta del programador") : v.openFailed;
    case CommandOutcome::Interrupted:
        return QStringLiteral("interrumpido: el programador dejo de responder");
    case CommandOutcome::WithErrors:
        // The command's own end line: "Memoria no vacia: ...", "Grabacion con Errores!!! ..."
        return v.said.isEmpty() ? QStringLiteral("con bytes sin confirmar") : v.said;
    case CommandOutcome::InvalidRecord:
        return QStringLiteral("detenido en un registro invalido");
    case CommandOutcome::Refused:
        if (boardRefused(v))
            return QStringLiteral("rechazado: ") + v.said;
        return declinedSmaller(v) ? QStringLiteral("cancelado: la memoria parece menor que la elegida")
                                  : QStringLiteral("rechazado: los datos no caben en el chip");
    case CommandOutcome::Stopped:
        return QStringLiteral("detenido por el usuario");
    }
    return QString();
}

// A record no byte can carry stops every board alike: the file is at fault.
int exitFor(const Verdict& v)
{
    if (v.outcome == CommandOutcome::InvalidRecord || (v.outcome == CommandOutcome::Refused && !boardRefused(v)))
        return kExitUsage;
    return v.ok() ? kExitDone : kExitBoard;
}

int exitFor(const std::vector<Verdict>& verdicts)
{
    int code = kExitDone;
    for (const Verdict& v : verdicts) {
        const int c = exitFor(v);
        if (c == kExitUsage)
            return kExitUsage;
        code = std::max(code, c);
    }
    return code;
}

QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// One board's result as a production line reads it: one object, one line.
QString jsonLine(const QString& command, const Verdict& v, int bytes)
{
    const QString first = v.firstDifference < 0 ? QStringLiteral("null") : jsonString(hex4(v.firstDifference));
    const QString crc = v.crc ? jsonString(QStringLiteral("%1").arg(*v.crc, 8, 16, QLatin1Char('0')).toUpper())
                              : QStringLiteral("null");
    return QStringLiteral("{\"port\":%1,\"command\":%2,\"verdict\":%3,\"exit\":%4,\"seconds\":%5,\"bytes\":%6,"
                          "\"differences\":%7,\"first_difference\":%8,\"crc32\":%9}")
        .arg(jsonString(v.device), jsonString(command), jsonString(verdictText(v)))
        .arg(exitFor(v))
        .arg(v.ms / 1000.0, 0, 'f', 3)
        .arg(bytes)
        .arg(v.differences)
        .arg(first, crc);
}

// A file refused before any board heard a byte still ends each board's
// result line, with the refusal as its verdict.
int refusedFile(const Options& o, Console& console)
{
    if (!o.json)
        return kExitUsage;
    QString why = console.lastError();
    why.remove(0, why.indexOf(QStringLiteral(": ")) + 2);
    for (const QString& port : o.ports)
        console.data(QStringLiteral("{\"port\":%1,\"command\":%2,\"verdict\":%3,\"exit\":%4,\"seconds\":0,"
                                    "\"bytes\":0,\"differences\":0,\"first_difference\":null,\"crc32\":null}")
                         .arg(jsonString(port), jsonString(o.name), jsonString(why))
                         .arg(kExitUsage));
    return kExitUsage;
}

// The device's name without its folder, unless another port has the same.
QString progressLabel(const QStringList& ports, const QString& port)
{
    const QString name = QFileInfo(port).fileName();
    const auto same = std::count_if(ports.begin(), ports.end(),
                                    [&name](const QString& p) { return QFileInfo(p).fileName() == name; });
    return same > 1 ? port : name;
}

bool answerYes(Console& console, const QString& question)
{
    if (::isatty(STDIN_FILENO) != 1)
        return false;
    console.err(question + QStringLiteral(" [s/N]"));
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 's' || answer[0] == 'S' || answer[0] == 'y' || answer[0] == 'Y';
}

// A smaller chip in the socket than the one chosen is a warning, not a
// refusal: --yes goes on, a terminal is asked, and without one the line is
// said on standard error and the program goes on.
bool agreeToSmaller(Console& console, bool yes, const QString& text)
{
    if (yes)
        return true;
    const QString line = QStringLiteral("at28prog: ") + text;
    if (::isatty(STDIN_FILENO) == 1)
        return answerYes(console, line);
    console.err(line.section(QStringLiteral(" \u00BF"), 0, 0) + QStringLiteral(" Se graba de todos modos"));
    return true;
}

// What a job hands back beside its outcome.
struct BoardResult {
    std::optional<std::uint32_t> crc;
};
using BoardJob = std::function<CommandOutcome(BoardSession&, BoardResult&)>;

// Over the chip's own bytes: the CRC srec_cat gives the saved file.
std::uint32_t crcOf(const ReadImage& read, const chip::Chip& chip)
{
    return checksumOfRead(read, int(chip.bytes)).crc;
}

// Runs one job on every port at once, each board on its own worker thread,
// and waits for all of them; a board that fails does not stop the others.
// With several boards each ends with its line: the port, verdict and time;
// a failed board's line goes to standard error, whatever the number.
class Boards {
public:
    Boards(Console& console, const Options& options, const QStringList& stages, const QList<int>& stageBytes,
           int bytes)
        : m_console(console), m_command(options.name), m_json(options.json), m_bytes(bytes), m_chip(chipOf(options)),
          m_flash{options.force ? commands::WrongChip::Write : commands::WrongChip::Refuse, options.wholeSectors}
    {
        const QStringList& ports = options.ports;
        const bool named = ports.size() > 1;
        for (const QString& port : ports) {
            m_hosts.push_back(std::make_unique<BoardHost>(console, port, progressLabel(ports, port), named, stages,
                                                          stageBytes));
            m_hosts.back()->smallerChip = [&console, yes = options.yes](const QString& text) {
                return agreeToSmaller(console, yes, text);
            };
        }
    }

    std::vector<Verdict> run(const BoardJob& job)
    {
        std::vector<std::unique_ptr<BoardWorker>> workers;
        std::vector<Verdict> verdicts(m_hosts.size());
        // Written on each board's thread before its `finished` is sent.
        std::vector<Verdict> found(m_hosts.size());
        QEventLoop loop;
        std::size_t running = m_hosts.size();
        for (std::size_t i = 0; i < m_hosts.size(); ++i) {
            BoardHost& host = *m_hosts[i];
            auto worker = std::make_unique<BoardWorker>(host.device(), host);
            auto clock = std::make_shared<QElapsedTimer>();
            QObject::connect(worker.get(), &BoardWorker::finished, &loop,
                             [&, i, clock](CommandOutcome outcome) {
                                 verdicts[i] = found[i];
                                 verdicts[i].device = m_hosts[i]->device();
                                 verdicts[i].outcome = outcome;
                                 verdicts[i].ms = clock->elapsed();
                                 noteLines(verdicts[i], *m_hosts[i]);
                                 if (verdicts[i].ok())
                                     m_hosts[i]->stageDone();
                                 if (--running == 0)
                                     loop.quit();
                             });
            clock->start();
            worker->start([this, &job, &found, i](BoardSession& s) {
                s.commands.setChip(m_chip);
                s.commands.setFlashOptions(m_flash);
                BoardResult result;
                const CommandOutcome outcome = job(s, result);
                found[i].differences = s.commands.lastDifferences();
                if (!s.commands.differingAddresses().empty())
                    found[i].firstDifference = s.commands.differingAddresses().front();
                found[i].crc = result.crc;
                return outcome;
            });
            host.watchStop(*worker);
            workers.push_back(std::move(worker));
        }
        loop.exec();
        m_console.finish();
        report(verdicts);
        return verdicts;
    }

    BoardHost& first() { return *m_hosts.front(); }
    // What every board's command gets when it asks (data above 1FFF).
    void answer(bool yes)
    {
        for (auto& h : m_hosts)
            h->setAnswer(yes);
    }

private:
    static void noteLines(Verdict& v, const BoardHost& host)
    {
        v.said = host.lastLine();
        const QString cannotOpen = cannotOpenLine(host.device(), QString()).mid(4);
        for (const QString& line : {host.lineBefore(), host.lastLine()})
            if (line.startsWith(cannotOpen))
                v.openFailed = line;
    }

    void report(const std::vector<Verdict>& verdicts)
    {
        for (const Verdict& v : verdicts) {
            const QString line = QStringLiteral("%1: %2 (%3 s)").arg(v.device, verdictText(v)).arg(v.ms / 1000.0, 0, 'f', 1);
            if (!v.ok())
                m_console.err(line);
            else if (verdicts.size() > 1)
                m_console.out(line);
            if (m_json)
                m_console.data(jsonLine(m_command, v, m_bytes));
        }
    }

    Console& m_console;
    QString m_command;
    bool m_json;
    int m_bytes;
    const chip::Chip& m_chip;
    const commands::FlashOptions m_flash;
    std::vector<std::unique_ptr<BoardHost>> m_hosts;
};

bool allOk(const std::vector<Verdict>& verdicts)
{
    return std::all_of(verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.ok(); });
}

// A program file read whole into the memory image, as the window loads one.
struct LoadedFile {
    std::unique_ptr<MemoryImage> image = std::make_unique<MemoryImage>();
    int size = kNoRecord;  // T: the last byte of the last record
    int dataBytes = 0;     // the bytes the records hold, for the progress
    int lowAbove = -1;     // the lowest and highest address above 1FFF
    int highAbove = -1;
    int clashEarlier = -1;  // two addresses that fall on one chip cell
    int clashLater = -1;
    int top = 0;  // the chip's last address
};

QString fileError(const QString& file, const QString& what)
{
    return QStringLiteral("at28prog: %1: %2").arg(file, what);
}

QString systemText(int code)
{
    return QString::fromStdString(systemErrorText(code));
}

// The whole file, read as the window reads one: a pipe or device as a
// stream that must begin within a short wait, never past the size limit.
bool readWholeFile(const Options& o, Console& console, MemoryImage& image)
{
    const std::string path = QFile::encodeName(o.file).toStdString();
    ProgramFile file = isStandardStream(o.file) ? readProgramStream(STDIN_FILENO) : readProgramFile(path);
    switch (file.outcome) {
    case FileRead::TooLarge:
        console.err(fileError(o.file, QStringLiteral("el archivo es demasiado grande para la memoria del programador")));
        return false;
    case FileRead::Unreadable:
        console.err(fileError(o.file, QStringLiteral("no se ha podido leer el archivo: ")
                                          + QString::fromStdString(file.error)));
        return false;
    case FileRead::Read:
        break;
    }
    if (file.text.empty()) {
        console.err(fileError(o.file, QStringLiteral("el archivo esta vacio: no tiene datos que llevar al chip")));
        return false;
    }
    image.textoarchivo = std::move(file.text);
    image.nombrearchivo = path;
    image.tituloarchivo = QFile::encodeName(QFileInfo(o.file).fileName()).toStdString();
    return true;
}

// --format hex or srec names what the first character must say.
QString formatMismatch(const Options& o, const std::string& text)
{
    const char first = text.empty() ? '\0' : text.front();
    if (o.format == FileFormat::IntelHex && first != ':')
        return QStringLiteral("con --format hex el archivo debe empezar por ':'");
    if (o.format == FileFormat::SRecord && first != 'S')
        return QStringLiteral("con --format srec el archivo debe empezar por 'S'");
    return {};
}

// The window's check and readers: a record with errors refuses the file.
bool readIntoImage(const Options& o, Console& console, MemoryImage& image)
{
    const bool binary = o.format ? *o.format == FileFormat::Binary
                                 : !isStandardStream(o.file) && formatForFileName(image.nombrearchivo) == FileFormat::Binary;
    ReadOutcome outcome;
    if (binary) {
        outcome = loadBinary(image);
    } else {
        if (const QString e = formatMismatch(o, image.textoarchivo); !e.isEmpty()) {
            console.err(fileError(o.file, e));
            return false;
        }
        const ProgramRead read = readProgramText(image);
        if (!read.check.ok()) {
            console.err(fileError(o.file, QStringLiteral("El archivo tiene un registro con errores y no ha sido cargado: ")
                                              + QString::fromStdString(describeProgramFault(read.check))));
            return false;
        }
        outcome = read.outcome;
    }
    switch (outcome) {
    case ReadOutcome::UnknownFormat:
        console.err(fileError(o.file, QStringLiteral("el archivo no corresponde a ningun formato conocido "
                                                     "(Intel HEX, Motorola S-record o binario con --format bin)")));
        return false;
    case ReadOutcome::TooLarge:
        console.err(fileError(o.file, QStringLiteral("el archivo es demasiado grande para la memoria del programador")));
        return false;
    case ReadOutcome::AboveFFFF:
        console.err(fileError(o.file, QStringLiteral("el archivo tiene datos en direcciones por encima de ")
                                          + QString::fromStdString(hexText(image.span - 1))));
        return false;
    case ReadOutcome::Empty:
    case ReadOutcome::Loaded:
        break;
    }
    return true;
}

bool loadFile(const Options& o, Console& console, LoadedFile& loaded)
{
    loaded.image = std::make_unique<MemoryImage>(int(chipOf(o).bytes));
    MemoryImage& image = *loaded.image;
    if (!readWholeFile(o, console, image) || !readIntoImage(o, console, image))
        return false;
    loaded.top = chipTop(o);
    std::vector<int> owner(std::size_t(loaded.top) + 1, -1);
    loaded.size = mostrarvector(image, [&loaded, &owner](int address, std::uint8_t) {
        ++loaded.dataBytes;
        int& taken = owner[std::size_t(address & loaded.top)];
        if (taken >= 0 && loaded.clashLater < 0) {
            loaded.clashEarlier = taken;
            loaded.clashLater = address;
        }
        taken = address;
        if (address <= loaded.top)
            return;
        if (loaded.lowAbove < 0 || address < loaded.lowAbove)
            loaded.lowAbove = address;
        loaded.highAbove = std::max(loaded.highAbove, address);
    });
    if (loaded.size == kNoRecord) {
        console.err(fileError(o.file, QStringLiteral("el archivo no tiene datos que llevar al chip")));
        return false;
    }
    return true;
}

// The load's report-log line, as the window writes it after a load.
void reportLoad(const LoadedFile& loaded, Console& console, const BoardHost& clock)
{
    console.out(clock.timeOfDay()
                + QString::fromStdString(loadReportText(loaded.image->tituloarchivo, loaded.size)));
}

QString aboveText(const LoadedFile& loaded)
{
    return QStringLiteral("el archivo tiene datos de %1 a %2, por encima de %3: en el chip caen en %4 a %5")
        .arg(hex4(loaded.lowAbove), hex4(loaded.highAbove), hex4(loaded.top), hex4(loaded.lowAbove & loaded.top),
             hex4(loaded.highAbove & loaded.top));
}

// Data above 1FFF that lands where other data of the file does can be neither
// programmed nor verified: refused before any board is spoken to, and no
// --yes would change that.
bool refuseClash(const Options& o, Console& console, const LoadedFile& loaded)
{
    if (loaded.lowAbove < 0 || loaded.clashLater < 0)
        return false;
    console.err(fileError(o.file, aboveText(loaded)
                                      + QStringLiteral(", y las direcciones %1 y %2 caen en la misma celda %3: "
                                                       "no se puede grabar ni verificar")
                                            .arg(hex4(loaded.clashEarlier), hex4(loaded.clashLater),
                                                 hex4(loaded.clashLater & loaded.top))));
    return true;
}

// Address 2000 is address 0000 to the chip: bytes above 1FFF go on only once
// the user has seen where they land.
bool acceptAbove1FFF(const Options& o, Console& console, const LoadedFile& loaded)
{
    if (loaded.lowAbove < 0 || o.yes)
        return true;
    const QString where = aboveText(loaded) + QStringLiteral(", sobre lo que haya alli");
    if (answerYes(console, QStringLiteral("at28prog: ") + where + QStringLiteral(". ¿Grabar igualmente?")))
        return true;
    console.err(fileError(o.file, where + QStringLiteral(" (--yes para grabar igualmente)")));
    return false;
}

int runOnFile(const Options& o, Console& console, bool programs)
{
    LoadedFile loaded;
    if (!loadFile(o, console, loaded) || refuseClash(o, console, loaded))
        return refusedFile(o, console);
    if (programs && !acceptAbove1FFF(o, console, loaded))
        return refusedFile(o, console);
    const bool verifies = !programs || !o.noVerify;
    QStringList stages;
    QList<int> bytes;
    if (programs) {
        stages << QStringLiteral("Grabando");
        bytes << loaded.dataBytes;
    }
    if (verifies) {
        stages << QStringLiteral("Verificando");
        bytes << loaded.dataBytes;
    }
    Boards boards(console, o, stages, bytes, loaded.dataBytes);
    boards.answer(programs);  // asked and agreed to above
    reportLoad(loaded, console, boards.first());
    const MemoryImage& image = *loaded.image;
    const bool classic = o.classic;
    const std::vector<Verdict> verdicts = boards.run([&image, programs, verifies, classic](BoardSession& s,
                                                                                             BoardResult& r) {
        s.commands.setClassicOnly(classic);
        if (programs) {
            const CommandOutcome programmed = s.commands.grabar(image);
            if (programmed != CommandOutcome::Completed || !verifies)
                return programmed;
        }
        const CommandOutcome verified = s.commands.verificar(image);
        if (verified == CommandOutcome::Completed)
            r.crc = checksumOf(s.commands.verifiedBytes()).crc;
        return verified;
    });
    const int code = exitFor(verdicts);
    const bool declined = std::any_of(verdicts.begin(), verdicts.end(), declinedSmaller);
    // Quiet, the board's verdict line already said it.
    if (code == kExitUsage && !console.quiet() && !declined)
        console.err(fileError(o.file, QStringLiteral("el archivo no se puede grabar en el chip tal como esta")));
    return code;
}

// Whether the read's file can be written, asked before the board is: a name
// that cannot be written should not cost a whole read.
bool outputReady(const Options& o, Console& console)
{
    if (isStandardStream(o.file)) {
        if (!o.json)
            return true;
        console.err(QStringLiteral("at28prog: read - lleva el chip a la salida estandar: no con --json"));
        return false;
    }
    const std::string path = QFile::encodeName(o.file).toStdString();
    if (isReadOnlyFile(path) && !o.force) {
        console.err(fileError(o.file, QStringLiteral("el archivo es de solo lectura (--force para reemplazarlo)")));
        return false;
    }
    if (const int reason = cannotWriteReason(path)) {
        console.err(fileError(o.file, QStringLiteral("no se puede crear el archivo: ") + systemText(reason)));
        return false;
    }
    return true;
}

bool saveRead(const Options& o, const std::string& text, int& reason)
{
    if (isStandardStream(o.file))
        return writeWholeTo(STDOUT_FILENO, text, &reason);
    return writeWhole(QFile::encodeName(o.file).toStdString(), text, &reason);
}

}  // namespace

int readCommand(const Options& o, Console& console)
{
    const FileFormat format = o.format ? *o.format : formatForFileName(o.file.toStdString()).value_or(FileFormat::IntelHex);
    if (!outputReady(o, console))
        return refusedFile(o, console);
    auto read = std::make_unique<ReadImage>();
    const int bytes = int(chipOf(o).bytes);
    Boards boards(console, o, {QStringLiteral("Leyendo")}, {bytes}, bytes);
    ReadImage& into = *read;
    const bool classic = o.classic;
    const auto verdicts = boards.run([&into, classic](BoardSession& s, BoardResult& r) {
        s.commands.setClassicOnly(classic);
        s.commands.leer(into, {});
        if (s.commands.lastOutcome() == CommandOutcome::Completed)
            r.crc = crcOf(into, s.commands.chip());
        return s.commands.lastOutcome();
    });
    if (!allOk(verdicts))
        return kExitBoard;
    int reason = 0;
    if (!saveRead(o, savedText(*read, format, int(chipOf(o).bytes)), reason)) {
        console.err(fileError(o.file, QStringLiteral("no se ha podido guardar el archivo: ") + systemText(reason)));
        console.out(boards.first().timeOfDay() + QStringLiteral("... Error al querer Guardar el Archivo"));
        return kExitUsage;
    }
    console.out(boards.first().timeOfDay() + QStringLiteral("... Creando Archivo : ") + o.file);
    return kExitDone;
}

int writeCommand(const Options& o, Console& console)
{
    return runOnFile(o, console, true);
}

int verifyCommand(const Options& o, Console& console)
{
    return runOnFile(o, console, false);
}

int eraseCommand(const Options& o, Console& console)
{
    const int bytes = int(chipOf(o).bytes);
    Boards boards(console, o, {QStringLiteral("Borrando"), QStringLiteral("Leyendo")}, {bytes, bytes}, bytes);
    const bool classic = o.classic;
    return exitFor(boards.run([classic](BoardSession& s, BoardResult& r) {
        s.commands.setClassicOnly(classic);
        auto read = std::make_unique<ReadImage>();
        const CommandOutcome outcome = s.commands.borrar(*read, {});
        if (outcome == CommandOutcome::Completed || outcome == CommandOutcome::WithErrors)
            r.crc = crcOf(*read, s.commands.chip());
        return outcome;
    }));
}

int blankCommand(const Options& o, Console& console)
{
    const int bytes = int(chipOf(o).bytes);
    Boards boards(console, o, {QStringLiteral("Comprobando")}, {bytes}, bytes);
    const bool classic = o.classic;
    return exitFor(boards.run([classic](BoardSession& s, BoardResult& r) {
        s.commands.setClassicOnly(classic);
        auto read = std::make_unique<ReadImage>();
        const CommandOutcome outcome = s.commands.comprobarVacio(*read, {});
        if (outcome == CommandOutcome::Completed || outcome == CommandOutcome::WithErrors)
            r.crc = crcOf(*read, s.commands.chip());
        return outcome;
    }));
}

int protectionCommand(const Options& o, Console& console, bool lock)
{
    if (o.classic) {
        console.err(QStringLiteral("at28prog: %1 necesita el modo rapido del programador propio: no con --classic")
                        .arg(o.name));
        return kExitUsage;
    }
    Boards boards(console, o, {}, {}, 0);
    const auto verdicts = boards.run([lock](BoardSession& s, BoardResult&) {
        return lock ? s.commands.proteger() : s.commands.desproteger();
    });
    // A board that cannot do it lets the user down; it is not a usage error.
    return allOk(verdicts) ? kExitDone : kExitBoard;
}

int probeCommand(const Options& o, Console& console)
{
    Boards boards(console, o, {}, {}, 0);
    const bool classic = o.classic;
    return exitFor(boards.run([classic](BoardSession& s, BoardResult&) {
        s.commands.setClassicOnly(classic);
        QString reason;
        const ProbeResult probe = sondearInicio(s.link, &reason);
        s.host.appendLog(probeLine(probe));
        if (probe == ProbeResult::CannotOpen)
            s.host.appendLog(s.host.timeOfDay() + cannotOpenLine(s.link.deviceName(), reason));
        if (probe != ProbeResult::Connected)
            s.host.avisoerror();
        if (probe != ProbeResult::Connected)
            return CommandOutcome::ProbeFailed;
        if (s.commands.chip().kind == chip::Kind::Flash && !s.commands.probeFlashChip())
            return CommandOutcome::Interrupted;
        return CommandOutcome::Completed;
    }));
}

}  // namespace at28::cli
