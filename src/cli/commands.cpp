#include "cli/commands.h"

#include "cli/boardhost.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "image/binaryfile.h"
#include "image/imagedisplay.h"
#include "image/imagewriters.h"
#include "link/boardworker.h"
#include "link/seriallink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace at28::cli {
namespace {

constexpr int kChipTop = kChipSize - 1;  // 1FFF: above it, addresses wrap

QString hex4(int v)
{
    return QString::fromStdString(hexPadded(v, 4));
}

// How one board's command ended, for its line of the summary.
struct Verdict {
    QString device;
    CommandOutcome outcome = CommandOutcome::Completed;
    int differences = 0;
    qint64 ms = 0;
    bool ok() const { return outcome == CommandOutcome::Completed && differences == 0; }
};

QString verdictText(const Verdict& v)
{
    switch (v.outcome) {
    case CommandOutcome::Completed:
        return v.differences == 0 ? QStringLiteral("correcto")
                                  : QStringLiteral("con %1 diferencias").arg(v.differences);
    case CommandOutcome::ProbeFailed:
        return QStringLiteral("sin respuesta del programador");
    case CommandOutcome::Interrupted:
        return QStringLiteral("interrumpido: el programador dejo de responder");
    case CommandOutcome::WithErrors:
        return QStringLiteral("con bytes sin confirmar");
    case CommandOutcome::InvalidRecord:
        return QStringLiteral("detenido en un registro invalido");
    case CommandOutcome::Refused:
        return QStringLiteral("rechazado: los datos no caben en el chip");
    case CommandOutcome::Stopped:
        return QStringLiteral("detenido por el usuario");
    }
    return QString();
}

// The device's name without its folder, unless another port has the same.
QString progressLabel(const QStringList& ports, const QString& port)
{
    const QString name = QFileInfo(port).fileName();
    const auto same = std::count_if(ports.begin(), ports.end(),
                                    [&name](const QString& p) { return QFileInfo(p).fileName() == name; });
    return same > 1 ? port : name;
}

// Runs one job on every port at once, each board on its own worker thread,
// and waits for all of them; a board that fails does not stop the others.
// With several boards each ends with its line: the port, verdict and time.
class Boards {
public:
    Boards(Console& console, const QStringList& ports, const QStringList& stages, const QList<int>& stageBytes)
        : m_console(console)
    {
        const bool named = ports.size() > 1;
        for (const QString& port : ports)
            m_hosts.push_back(std::make_unique<BoardHost>(console, port, progressLabel(ports, port), named, stages,
                                                          stageBytes));
    }

    std::vector<Verdict> run(const BoardWorker::Job& job)
    {
        std::vector<std::unique_ptr<BoardWorker>> workers;
        std::vector<Verdict> verdicts(m_hosts.size());
        // Written on each board's thread before its `finished` is sent.
        std::vector<int> differences(m_hosts.size());
        QEventLoop loop;
        std::size_t running = m_hosts.size();
        for (std::size_t i = 0; i < m_hosts.size(); ++i) {
            BoardHost& host = *m_hosts[i];
            auto worker = std::make_unique<BoardWorker>(host.device(), host);
            auto clock = std::make_shared<QElapsedTimer>();
            QObject::connect(worker.get(), &BoardWorker::finished, &loop,
                             [&, i, clock](CommandOutcome outcome) {
                                 verdicts[i] = Verdict{m_hosts[i]->device(), outcome, differences[i],
                                                       clock->elapsed()};
                                 if (verdicts[i].ok())
                                     m_hosts[i]->stageDone();
                                 if (--running == 0)
                                     loop.quit();
                             });
            clock->start();
            worker->start([&job, &differences, i](BoardSession& s) {
                const CommandOutcome outcome = job(s);
                differences[i] = s.commands.lastDifferences();
                return outcome;
            });
            host.watchStop(*worker);
            workers.push_back(std::move(worker));
        }
        loop.exec();
        m_console.finish();
        for (const Verdict& v : verdicts) {
            const QString line = QStringLiteral("%1: %2 (%3 s)").arg(v.device, verdictText(v)).arg(v.ms / 1000.0, 0, 'f', 1);
            // Quiet, the log says nothing: which board failed is an error to tell.
            if (m_console.quiet() && !v.ok())
                m_console.err(line);
            else if (verdicts.size() > 1)
                m_console.out(line);
        }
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
    Console& m_console;
    std::vector<std::unique_ptr<BoardHost>> m_hosts;
};

bool allOk(const std::vector<Verdict>& verdicts)
{
    return std::all_of(verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.ok(); });
}

// A record no byte can carry stops every board alike: the file is at fault.
int exitFor(const std::vector<Verdict>& verdicts)
{
    if (std::any_of(verdicts.begin(), verdicts.end(),
                    [](const Verdict& v) {
                        return v.outcome == CommandOutcome::InvalidRecord || v.outcome == CommandOutcome::Refused;
                    }))
        return kExitUsage;
    return allOk(verdicts) ? kExitDone : kExitBoard;
}

// A program file read whole into the memory image, as the window loads one.
struct LoadedFile {
    std::unique_ptr<MemoryImage> image = std::make_unique<MemoryImage>();
    int size = kNoRecord;  // T: the last byte of the last record
    int dataBytes = 0;     // the bytes the records hold, for the progress
    int lowAbove = -1;     // the lowest and highest address above 1FFF
    int highAbove = -1;
};

QString fileError(const QString& file, const QString& what)
{
    return QStringLiteral("at28prog: %1: %2").arg(file, what);
}

bool loadFile(const Options& o, Console& console, LoadedFile& loaded)
{
    QFile file(o.file);
    const QFileInfo info(file);
    if (info.isFile() && info.size() > qint64(kMaxFileBytes)) {
        console.err(fileError(o.file, QStringLiteral("el archivo es demasiado grande para la memoria del programador")));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        console.err(fileError(o.file, QStringLiteral("no se ha podido leer el archivo: ") + file.errorString()));
        return false;
    }
    MemoryImage& image = *loaded.image;
    image.textoarchivo = file.readAll().toStdString();
    image.nombrearchivo = QFile::encodeName(o.file).toStdString();
    image.tituloarchivo = QFile::encodeName(info.fileName()).toStdString();
    switch (readProgramFile(image, o.format)) {
    case ReadOutcome::UnknownFormat:
        console.err(fileError(o.file, QStringLiteral("el archivo no corresponde a ningun formato conocido "
                                                     "(Intel HEX, Motorola S-record o binario con --format bin)")));
        return false;
    case ReadOutcome::TooLarge:
        console.err(fileError(o.file, QStringLiteral("el archivo es demasiado grande para la memoria del programador")));
        return false;
    case ReadOutcome::Empty:
    case ReadOutcome::Loaded:
        break;
    }
    loaded.size = mostrarvector(image, [&loaded](int address, std::uint8_t) {
        ++loaded.dataBytes;
        if (address <= kChipTop)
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

// Address 2000 is address 0000 to the chip: bytes above 1FFF go on only once
// the user has seen where they land.
bool acceptAbove1FFF(const Options& o, Console& console, const LoadedFile& loaded)
{
    if (loaded.lowAbove < 0 || o.yes)
        return true;
    const QString where = QStringLiteral("el archivo tiene datos de %1 a %2, por encima de 1FFF: en el chip "
                                         "caen en %3 a %4, sobre lo que haya alli")
                              .arg(hex4(loaded.lowAbove), hex4(loaded.highAbove), hex4(loaded.lowAbove & kChipTop),
                                   hex4(loaded.highAbove & kChipTop));
    if (answerYes(console, QStringLiteral("at28prog: ") + where + QStringLiteral(". ¿Grabar igualmente?")))
        return true;
    console.err(fileError(o.file, where + QStringLiteral(" (--yes para grabar igualmente)")));
    return false;
}

int runOnFile(const Options& o, Console& console, bool programs)
{
    LoadedFile loaded;
    if (!loadFile(o, console, loaded))
        return kExitUsage;
    if (programs && !acceptAbove1FFF(o, console, loaded))
        return kExitUsage;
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
    Boards boards(console, o.ports, stages, bytes);
    boards.answer(programs);  // asked and agreed to above
    reportLoad(loaded, console, boards.first());
    const MemoryImage& image = *loaded.image;
    const bool classic = o.classic;
    const int code = exitFor(boards.run([&image, programs, verifies, classic](BoardSession& s) {
        s.commands.setClassicOnly(classic);
        if (programs) {
            const CommandOutcome programmed = s.commands.grabar(image);
            if (programmed != CommandOutcome::Completed || !verifies)
                return programmed;
        }
        return s.commands.verificar(image);
    }));
    if (code == kExitUsage)
        console.err(fileError(o.file, QStringLiteral("el archivo no se puede grabar en el chip tal como esta")));
    return code;
}

}  // namespace

int readCommand(const Options& o, Console& console)
{
    const FileFormat format = o.format ? *o.format : formatForFileName(o.file.toStdString()).value_or(FileFormat::IntelHex);
    // The file is made ready before the board is asked anything: a name that
    // cannot be written should not cost a whole read.
    QSaveFile out(o.file);
    if (!out.open(QIODevice::WriteOnly)) {
        console.err(fileError(o.file, QStringLiteral("no se puede crear el archivo: ") + out.errorString()));
        return kExitUsage;
    }
    auto read = std::make_unique<ReadImage>();
    Boards boards(console, o.ports, {QStringLiteral("Leyendo")}, {kChipSize});
    ReadImage& into = *read;
    const bool classic = o.classic;
    const auto verdicts = boards.run([&into, classic](BoardSession& s) {
        s.commands.setClassicOnly(classic);
        s.commands.leer(into, {});
        return s.commands.lastOutcome();
    });
    if (!allOk(verdicts)) {
        out.cancelWriting();
        return kExitBoard;
    }
    const QByteArray text = QByteArray::fromStdString(savedText(*read, format));
    if (out.write(text) != text.size() || !out.commit()) {
        console.err(fileError(o.file, QStringLiteral("Error desconocido al guardar el Archivo")));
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
    Boards boards(console, o.ports, {QStringLiteral("Borrando"), QStringLiteral("Leyendo")}, {kChipSize, kChipSize});
    const bool classic = o.classic;
    return exitFor(boards.run([classic](BoardSession& s) {
        s.commands.setClassicOnly(classic);
        auto read = std::make_unique<ReadImage>();
        return s.commands.borrar(*read, {});
    }));
}

int blankCommand(const Options& o, Console& console)
{
    Boards boards(console, o.ports, {QStringLiteral("Comprobando")}, {kChipSize});
    const bool classic = o.classic;
    return exitFor(boards.run([classic](BoardSession& s) {
        s.commands.setClassicOnly(classic);
        auto read = std::make_unique<ReadImage>();
        return s.commands.comprobarVacio(*read, {});
    }));
}

int protectionCommand(const Options& o, Console& console, bool lock)
{
    if (o.classic) {
        console.err(QStringLiteral("at28prog: %1 necesita el modo rapido del programador propio: no con --classic")
                        .arg(o.name));
        return kExitUsage;
    }
    Boards boards(console, o.ports, {}, {});
    const auto verdicts = boards.run([lock](BoardSession& s) {
        return lock ? s.commands.proteger() : s.commands.desproteger();
    });
    // A board that cannot do it lets the user down; it is not a usage error.
    return allOk(verdicts) ? kExitDone : kExitBoard;
}

int probeCommand(const Options& o, Console& console)
{
    Boards boards(console, o.ports, {}, {});
    return exitFor(boards.run([](BoardSession& s) {
        QString reason;
        const ProbeResult probe = sondearInicio(s.link, &reason);
        s.host.appendLog(probeLine(probe));
        if (probe == ProbeResult::CannotOpen)
            s.host.appendLog(s.host.timeOfDay() + cannotOpenLine(s.link.deviceName(), reason));
        if (probe != ProbeResult::Connected)
            s.host.avisoerror();
        return probe == ProbeResult::Connected ? CommandOutcome::Completed : CommandOutcome::ProbeFailed;
    }));
}

}  // namespace at28::cli
