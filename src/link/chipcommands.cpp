#include "link/chipcommands.h"

#include "image/codepages.h"

#include "image/intelhexline.h"
#include "image/memoryimage.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace at28 {
namespace {

const QString kStatusConnected = QStringLiteral("C o n e c c i o n    E X I T O S A ...");
const QString kStatusConnectionError = QStringLiteral("E R R O R  en la  C O N E C C I O N ...");
const QString kStatusProgrammed = QStringLiteral("G R A V A C I O N    E X I T O S A ...!!!");
const QString kStatusVerified = QStringLiteral("V E R I F I C A C I O N    E X I T O S A ...!!!");
const QString kMismatchIndent = QStringLiteral("                 Error.. Direccion = ");

constexpr std::uint8_t kProbe = 'c';
constexpr std::uint8_t kReadBlock = 'r';
constexpr std::uint8_t kWriteBlock = 'w';
constexpr int kAddressSpace = 65536;
constexpr int kChipMask = kChipSize - 1;  // the chip's 13 address lines
constexpr int kReadProgressMaximum = kChipBlocks;

QString qs(const std::string& s)
{
    return QString::fromLatin1(s.data(), int(s.size()));
}

QString hex2(int v)
{
    return qs(hexPadded(v, 2));
}

QString hex4(int v)
{
    return qs(hexPadded(v, 4));
}

// Where the chip puts a byte sent for `address`.
int chipAddress(int address)
{
    return address & kChipMask;
}

// "Enviando..." + hex + "H" for each byte value, built once: the status is set
// on every exchange of a programming run.
const QString& enviandoHex(std::uint8_t value)
{
    static const std::array<QString, 256> table = [] {
        std::array<QString, 256> t;
        for (int v = 0; v < 256; ++v)
            t[v] = QStringLiteral("Enviando...") + qs(hexText(v)) + QLatin1Char('H');
        return t;
    }();
    return table[value];
}

// The cell's bytes drawn as the character grid draws them.
QString enviandoCell(const QByteArray& cell)
{
    static const std::array<QString, 256> table = [] {
        std::array<QString, 256> t;
        for (int v = 0; v < 256; ++v)
            t[v] = QStringLiteral("Enviando... ") + QChar(cp437Char(std::uint8_t(v)));
        return t;
    }();
    if (cell.size() == 1)
        return table[std::uint8_t(cell.at(0))];
    QString text = QStringLiteral("Enviando... ");
    for (char c : cell)
        text += QChar(cp437Char(std::uint8_t(c)));
    return text;
}

struct Frame {
    const char* start;
    const char* end;
    const char* failure;
    const char* interrupted;  // followed by the reason and a four-digit address
    const char* errorStatus;
    bool programs;  // the programming commands announce their success in the status
};

const Frame kLectura{
    "... Coneccion Exitosa!!!........Leyendo",
    "... Lectura Concluida!!!",
    "... Coneccion Erronea!!!",
    "... Lectura Interrumpida!!! ",
    "E R R O R  en la  L E C T U R A ...",
    false,
};

const Frame kGrabacion{
    "... Coneccion Exitosa .........Gravando!!!",
    "... Grabacion Exitosa!!!",
    "... Coneccion Erronea No existe Comunicacion",
    "... Grabacion Interrumpida!!! ",
    "E R R O R  en la  G R A V A C I O N ...",
    true,
};

const Frame kVerificacion{
    "... Coneccion Exitosa!!!........Verificando",
    "... Termina Verificacion!!!",
    "... Coneccion Erronea!!!",
    "... Verificacion Interrumpida!!! ",
    "E R R O R  en la  V E R I F I C A C I O N ...",
    false,
};

const Frame kGrabaredit{
    "... Coneccion Exitosa .........Gravando del Editor!!!",
    nullptr,  // carries the byte count, built at the end
    "... Coneccion Erronea .....Fallo Grabar del editor!!! ",
    "... Grabacion Interrumpida!!! ",
    "E R R O R  en la  G R A V A C I O N ...",
    true,
};

const QString kNoAnswer = QStringLiteral("El programador no responde en la direccion ");
const QString kHeaderFault = QStringLiteral("Error en la cabecera del bloque ");
const QString kExtraReply = QStringLiteral("Respuesta de mas del programador en la direccion ");

// Why an interrupted command stopped, or a probe that passed found no board.
enum class Why { NoAnswer, Header, Extra, Echo };

// How an operation ended, for the frame to report.
struct Result {
    CommandOutcome outcome = CommandOutcome::Completed;
    int address = 0;      // Interrupted, InvalidRecord
    int unconfirmed = 0;  // WithErrors
    Why why = Why::NoAnswer;

    static Result interrupted(int address) { return {CommandOutcome::Interrupted, address, 0, Why::NoAnswer}; }
    static Result headerFault(int address) { return {CommandOutcome::Interrupted, address, 0, Why::Header}; }
    static Result extraReply(int address) { return {CommandOutcome::Interrupted, address, 0, Why::Extra}; }
    // Every byte came back as it was sent: a loopback, no board.
    static Result echo() { return {CommandOutcome::ProbeFailed, 0, 0, Why::Echo}; }
    static Result invalid(int address) { return {CommandOutcome::InvalidRecord, address, 0, Why::NoAnswer}; }
    static Result stopped(int address) { return {CommandOutcome::Stopped, address, 0, Why::NoAnswer}; }
};

// Data replies in a row equal to the fillers sent that tell an echo from a
// chip: random fillers, so a chip matches them by chance once in 2^128.
constexpr int kEchoRun = 16;
// Polls of the last look for a byte after a command's last reply: twice the
// longest reply of the command, and no fewer than this.
constexpr int kTrailingPolls = 2;

// The state one operation needs: the link, the host and its progress bar.
class Session {
public:
    Session(SerialLink& link, CommandHost& host)
        : m_link(link), m_host(host), m_random(QRandomGenerator::global()->generate() | 1u)
    {
    }

    void setMaximum(int maximum)
    {
        m_maximum = maximum;
        m_host.setProgressMaximum(maximum);
    }
    // Images that do not end as the readers lay them out can walk past the
    // maximum; the bar stays full rather than ignoring the value.
    void setProgress(int value) { m_host.setProgressValue(std::min(value, m_maximum)); }

    // A block's command letter and header. The letter's reply is not looked
    // at, but a time-out on it, as on any header byte, ends the command: the
    // late byte would be taken as the next reply and every reply after it
    // shifted by one. A header echo that differs means the board is not where
    // the program thinks it is. Either way the block's address is named.
    // onHeader(k) runs after each header byte's exchange.
    // An echo that differs with a byte still on its way is the reply of an
    // earlier exchange: the board sent one byte more than it was asked for.
    template <class OnHeader>
    bool blockHeader(std::uint8_t command, const std::uint8_t (&header)[kHeaderBytes], int address,
                     Result& failure, OnHeader onHeader)
    {
        m_blocks.push_back(address);
        if (!single(exchange(command), address, failure))
            return false;
        for (int k = 0; k < kHeaderBytes; ++k) {
            const Reply reply = exchange(header[k]);
            if (!single(reply, address, failure))
                return false;
            onHeader(k);
            if (reply.firstByte() != header[k]) {
                failure = trailing(kPollBudget) ? Result::extraReply(address) : Result::headerFault(address);
                return false;
            }
        }
        return true;
    }
    Reply exchange(std::uint8_t byte)
    {
        Reply reply = m_link.comunicar(byte);
        m_longest = std::max(m_longest, reply.polls);
        return reply;
    }
    Reply exchange(const QByteArray& bytes) { return m_link.comunicar(bytes); }
    // A reply to one byte: false, with the failure, when it did not come or
    // came with more.
    bool single(const Reply& reply, int address, Result& failure)
    {
        if (reply.timedOut)
            failure = Result::interrupted(address);
        else if (reply.extra())
            failure = Result::extraReply(address);
        return !reply.timedOut && !reply.extra();
    }

    // What a read block's data exchanges send: the board answers the chip's
    // byte whatever it gets, an echo answers this.
    std::uint8_t filler() { return std::uint8_t(nextRandom()); }
    // For a verify: never the byte expected, so an echo never matches the file.
    std::uint8_t fillerOtherThan(std::uint8_t expected)
    {
        return std::uint8_t(expected ^ (1 + nextRandom() % 255));
    }
    // True once kEchoRun data replies in a row were the fillers themselves.
    bool echoed(std::uint8_t filler, const Reply& reply)
    {
        m_echoRun = reply.firstByte() == filler ? m_echoRun + 1 : 0;
        return m_echoRun >= kEchoRun;
    }
    // Whether a byte arrives within `polls` polls, with nothing asked: after
    // the last reply of a command, a reply left over from a shifted exchange.
    bool trailing(int polls)
    {
        for (int k = 0; k < polls; ++k) {
            if (m_link.broken())
                return false;
            if (!m_link.line().poll(kPollMs).isEmpty())
                return true;
        }
        return false;
    }
    // The end of a command's blocks: the last reply must have been the last
    // byte the board sent. A read or verify asks once more with "c", which
    // must come back alone; the other commands only look.
    Result lastReply(bool probe)
    {
        if (m_blocks.empty())
            return {};
        const int address = m_blocks.back();
        const int polls = std::clamp(2 * m_longest, kTrailingPolls, kPollBudget);
        if (probe) {
            const Reply reply = exchange(kProbe);
            if (reply.timedOut)
                return Result::interrupted(address);
            if (reply.bytes != "c")
                return Result::extraReply(address);
        }
        return trailing(polls) ? Result::extraReply(address) : Result{};
    }

    CommandHost& host() { return m_host; }

    // Where a verify keeps the bytes it read, by chip address.
    void keepReadsIn(std::array<std::int16_t, kChipSize>* bytes) { m_reads = bytes; }
    void noteRead(int address, int byte)
    {
        if (m_reads && address < kChipSize)
            (*m_reads)[std::size_t(address)] = std::int16_t(byte);
    }
    // What a verify found: each compared byte, and where the file's byte that
    // differed stands (fileAddress) and lands in the chip (position).
    void noteCompared() { ++m_compared; }
    void noteDifference(int fileAddress, int position)
    {
        if (m_differing.empty())
            m_firstDifference = position;
        m_differing.push_back(fileAddress);
    }
    int compared() const { return m_compared; }
    int firstDifference() const { return m_firstDifference; }
    std::vector<int>& differing() { return m_differing; }

    // Bytes the chip did not take, told by the board for a whole page.
    void noteRefusedPage(int first, int last)
    {
        m_unconfirmed += last - first + 1;
        m_host.appendLog(kMismatchIndent + hex4(first) + QStringLiteral(" a ") + hex4(last)
                         + QStringLiteral("  Pagina no confirmada por el programador"));
    }

    // A programming echo: differing bytes get a line each and are counted.
    // sent is -1 for a cell that sent nothing, which no reply can confirm.
    void checkEcho(int position, int sent, const Reply& reply)
    {
        const int got = reply.firstByte();
        if (got == sent)
            return;
        ++m_unconfirmed;
        const QString sentHex = sent < 0 ? QString() : qs(hexText(sent));
        const QString sentPadded = sent < 0 ? QString() : hex2(sent);
        m_host.setStatus(QStringLiteral("El dato transmitido ") + sentHex
                         + QStringLiteral(" no se ha recibido correctamente"));
        m_host.appendLog(kMismatchIndent + hex4(position) + QStringLiteral("  Enviado = ") + sentPadded
                         + QStringLiteral("   Recibido = ") + hex2(got));
    }

    Result programmed() const
    {
        if (m_unconfirmed == 0)
            return {};
        return {CommandOutcome::WithErrors, 0, m_unconfirmed, Why::NoAnswer};
    }

private:
    // xorshift32: cheap enough for every data exchange.
    std::uint32_t nextRandom()
    {
        m_random ^= m_random << 13;
        m_random ^= m_random >> 17;
        m_random ^= m_random << 5;
        return m_random;
    }

    SerialLink& m_link;
    CommandHost& m_host;
    std::uint32_t m_random;
    int m_echoRun = 0;
    int m_longest = 0;          // polls of the slowest reply so far
    std::vector<int> m_blocks;  // the address of every block begun
    int m_maximum = 0;
    int m_unconfirmed = 0;
    std::array<std::int16_t, kChipSize>* m_reads = nullptr;
    int m_compared = 0;
    int m_firstDifference = -1;
    std::vector<int> m_differing;
};

// Characters from..from+1 of an address cell read as hexadecimal, as the
// editor's address column holds four digits.
int hexPair(const QByteArray& text, int from)
{
    const auto size = std::clamp<qsizetype>(text.size() - from, 0, 2);
    return int(hexValue(std::string_view(text.constData() + std::min<qsizetype>(from, text.size()), size)));
}

// One record as a block: the command, then its header and data cells, one
// exchange each, the header carrying the chip address the data goes to.
// onByte(cell, value) runs after each header byte, onData(cell, position,
// value, reply) takes each data byte's answer. A time-out on a data byte ends
// the block at that byte's chip address.
template <class OnByte, class OnData>
bool exchangeRecord(Session& s, const MemoryImage& image, const ImageRecord& r, std::uint8_t command,
                    Result& failure, OnByte onByte, OnData onData)
{
    const int address = chipAddress(r.address);
    const std::uint8_t header[kHeaderBytes] = {std::uint8_t(r.count), std::uint8_t(address >> 8),
                                               std::uint8_t(address & 0xFF), std::uint8_t(r.type)};
    if (!s.blockHeader(command, header, address, failure,
                       [&](int k) { onByte(r.cell + k, header[k]); }))
        return false;
    const int first = r.firstDataCell();
    for (int q = first; q < first + r.count; ++q) {
        const auto value = std::uint8_t(image.vector[q]);
        const int position = chipAddress(address + (q - first));
        const std::uint8_t sent = command == kReadBlock ? s.fillerOtherThan(value) : value;
        const Reply reply = s.exchange(sent);
        if (!s.single(reply, position, failure) || !onData(q, position, value, sent, reply, failure))
            return false;
    }
    return true;
}

// One record as a write block: "w", the header and the data, echoes checked.
bool sendRecord(Session& s, const MemoryImage& image, const ImageRecord& r, Result& failure)
{
    return exchangeRecord(
        s, image, r, kWriteBlock, failure,
        [&s](int q, std::uint8_t value) {
            s.host().setStatus(enviandoHex(value));
            s.setProgress(q + 5);
        },
        [&s](int q, int position, std::uint8_t value, std::uint8_t, const Reply& reply, Result&) {
            s.host().setStatus(enviandoHex(value));
            s.checkEcho(position, value, reply);
            s.setProgress(q + 5);
            return true;
        });
}

// A byte read back for the verify: kept, and a line when it differs.
void compareByte(Session& s, int fileAddress, int position, std::uint8_t value, int read)
{
    s.noteRead(position, read);
    s.noteCompared();
    if (read != value) {
        s.noteDifference(fileAddress, position);
        const QString rest = hex4(position) + QStringLiteral("  Buffer = ") + hex2(value)
                             + QStringLiteral("   Leido = ") + hex2(read);
        s.host().setStatus(QStringLiteral("error.. Direccion = ") + rest);
        s.host().appendLog(kMismatchIndent + rest);
    }
}

// One record as a read block: "r", the header and fillers that differ from
// the data, every byte that comes back compared with the file.
bool compareRecord(Session& s, const MemoryImage& image, const ImageRecord& r, Result& failure)
{
    return exchangeRecord(
        s, image, r, kReadBlock, failure, [&s](int q, std::uint8_t) { s.setProgress(q + 3); },
        [&s, &r](int q, int position, std::uint8_t value, std::uint8_t sent, const Reply& reply, Result& echo) {
            compareByte(s, (r.address + (q - r.firstDataCell())) % kAddressSpace, position, value,
                        reply.firstByte());
            s.setProgress(q + 3);
            if (s.echoed(sent, reply))
                echo = Result::echo();
            return echo.outcome == CommandOutcome::Completed;
        });
}

// Every cell a record puts on the line must be a byte.
bool sendable(const MemoryImage& image, const ImageRecord& r)
{
    if (r.count < 0)
        return false;
    const int last = r.lastBlockCell();
    if (last >= kVectorCells)
        return false;
    for (int q = r.cell; q <= last; ++q)
        if (image.vector[q] < 0)
            return false;
    return true;
}

// The walk both file commands share: data records in file order up to the end
// cell; address records are passed over; a record no byte can carry (a
// negative count, or a negative cell read as an address byte once a malformed
// S-record has thrown the walk off its records) stops the walk.
template <class Send>
Result walkImage(Session& s, const MemoryImage& image, Send send)
{
    Result result;
    walkRecords(image, image.largovector, [&](const ImageRecord& r) {
        if (!sendable(image, r)) {
            result = Result::invalid(r.address & 0xFFFF);
            return false;
        }
        if (!r.isData())
            return true;
        if (s.host().stopRequested()) {
            result = Result::stopped(r.address & 0xFFFF);
            return false;
        }
        return send(s, image, r, result);
    });
    return result;
}

void logTimed(CommandHost& host, const QString& message)
{
    host.appendLog(host.timeOfDay() + message);
}

void logTimed(CommandHost& host, const char* message)
{
    logTimed(host, QString::fromLatin1(message));
}

bool openAndProbe(SerialLink& link, CommandHost& host, const Frame& frame)
{
    QString reason;
    if (!link.serial(&reason)) {
        host.setStatus(kStatusConnectionError);
        logTimed(host, cannotOpenLine(link.deviceName(), reason));
    } else if (link.comunicar(kProbe).text() == "c") {
        host.setStatus(kStatusConnected);
        logTimed(host, frame.start);
        return true;
    } else {
        host.setStatus(kStatusConnectionError);
        logTimed(host, noBoardLine(link.deviceName()));
    }
    logTimed(host, frame.failure);
    host.noteOpenFailure(link.openFailure());
    host.avisoerror();
    return false;
}

QString echoLine(const QString& device)
{
    return QStringLiteral("... El puerto ") + device
        + QStringLiteral(" devuelve cada byte enviado: no hay un programador, sino un eco (conector en bucle o "
                         "adaptador semiduplex)");
}

void report(CommandHost& host, const Frame& frame, const Result& result, const QString& endLine,
            const QString& device)
{
    const QString errorStatus = QString::fromLatin1(frame.errorStatus);
    switch (result.outcome) {
    case CommandOutcome::Completed:
        if (frame.programs)
            host.setStatus(kStatusProgrammed);
        logTimed(host, endLine);
        break;
    case CommandOutcome::Interrupted:
        logTimed(host, QString::fromLatin1(frame.interrupted)
                           + (result.why == Why::Header  ? kHeaderFault
                              : result.why == Why::Extra ? kExtraReply
                                                         : kNoAnswer)
                           + hex4(result.address));
        host.setStatus(errorStatus);
        host.noteOpenFailure(QString());
        host.avisoerror();
        break;
    case CommandOutcome::WithErrors:
        logTimed(host, QStringLiteral("... Grabacion con Errores!!! ") + QString::number(result.unconfirmed)
                           + QStringLiteral(" Bytes no confirmados"));
        host.setStatus(errorStatus);
        break;
    case CommandOutcome::InvalidRecord:
        logTimed(host, QStringLiteral("... Registro invalido en el archivo, se detiene en la direccion ")
                           + hex4(result.address));
        host.setStatus(errorStatus);
        break;
    case CommandOutcome::Stopped:
        logTimed(host, QString::fromLatin1(frame.interrupted).section(QStringLiteral("!!!"), 0, 0)
                           + QStringLiteral(" por el usuario en la direccion ") + hex4(result.address));
        host.setStatus(errorStatus);
        break;
    case CommandOutcome::ProbeFailed:
        // Only an echo gets here: the frame's own probe had passed.
        logTimed(host, echoLine(device));
        host.setStatus(kStatusConnectionError);
        host.noteOpenFailure(QString());
        host.avisoerror();
        break;
    case CommandOutcome::Refused:
        break;
    }
}

// The frame around every operation; the port is closed on every way out.
template <class Operation>
CommandOutcome runFrame(SerialLink& link, CommandHost& host, const Frame& frame, Operation operation)
{
    if (link.outOfStep()) {
        logTimed(host, "... Esperando un segundo a que el programador descarte el bloque interrumpido");
        link.waitQuiet();
    }
    if (!openAndProbe(link, host, frame)) {
        link.close();
        return CommandOutcome::ProbeFailed;
    }
    QString endLine = frame.end ? QString::fromLatin1(frame.end) : QString();
    const Result result = operation(endLine);
    // Said while the port is still held, so the next process knows it too.
    if (result.outcome == CommandOutcome::Interrupted)
        link.leftOutOfStep();
    report(host, frame, result, endLine, link.deviceName());
    link.close();
    return result.outcome;
}

QString wholeChipRead()
{
    return QString::number(kChipSize) + QStringLiteral("  Bytes leidos = ") + qs(hexText(kChipSize)) + QLatin1Char('H');
}

// lectura: 512 blocks of 16 into a scratch copy; `out` is only replaced once
// every byte came in, so an interrupted read keeps the last good one.
// The replies to "c", "r" and the header are not data, but a time-out on any
// of them ends the read too: the late byte would be taken as the reply to the
// next exchange, and every byte after it stored one address too far on.
Result lectura(Session& s, ReadImage& out)
{
    Result failure;
    if (!s.single(s.exchange(kProbe), 0, failure))
        return failure;
    s.setMaximum(kReadProgressMaximum);
    std::array<std::uint8_t, kChipSize> bytes{};
    std::string text;
    text.reserve(std::size_t(kChipBlocks) * kIntelLineChars);
    for (int block = 0; block < kChipBlocks; ++block) {
        const int address = block * kBlockSize;
        if (s.host().stopRequested())
            return Result::stopped(address);
        const std::uint8_t header[kHeaderBytes] = {kBlockSize, std::uint8_t(address >> 8),
                                                   std::uint8_t(address & 0xFF), 0};
        if (!s.blockHeader(kReadBlock, header, address, failure, [](int) {}))
            return failure;
        for (int j = 0; j < kBlockSize; ++j) {
            const std::uint8_t filler = s.filler();
            const Reply reply = s.exchange(filler);
            if (!s.single(reply, address + j, failure))
                return failure;
            if (s.echoed(filler, reply))
                return Result::echo();
            bytes[address + j] = std::uint8_t(reply.firstByte());
            s.host().setStatus(QString::number(address + j + 1) + QStringLiteral("  Bytes leidos"));
        }
        text += intelHexLine(address, &bytes[address]);
        s.setProgress(block);
    }
    const Result last = s.lastReply(true);
    if (last.outcome != CommandOutcome::Completed)
        return last;
    s.host().setStatus(wholeChipRead());
    std::copy(bytes.begin(), bytes.end(), out.vectorleido.begin());
    out.textoleido = std::move(text);
    return {};
}

// grabaredit: rows 0..filamaxima as write blocks, addresses from the address
// grid, bytes from the character grid, every echo checked.
Result grabaredit(Session& s, const EditorRows& rows, int& bytesSent)
{
    const int lastRow = rows.filamaxima();
    s.setMaximum((lastRow + 1) * kBlockSize);
    for (int row = 0; row <= lastRow; ++row) {
        const QByteArray t = rows.addressCell(row);
        const int ah = hexPair(t, 0);
        const int al = hexPair(t, 2);
        const int address = ah * 256 + al;
        if (s.host().stopRequested())
            return Result::stopped(address);
        const std::uint8_t header[kHeaderBytes] = {kBlockSize, std::uint8_t(ah), std::uint8_t(al), 0};
        Result failure;
        if (!s.blockHeader(kWriteBlock, header, address, failure, [](int) {}))
            return failure;
        for (int col = 0; col < kBlockSize; ++col) {
            const QByteArray cell = rows.charCell(row, col);
            const int position = chipAddress(address + col);
            const Reply reply = s.exchange(cell);
            if (reply.timedOut)
                return Result::interrupted(position);
            if (reply.bytes.size() > std::max<qsizetype>(cell.size(), 1))
                return Result::extraReply(position);
            s.host().setStatus(enviandoCell(cell));
            const int sent = cell.isEmpty() ? -1 : int(std::uint8_t(cell.at(0)));
            s.checkEcho(position, sent, reply);
            ++bytesSent;
            s.setProgress(bytesSent);
        }
    }
    const Result last = s.lastReply(false);
    return last.outcome == CommandOutcome::Completed ? s.programmed() : last;
}

// Where a file's data bytes land in the chip, which sees only the low 13 bits
// of an address.
struct Placement {
    bool outside = false;  // some byte's address is above 1FFF
    int outsideFirst = 0, outsideLast = 0;  // the file's addresses above 1FFF
    int cellFirst = 0, cellLast = 0;        // the cells those bytes land on
    bool clash = false;                     // two bytes land on one cell
    int clashEarlier = 0, clashLater = 0;   // their file addresses, in file order
};

Placement place(const MemoryImage& image)
{
    Placement p;
    std::vector<int> taken(kChipSize, -1);  // the file address holding each cell
    walkRecords(image, image.largovector, [&](const ImageRecord& r) {
        if (!sendable(image, r))
            return false;  // the walk stops there too, and says so
        if (!r.isData())
            return true;
        for (int k = 0; k < r.count; ++k) {
            const int address = (r.address + k) % kAddressSpace;
            const int cell = chipAddress(address);
            if (address != cell) {
                p.outsideFirst = p.outside ? std::min(p.outsideFirst, address) : address;
                p.outsideLast = p.outside ? std::max(p.outsideLast, address) : address;
                p.cellFirst = p.outside ? std::min(p.cellFirst, cell) : cell;
                p.cellLast = p.outside ? std::max(p.cellLast, cell) : cell;
                p.outside = true;
            }
            if (taken[cell] >= 0 && !p.clash) {
                p.clash = true;
                p.clashEarlier = taken[cell];
                p.clashLater = address;
            }
            taken[cell] = address;
        }
        return true;
    });
    return p;
}

QString rangeText(int first, int last)
{
    return hex4(first) + QStringLiteral(" a ") + hex4(last);
}

const QString kChipRange = QStringLiteral("La memoria AT28C64B solo tiene las direcciones 0000 a 1FFF.");

// A file whose data, taken at the chip's addresses, would overwrite itself
// can be neither programmed nor verified.
bool refuseClash(CommandHost& host, const Placement& p)
{
    if (!p.outside || !p.clash)
        return false;
    const int cell = chipAddress(p.clashLater);
    logTimed(host, QStringLiteral("... Archivo Rechazado!!! Las direcciones ") + hex4(p.clashEarlier)
                       + QStringLiteral(" y ") + hex4(p.clashLater) + QStringLiteral(" caen en la misma celda ")
                       + hex4(cell));
    host.aviso(QStringLiteral("Datos fuera de la memoria"),
               kChipRange + QStringLiteral("\r\nEn este archivo las direcciones ") + hex4(p.clashEarlier)
                   + QStringLiteral(" y ") + hex4(p.clashLater) + QStringLiteral(" caen en la misma celda ")
                   + hex4(cell) + QStringLiteral(", asi que no se puede grabar ni verificar."));
    return true;
}

QString landsText(const Placement& p, const char* verb)
{
    return QStringLiteral("... Los datos de ") + rangeText(p.outsideFirst, p.outsideLast)
        + QString::fromLatin1(verb) + rangeText(p.cellFirst, p.cellLast);
}

// Asks once before data above 1FFF goes where the chip sees it.
bool agreeToWrap(CommandHost& host, const Placement& p)
{
    if (!p.outside)
        return true;
    const bool yes = host.pregunta(
        QStringLiteral("Datos fuera de la memoria"),
        QStringLiteral("El archivo tiene datos en las direcciones ") + rangeText(p.outsideFirst, p.outsideLast)
            + QStringLiteral(", fuera de la memoria (0000 a 1FFF).\r\nLa memoria solo ve los 13 bits bajos de la "
                           "direccion: esos datos quedarian en ")
            + rangeText(p.cellFirst, p.cellLast) + QStringLiteral(".\r\n\u00BFGrabarlos en esas direcciones?"));
    logTimed(host, yes ? landsText(p, " se graban en ")
                       : QStringLiteral("... Grabacion Cancelada!!! Los datos fuera de la memoria no se grabaron"));
    return yes;
}

// Rows past the last of the chip would land on its first rows.
bool refuseRowsOutside(CommandHost& host, const EditorRows& rows)
{
    const int lastRow = rows.filamaxima();
    if (lastRow < kChipBlocks)
        return false;
    const QString first = QString::fromLatin1(rows.addressCell(kChipBlocks));
    const QString last = hex4((lastRow * kBlockSize + kBlockSize - 1) % kAddressSpace);
    logTimed(host, QStringLiteral("... Grabacion del Editor Cancelada!!! Filas fuera de la memoria desde la direccion ")
                       + first + QStringLiteral(" hasta la ") + last);
    host.aviso(QStringLiteral("Edicion fuera de la memoria"),
               kChipRange + QStringLiteral("\r\nLas filas editadas llegan hasta la direccion ") + last
                   + QStringLiteral(": desde la direccion ") + first
                   + QStringLiteral(" no caben en la memoria, y no se envia nada."));
    return true;
}


// ---------------------------------------------------------------- the fast link

constexpr int kPage = 64;
constexpr int kChipPages = kChipSize / kPage;
// The rates our board may offer, the first it offers taken: 500000 is carried
// by every CH340 and FT232 class adapter; 1000000 not by all of them.
constexpr int kFastRates[] = {500000, 250000, 1000000};
constexpr int kClassicBaud = 9600;

QString modeLine(bool fast, int baud)
{
    return (fast ? QStringLiteral("... Modo rapido a ") : QStringLiteral("... Modo clasico a "))
        + QString::number(baud) + QStringLiteral(" baudios");
}

// A fast operation that did not end well ends the command as a classic one
// that lost the board there; `reached` is where it had got to.
Result fastLoss(const FastOutcome& outcome, int reached)
{
    return Result::interrupted(outcome.at >= 0 ? outcome.at * kPage : reached);
}

// The whole chip at the fast rate into `bytes`.
Result fastChip(Session& s, FastLink& fast, QByteArray& bytes, const std::function<void(int, int)>& progress)
{
    int reached = 0;
    const FastOutcome read = fast.readChip(bytes, [&](int done, int total) {
        reached = done * kPage;
        if (progress)
            progress(done, total);
        s.host().keepAlive();
    });
    return read.ok() ? Result{} : fastLoss(read, reached);
}

// lectura at the fast rate: the read image and its Intel HEX lines as the
// classic read leaves them.
Result fastLectura(Session& s, FastLink& fast, ReadImage& out)
{
    s.setMaximum(kReadProgressMaximum);
    QByteArray bytes;
    const Result read = fastChip(s, fast, bytes, [&s](int done, int total) {
        // As the classic read: the bar stands at the last block's index.
        s.setProgress(done * kReadProgressMaximum / total - 1);
        s.host().setStatus(QString::number(done * kPage) + QStringLiteral("  Bytes leidos"));
    });
    if (read.outcome != CommandOutcome::Completed)
        return read;
    const auto* chip = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    std::string text;
    text.reserve(std::size_t(kChipBlocks) * kIntelLineChars);
    for (int address = 0; address < kChipSize; address += kBlockSize)
        text += intelHexLine(address, chip + address);
    s.host().setStatus(wholeChipRead());
    std::copy(chip, chip + kChipSize, out.vectorleido.begin());
    out.textoleido = std::move(text);
    return {};
}

// The file's bytes by chip cell (-1 where it has none), as grabar's record
// walk would write them; false when the walk would stop at a record it cannot
// send, which the classic walk reports where it stops.
bool fileCells(const MemoryImage& image, std::vector<int>& cells)
{
    cells.assign(kChipSize, -1);
    bool whole = true;
    walkRecords(image, image.largovector, [&](const ImageRecord& r) {
        if (!sendable(image, r))
            return whole = false;
        if (!r.isData())
            return true;
        const int address = chipAddress(r.address);
        const int first = r.firstDataCell();
        for (int k = 0; k < r.count; ++k)
            cells[std::size_t(chipAddress(address + k))] = std::uint8_t(image.vector[first + k]);
        return true;
    });
    return whole;
}

// Pages written by the board. A page the chip did not take is the chip's
// fault, told as the classic write tells its unconfirmed bytes; the others
// are written all the same.
Result fastPages(Session& s, FastLink& fast, const std::vector<FastPage>& pages,
                 const std::function<void(int, int)>& progress)
{
    int reached = 0;
    const FastOutcome written = fast.programPages(pages, [&](int done, int total) {
        reached = pages[std::size_t(done - 1)].page * kPage + kPage;
        progress(done, total);
        s.host().keepAlive();
    });
    for (int page : written.refused)
        s.noteRefusedPage(page * kPage, page * kPage + kPage - 1);
    return written.result == FastOutcome::Lost ? fastLoss(written, reached) : Result{};
}

// grabacion at the fast rate: every page the file touches, whole. Bytes of a
// page the file leaves out keep what the chip holds, read first, as the
// classic write blocks leave them.
Result fastGrabacion(Session& s, FastLink& fast, const std::vector<int>& cells, int maximum)
{
    std::vector<int> touched;
    bool partial = false;
    for (int page = 0; page < kChipPages; ++page) {
        const auto begin = cells.begin() + page * kPage;
        const auto covered = std::count_if(begin, begin + kPage, [](int v) { return v >= 0; });
        if (covered > 0)
            touched.push_back(page);
        partial = partial || (covered > 0 && covered < kPage);
    }
    QByteArray chip(kChipSize, char(0xFF));
    if (partial) {
        const Result read = fastChip(s, fast, chip, {});
        if (read.outcome != CommandOutcome::Completed)
            return read;
    }
    std::vector<FastPage> pages;
    for (int page : touched) {
        FastPage p{page, chip.mid(page * kPage, kPage)};
        for (int k = 0; k < kPage; ++k)
            if (cells[std::size_t(page * kPage + k)] >= 0)
                p.bytes[k] = char(cells[std::size_t(page * kPage + k)]);
        pages.push_back(std::move(p));
    }
    s.setMaximum(maximum);
    const Result written = fastPages(s, fast, pages, [&](int done, int total) {
        s.setProgress(done * maximum / total);
    });
    return written.outcome == CommandOutcome::Completed ? s.programmed() : written;
}

// verificacion at the fast rate: the chip read whole, then compared on this
// side record by record, so every difference is named as the classic verify
// names it.
Result fastVerificacion(Session& s, FastLink& fast, const MemoryImage& image)
{
    s.setMaximum(image.largovector);
    QByteArray chip;
    const Result read = fastChip(s, fast, chip, {});
    if (read.outcome != CommandOutcome::Completed)
        return read;
    return walkImage(s, image, [&chip](Session& session, const MemoryImage& file, const ImageRecord& r, Result&) {
        const int address = chipAddress(r.address);
        const int first = r.firstDataCell();
        for (int q = first; q < first + r.count; ++q) {
            const int position = chipAddress(address + (q - first));
            compareByte(session, (r.address + (q - first)) % kAddressSpace, position, std::uint8_t(file.vector[q]),
                        std::uint8_t(chip.at(position)));
            session.setProgress(q + 3);
        }
        return true;
    });
}

// The erase done by the board: every page to FF, pages already FF left alone.
// The board stops at a page the chip refuses: that page is the chip's fault,
// and the pages after it are written FF one by one.
Result fastBorrado(Session& s, FastLink& fast)
{
    s.setMaximum(kChipPages);
    int reached = 0;
    const FastOutcome erased = fast.eraseChip([&](int done, int) {
        reached = done * kPage;
        s.setProgress(done);
        s.host().keepAlive();
    });
    if (erased.result == FastOutcome::Lost)
        return fastLoss(erased, reached);
    if (erased.ok())
        return {};
    s.noteRefusedPage(erased.at * kPage, erased.at * kPage + kPage - 1);
    std::vector<FastPage> rest;
    for (int page = erased.at + 1; page < kChipPages; ++page)
        rest.push_back({page, QByteArray(kPage, char(0xFF))});
    return fastPages(s, fast, rest, [&](int done, int) { s.setProgress(erased.at + 1 + done); });
}

// The classic write walk, its last reply looked after.
Result classicGrabacion(Session& s, const MemoryImage& image)
{
    s.setMaximum(image.largovector + 2);
    Result walked = walkImage(s, image, sendRecord);
    if (walked.outcome == CommandOutcome::Completed)
        walked = s.lastReply(false);
    return walked.outcome == CommandOutcome::Completed ? s.programmed() : walked;
}

// The classic verify walk: the read's own "c" first, and one at the end.
Result classicVerificacion(Session& s, const MemoryImage& image)
{
    s.setMaximum(image.largovector);
    Result failure;
    if (!s.single(s.exchange(kProbe), 0, failure))
        return failure;
    const Result walked = walkImage(s, image, compareRecord);
    return walked.outcome == CommandOutcome::Completed ? s.lastReply(true) : walked;
}

}  // namespace

FastLink* ChipCommands::goFast(bool& echo, bool fastWanted)
{
    m_lastBaud = kClassicBaud;
    if (!m_classicOnly) {
        if (!m_fast)
            m_fast = std::make_unique<FastLink>(m_link.line(), &m_host);
        if (!m_known) {
            m_board = m_fast->detect();
            m_known = true;
        }
        echo = m_board.echo;
        if (echo)
            return nullptr;
        const auto offered = std::find_if(std::begin(kFastRates), std::end(kFastRates),
                                          [this](int baud) { return m_board.offers(baud); });
        if (fastWanted && offered != std::end(kFastRates) &&
            m_fast->enterFast(*offered) == FastLink::Entered::Fast)
            m_lastBaud = *offered;
    }
    logTimed(m_host, modeLine(m_lastBaud != kClassicBaud, m_lastBaud));
    return m_fast && m_fast->isFast() ? m_fast.get() : nullptr;
}

void ChipCommands::leaveFast()
{
    if (m_fast)
        m_fast->leaveFast();
}

CommandOutcome ChipCommands::remember(CommandOutcome outcome)
{
    // A board that stopped answering may be another one when it answers again.
    if (outcome == CommandOutcome::Interrupted || outcome == CommandOutcome::ProbeFailed)
        m_known = false;
    return outcome;
}

namespace {
}  // namespace

ChipCommands::ChipCommands(SerialLink& link, CommandHost& host) : m_link(link), m_host(host)
{
    m_link.setHost(&m_host);
}

bool ChipCommands::leer(ReadImage& out, const std::function<void()>& showGrids)
{
    m_last = remember(runFrame(m_link, m_host, kLectura, [&](QString&) {
        Session s(m_link, m_host);
        bool echo = false;
        FastLink* fast = goFast(echo);
        if (echo)
            return Result::echo();
        if (fast) {
            const Result read = fastLectura(s, *fast, out);
            leaveFast();
            return read;
        }
        return lectura(s, out);
    }));
    if (m_last != CommandOutcome::Completed)
        return false;
    if (showGrids)
        showGrids();
    return true;
}

CommandOutcome ChipCommands::grabar(const MemoryImage& image)
{
    const Placement placement = place(image);
    if (refuseClash(m_host, placement) || !agreeToWrap(m_host, placement))
        return m_last = CommandOutcome::Refused;
    std::vector<int> cells;
    const bool wholePages = fileCells(image, cells);
    m_last = remember(runFrame(m_link, m_host, kGrabacion, [&](QString&) {
        Session s(m_link, m_host);
        bool echo = false;
        FastLink* fast = goFast(echo, wholePages);
        if (echo)
            return Result::echo();
        if (fast) {
            const Result written = fastGrabacion(s, *fast, cells, image.largovector + 2);
            leaveFast();
            return written;
        }
        return classicGrabacion(s, image);
    }));
    return m_last;
}

CommandOutcome ChipCommands::verificar(const MemoryImage& image)
{
    m_differing.clear();
    const Placement placement = place(image);
    if (refuseClash(m_host, placement))
        return m_last = CommandOutcome::Refused;
    if (placement.outside)
        logTimed(m_host, landsText(placement, " se comparan en "));
    int compared = 0;
    int first = -1;
    m_last = remember(runFrame(m_link, m_host, kVerificacion, [&](QString&) {
        Session s(m_link, m_host);
        m_verified.fill(-1);
        s.keepReadsIn(&m_verified);
        const auto keepCounts = [&] {
            compared = s.compared();
            first = s.firstDifference();
            m_differing = std::move(s.differing());
        };
        bool echo = false;
        FastLink* fast = goFast(echo);
        if (echo)
            return Result::echo();
        if (fast) {
            const Result fastResult = fastVerificacion(s, *fast, image);
            leaveFast();
            keepCounts();
            return fastResult;
        }
        const Result walked = classicVerificacion(s, image);
        keepCounts();
        return walked;
    }));
    if (m_last == CommandOutcome::Completed)
        reportVerdict(compared, first);
    return m_last;
}

// The verdict under the end line: the frame's own lines say the same whether
// the chip matched or not.
void ChipCommands::reportVerdict(int compared, int firstDifference)
{
    const int differences = int(m_differing.size());
    if (differences == 0) {
        m_host.setStatus(kStatusVerified);
        logTimed(m_host, QStringLiteral("... Verificacion correcta: ") + QString::number(compared)
                             + QStringLiteral(" Bytes iguales"));
        return;
    }
    m_host.setStatus(QString::fromLatin1(kVerificacion.errorStatus));
    logTimed(m_host, QStringLiteral("... Verificacion con ") + QString::number(differences)
                         + (differences == 1 ? QStringLiteral(" diferencia") : QStringLiteral(" diferencias"))
                         + QStringLiteral(", la primera en la direccion ") + hex4(firstDifference));
}

CommandOutcome ChipCommands::editado(const EditorRows& rows)
{
    if (refuseRowsOutside(m_host, rows))
        return m_last = CommandOutcome::Refused;
    m_last = remember(runFrame(m_link, m_host, kGrabaredit, [&](QString& endLine) {
        Session s(m_link, m_host);
        bool echo = false;
        goFast(echo, false);
        if (echo)
            return Result::echo();
        int bytesSent = 0;
        const Result result = grabaredit(s, rows, bytesSent);
        endLine = QStringLiteral("... Grabacion Exitosa!!!... ") + QString::number(bytesSent)
            + QStringLiteral(" Bytes Grabados");
        return result;
    }));
    return m_last;
}

// ---------------------------------------------------------------- erase and blank check

namespace {

const Frame kBorrado{
    "... Coneccion Exitosa .........Borrando!!!",
    nullptr,  // the verdict, built once the chip is read back
    "... Coneccion Erronea!!! No se ha borrado nada",
    "... Operacion de Borrado Interrumpida!!! ",
    "E R R O R  en el  B O R R A D O ...",
    false,
};

const Frame kComprobacion{
    "... Coneccion Exitosa!!!........Comprobando si esta vacia",
    nullptr,  // the verdict
    "... Coneccion Erronea!!!",
    "... Comprobacion Interrumpida!!! ",
    "E R R O R  en la  C O M P R O B A C I O N ...",
    false,
};

const QString kStatusErased = QStringLiteral("B O R R A D O    E X I T O S O ...");
const QString kStatusBlank = QStringLiteral("M E M O R I A    V A C I A ...");
const QString kStatusNotBlank = QStringLiteral("M E M O R I A    N O    V A C I A ...");

// The whole chip as an image of 512 data records of 16 FF, so the erase
// writes through the same record exchange as "Gravar", echoes checked.
const MemoryImage& erasedImage()
{
    static const std::unique_ptr<MemoryImage> image = [] {
        auto m = std::make_unique<MemoryImage>();
        int p = 0;
        for (int block = 0; block < kChipBlocks; ++block) {
            const int address = block * kBlockSize;
            m->vector[p++] = kBlockSize;
            m->vector[p++] = std::int16_t(address >> 8);
            m->vector[p++] = std::int16_t(address & 0xFF);
            m->vector[p++] = 0;
            int sum = kBlockSize + (address >> 8) + (address & 0xFF);
            for (int j = 0; j < kBlockSize; ++j) {
                m->vector[p++] = 0xFF;
                sum += 0xFF;
            }
            m->vector[p++] = std::int16_t((-sum) & 0xFF);  // checksum cell
            m->vector[p++] = 0;                            // separator cell
        }
        m->vector[p] = 0;  // end cell
        m->largovector = p;
        return m;
    }();
    return *image;
}

// Bytes of the read image that are not FF, and the first of them.
struct NotBlank {
    int count = 0;
    int first = -1;
};

NotBlank notBlank(const ReadImage& read)
{
    NotBlank n;
    for (int a = 0; a < kChipSize; ++a) {
        if (read.vectorleido[std::size_t(a)] == 0xFF)
            continue;
        if (n.count++ == 0)
            n.first = a;
    }
    return n;
}

// The classic erase: FF written through the record exchange, then the chip
// read back.
Result classicErased(Session& s, ReadImage& out)
{
    const MemoryImage& erased = erasedImage();
    s.setMaximum(erased.largovector + 2);
    Result written = walkImage(s, erased, sendRecord);
    if (written.outcome == CommandOutcome::Completed)
        written = s.lastReply(false);
    if (written.outcome != CommandOutcome::Completed)
        return written;
    return lectura(s, out);
}

// The erase done by the board, then the chip read back as the classic erase
// reads it; the board confirms nothing byte by byte, the read-back does.
Result fastErased(Session& s, FastLink& fast, ReadImage& out)
{
    const Result erased = fastBorrado(s, fast);
    const Result read = erased.outcome == CommandOutcome::Completed ? fastLectura(s, fast, out) : erased;
    fast.leaveFast();
    return read;
}

// The blank check done by the board; the chip is read too, so that the grids
// and a later save show it as after the classic check. `counted` is the
// board's own count.
Result fastBlank(Session& s, FastLink& fast, ReadImage& out, NotBlank& counted)
{
    const BlankCheck check = fast.blankCheck();
    Result result = check.outcome.ok() ? fastLectura(s, fast, out) : fastLoss(check.outcome, 0);
    fast.leaveFast();
    counted.count = check.notBlank;
    counted.first = check.firstAddress;
    return result;
}

// The verdict is the bytes read; a board that counted otherwise is wrong
// about the chip, and says so in a line of its own.
bool countsAgree(CommandHost& host, const NotBlank& counted, const NotBlank& read)
{
    if (counted.count == read.count && counted.first == read.first)
        return true;
    QString board = QString::number(counted.count) + QStringLiteral(" Bytes distintos de FF");
    if (counted.count > 0)
        board += QStringLiteral(" desde la direccion ") + hex4(counted.first);
    logTimed(host, QStringLiteral("... Comprobacion Erronea!!! El programador cuenta ") + board
                       + QStringLiteral(", que no es lo que se ha leido"));
    return false;
}

const Frame kProteccion{
    "... Coneccion Exitosa!!!........Protegiendo la memoria",
    "... Memoria Protegida!!!",
    "... Coneccion Erronea!!!",
    "... Proteccion Interrumpida!!! ",
    "E R R O R  en la  P R O T E C C I O N ...",
    false,
};

const Frame kDesproteccion{
    "... Coneccion Exitosa!!!........Desprotegiendo la memoria",
    "... Memoria Desprotegida!!!",
    "... Coneccion Erronea!!!",
    "... Desproteccion Interrumpida!!! ",
    "E R R O R  en la  D E S P R O T E C C I O N ...",
    false,
};

const QString kNoProtection = QStringLiteral("... El programador no ofrece la proteccion de escritura");
const QString kClassicOnly = QStringLiteral("... Solo el protocolo clasico: la proteccion de escritura no esta disponible");

}  // namespace

CommandOutcome ChipCommands::proteger()
{
    return protection(true);
}

CommandOutcome ChipCommands::desproteger()
{
    return protection(false);
}

CommandOutcome ChipCommands::protection(bool lock)
{
    const Frame& frame = lock ? kProteccion : kDesproteccion;
    if (m_classicOnly || (m_known && !m_board.canProtect())) {
        logTimed(m_host, m_classicOnly ? kClassicOnly : kNoProtection);
        return m_last = CommandOutcome::Refused;
    }
    m_last = remember(runFrame(m_link, m_host, frame, [&](QString&) {
        bool echo = false;
        FastLink* fast = goFast(echo);
        if (echo)
            return Result::echo();
        if (!fast || !m_board.canProtect()) {
            leaveFast();
            logTimed(m_host, kNoProtection);
            m_host.setStatus(QString::fromLatin1(frame.errorStatus));
            return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
        }
        const FastOutcome done = lock ? fast->lock() : fast->unlock();
        leaveFast();
        if (done.result == FastOutcome::Lost)
            return Result::interrupted(0);
        if (!done.ok()) {
            logTimed(m_host, kNoProtection);
            m_host.setStatus(QString::fromLatin1(frame.errorStatus));
            return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
        }
        m_host.setStatus(lock ? QStringLiteral("M E M O R I A    P R O T E G I D A ...")
                              : QStringLiteral("M E M O R I A    D E S P R O T E G I D A ..."));
        return Result{};
    }));
    return m_last;
}

CommandOutcome ChipCommands::borrar(ReadImage& out, const std::function<void()>& showGrids)
{
    bool readBack = false;
    bool clean = false;
    m_last = remember(runFrame(m_link, m_host, kBorrado, [&](QString& endLine) {
        Session s(m_link, m_host);
        bool echo = false;
        FastLink* fast = goFast(echo);
        if (echo)
            return Result::echo();
        const Result read = fast ? fastErased(s, *fast, out) : classicErased(s, out);
        if (read.outcome != CommandOutcome::Completed)
            return read;
        readBack = true;
        const NotBlank left = notBlank(out);
        const int unconfirmed = s.programmed().unconfirmed;
        clean = left.count == 0 && unconfirmed == 0;
        if (left.count > 0)
            endLine = QStringLiteral("... Borrado con ") + QString::number(left.count)
                      + QStringLiteral(" Bytes sin borrar, el primero en la direccion ") + hex4(left.first);
        else if (unconfirmed > 0)
            endLine = QStringLiteral("... Borrado con ") + QString::number(unconfirmed)
                      + QStringLiteral(" Bytes no confirmados por el programador");
        else
            endLine = QStringLiteral("... Borrado correcto");
        m_host.setStatus(clean ? kStatusErased : QString::fromLatin1(kBorrado.errorStatus));
        return Result{};
    }));
    if (readBack && showGrids)
        showGrids();
    if (m_last == CommandOutcome::Completed && !clean)
        m_last = CommandOutcome::WithErrors;
    return m_last;
}

CommandOutcome ChipCommands::comprobarVacio(ReadImage& out, const std::function<void()>& showGrids)
{
    bool read = false;
    bool blank = false;
    m_last = remember(runFrame(m_link, m_host, kComprobacion, [&](QString& endLine) {
        Session s(m_link, m_host);
        NotBlank counted;
        bool echo = false;
        FastLink* fast = goFast(echo);
        if (echo)
            return Result::echo();
        const Result result = fast ? fastBlank(s, *fast, out, counted) : lectura(s, out);
        if (result.outcome != CommandOutcome::Completed)
            return result;
        read = true;
        const NotBlank left = notBlank(out);
        const bool agreed = !fast || countsAgree(m_host, counted, left);
        blank = left.count == 0 && agreed;
        if (blank)
            endLine = QStringLiteral("... Memoria vacia: los ") + QString::number(kChipSize)
                      + QStringLiteral(" Bytes son FF");
        else
            endLine = QStringLiteral("... Memoria no vacia: ") + QString::number(left.count)
                      + QStringLiteral(" Bytes distintos de FF, el primero en la direccion ") + hex4(left.first);
        if (agreed)
            m_host.setStatus(blank ? kStatusBlank : kStatusNotBlank);
        else
            m_host.setStatus(QString::fromLatin1(kComprobacion.errorStatus));
        return Result{};
    }));
    if (read && showGrids)
        showGrids();
    if (m_last == CommandOutcome::Completed && !blank)
        m_last = CommandOutcome::WithErrors;
    return m_last;
}

}  // namespace at28
