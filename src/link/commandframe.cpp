/*
 * Wraps every chip command in its messages: opens the port and probes the board before the
 * operation, then turns its result into log lines, status texts and the failure box. The frame
 * runner calls the probe first, hands control to the operation only if it passed, and gives the
 * result to the report while the port is still open. The rest builds the end lines of erases,
 * blank checks and whole reads, and looks in the bytes read for signs of a smaller chip.
 */
#include "link/commandframe.h"

namespace at28::commands {

// No separator goes between time and message, so each message brings its own.
void logTimed(CommandHost& host, const QString& message)
{
    host.appendLog(host.timeOfDay() + message);
}

void logTimed(CommandHost& host, const char* message)
{
    logTimed(host, QString::fromLatin1(message));
}

// True leaves the port open for the operation; closing it, on failure too, is the caller's job. A
// loopback also returns "c" and passes here, so the operation has to detect it later and end with
// ProbeFailed.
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
    // Both failures meet here. The reason must reach the host before the box opens, because the
    // box may show it.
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
        // The reason texts end just before the address, so block 64 closes the line as 0040.
        logTimed(host, QString::fromLatin1(frame.interrupted)
                           + (result.why == Why::Header  ? kHeaderFault
                              : result.why == Why::Extra ? kExtraReply
                                                         : kNoAnswer)
                           + hex4(result.address));
        host.setStatus(errorStatus);
        // The port did open, so an empty reason keeps the box from blaming the opening.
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
        // Keeps only the text before the first "!!!", dropping the part that would introduce a
        // fault.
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


// Cells read back as not FF outrank missing confirmations, which are told only when none was
// found.
QString erasedLine(const NotBlank& left, int unconfirmed)
{
    if (left.count > 0)
        return QStringLiteral("... Borrado con ") + QString::number(left.count)
            + QStringLiteral(" Bytes sin borrar, el primero en la direccion ") + hex4(left.first);
    if (unconfirmed > 0)
        return QStringLiteral("... Borrado con ") + QString::number(unconfirmed)
            + QStringLiteral(" Bytes no confirmados por el programador");
    return QStringLiteral("... Borrado correcto");
}

QString blankLine(const NotBlank& left, const chip::Chip& chip)
{
    if (left.count == 0)
        return QStringLiteral("... Memoria vacia: los ") + QString::number(chip.bytes) + QStringLiteral(" Bytes son FF");
    return QStringLiteral("... Memoria no vacia: ") + QString::number(left.count)
        + QStringLiteral(" Bytes distintos de FF, el primero en la direccion ") + hex4(left.first);
}

QString wholeChipRead(const chip::Chip& chip)
{
    const int bytes = int(chip.bytes);
    return QString::number(bytes) + QStringLiteral("  Bytes leidos = ") + qs(hexText(bytes)) + QLatin1Char('H');
}

namespace {

// Needs chipBytes to be a multiple of slice, or the last comparison runs past the chip. With 32768
// and 8192 it compares the slices at 8192, 16384 and 24576 with the first.
bool repeatsFirst(const ReadImage& read, int chipBytes, int slice)
{
    const auto begin = read.vectorleido.begin();
    for (int at = slice; at < chipBytes; at += slice)
        if (!std::equal(begin, begin + slice, begin + at))
            return false;
    return true;
}

}  // namespace

// The default chip is recognised by its object's address, so a copy of it would not be skipped.
void noteMirror(CommandHost& host, const ReadImage& read, const chip::Chip& chip)
{
    // The AT28C64B's reads say what they always said.
    if (&chip == &chip::defaultChip())
        return;
    const int bytes = int(chip.bytes);
    const auto begin = read.vectorleido.begin();
    for (const chip::Chip* smaller : chip::offered()) {
        const int slice = int(smaller->bytes);
        // Relies on the offered chips coming in ascending size; the first match is then the
        // smallest.
        if (slice >= bytes)
            break;
        if (std::all_of(begin, begin + slice, [&](std::int16_t v) { return v == *begin; }))
            return;
        if (!repeatsFirst(read, bytes, slice))
            continue;
        const QString kb = QString::number(slice / 1024) + QStringLiteral(" KB");
        logTimed(host, QStringLiteral("... La memoria parece de ") + kb + QStringLiteral(": cada ") + kb
                           + QStringLiteral(" leidos repiten los primeros. Compruebe la memoria elegida"));
        // Larger sizes that are multiples of this one would repeat as well, so the search ends
        // here.
        return;
    }
}

// The image must hold at least chip.bytes cells.
NotBlank notBlank(const ReadImage& read, const chip::Chip& chip)
{
    return countNotBlank(int(chip.bytes), [&](int a) { return int(read.vectorleido[std::size_t(a)]); });
}

}  // namespace at28::commands
