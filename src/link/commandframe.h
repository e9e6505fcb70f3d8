#pragma once
// What every chip command shares, inside this folder only: the frame's texts,
// the result an operation hands back, the session one operation runs in, and
// the frame itself (open, probe, start line, the operation, end line, close).

#include "link/chipcommands.h"
#include "link/commandhost.h"
#include "link/seriallink.h"
#include "image/checksum.h"
#include "image/memoryimage.h"
#include "chip/chips.h"

#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace at28::commands {

inline const QString kStatusConnected = QStringLiteral("C o n e c c i o n    E X I T O S A ...");
inline const QString kStatusConnectionError = QStringLiteral("E R R O R  en la  C O N E C C I O N ...");
inline const QString kStatusProgrammed = QStringLiteral("G R A V A C I O N    E X I T O S A ...!!!");
inline const QString kStatusVerified = QStringLiteral("V E R I F I C A C I O N    E X I T O S A ...!!!");
inline const QString kMismatchIndent = QStringLiteral("                 Error.. Direccion = ");

inline constexpr std::uint8_t kProbe = 'c';
inline constexpr std::uint8_t kReadBlock = 'r';
inline constexpr std::uint8_t kWriteBlock = 'w';
inline constexpr int kAddressSpace = 65536;

inline QString qs(const std::string& s)
{
    return QString::fromLatin1(s.data(), int(s.size()));
}

inline QString hex2(int v)
{
    return qs(hexPadded(v, 2));
}

inline QString hex4(int v)
{
    return qs(hexPadded(v, 4));
}

// Where the chip puts a byte sent for `address`: it sees only its own
// address lines.
inline int chipAddress(const chip::Chip& chip, int address)
{
    return address & int(chip.addressMask());
}

// The chip's 16-byte blocks: the classic read's blocks, the editor's rows.
inline int chipBlocks(const chip::Chip& chip)
{
    return int(chip.bytes) / kBlockSize;
}

struct Frame {
    const char* start;
    const char* end;
    const char* failure;
    const char* interrupted;  // followed by the reason and a four-digit address
    const char* errorStatus;
    bool programs;  // the programming commands announce their success in the status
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
inline constexpr int kEchoRun = 16;
// Polls of the last look for a byte after a command's last reply: twice the
// longest reply of the command, and no fewer than this.
inline constexpr int kTrailingPolls = 2;

// The state one operation needs: the link, the host and its progress bar.
class Session {
public:
    Session(SerialLink& link, CommandHost& host, const chip::Chip& chip)
        : m_link(link), m_host(host), m_chip(chip), m_random(QRandomGenerator::global()->generate() | 1u)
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
    const chip::Chip& chip() const { return m_chip; }
    int chipAddress(int address) const { return commands::chipAddress(m_chip, address); }

    // Where a verify keeps the bytes it read, by chip address.
    void keepReadsIn(ChipCells* bytes) { m_reads = bytes; }
    void noteRead(int address, int byte)
    {
        if (m_reads && address < int(m_reads->size()))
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
    const chip::Chip& m_chip;
    std::uint32_t m_random;
    int m_echoRun = 0;
    int m_longest = 0;          // polls of the slowest reply so far
    std::vector<int> m_blocks;  // the address of every block begun
    int m_maximum = 0;
    int m_unconfirmed = 0;
    ChipCells* m_reads = nullptr;
    int m_compared = 0;
    int m_firstDifference = -1;
    std::vector<int> m_differing;
};

// Bytes of the read image that are not FF, and the first of them.
struct NotBlank {
    int count = 0;
    int first = -1;
};
// Of the n values byteAt(0..n-1), those that are not FF.
template <class ByteAt>
NotBlank countNotBlank(int n, ByteAt byteAt)
{
    NotBlank left;
    for (int a = 0; a < n; ++a) {
        if (byteAt(a) == 0xFF)
            continue;
        if (left.count++ == 0)
            left.first = a;
    }
    return left;
}
NotBlank notBlank(const ReadImage& read, const chip::Chip& chip);

inline const QString kStatusErased = QStringLiteral("B O R R A D O    E X I T O S O ...");
inline const QString kStatusBlank = QStringLiteral("M E M O R I A    V A C I A ...");
inline const QString kStatusNotBlank = QStringLiteral("M E M O R I A    N O    V A C I A ...");
inline const char* const kStatusEraseError = "E R R O R  en el  B O R R A D O ...";
// The erase's verdict from what was read back and the bytes the board did
// not confirm; the blank check's from what was read.
QString erasedLine(const NotBlank& left, int unconfirmed);
QString blankLine(const NotBlank& left, const chip::Chip& chip);

void logTimed(CommandHost& host, const QString& message);
void logTimed(CommandHost& host, const char* message);
bool openAndProbe(SerialLink& link, CommandHost& host, const Frame& frame);
void report(CommandHost& host, const Frame& frame, const Result& result, const QString& endLine,
            const QString& device);
// A chip smaller than the one chosen leaves the upper address lines on
// nothing: every slice of a smaller chip's size repeats the first. Says so
// in a line (a file may repeat itself on purpose: never a refusal), for the
// smallest such size; a first slice of one byte value proves nothing. Only
// for a chip other than the AT28C64B, whose reads keep their lines.
void noteMirror(CommandHost& host, const ReadImage& read, const chip::Chip& chip);
// The end line of a whole chip read: its byte count in decimal and hex.
QString wholeChipRead(const chip::Chip& chip);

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

}  // namespace at28::commands
