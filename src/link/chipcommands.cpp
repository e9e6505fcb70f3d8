/*
 * Carries out one programmer command at a time on the chosen chip: read, write, verify, write from
 * the editor, protect, erase and blank check. A command first refuses what it can judge without
 * the board, then hands runFrame() its texts and a lambda that does the work, and the outcome goes
 * through remember() into m_last. Inside the lambda, flash chips go through runFlash(), while the
 * others meet the board first and then take the fast or the classic operation. What was learnt
 * about the board (m_known, m_board, m_told) is kept between commands, so detection and naming the
 * chip are not repeated each time. meetBoard() has to come before enterMode(), which relies on the
 * link and the board data it leaves behind.
 */
#include "link/chipcommands.h"

#include "link/classicops.h"
#include "link/commandframe.h"
#include "link/fastflash.h"
#include "link/fastops.h"
#include "link/placement.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace at28 {
using namespace commands;
namespace {

// The fields are positional. Where the second text is null, as in kGrabaredit, kBorrado and
// kComprobacion, the command itself fills the end line through the QString& its lambda receives.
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
// Why a command ends before its operation, once the board was found.
Result startFailure(CommandHost& host, ChipCommands::Start start, const chip::Chip& chip)
{
    // Start::Go must be filtered out by the caller: what is neither Echo nor Lost ends at the
    // firmware message below, which is meant for ChipUnknown.
    if (start == ChipCommands::Start::Echo)
        return Result::echo();
    if (start == ChipCommands::Start::Lost)
        return Result::interrupted(0);
    logTimed(host, QStringLiteral("... El firmware del programador no conoce la memoria ")
                       + chipName(chip)
                       + QStringLiteral(": solo sirve la AT28C64B. Actualice el firmware para usar otra memoria"));
    return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
}

Result refusedFlash(CommandHost& host, FlashBoard board, const chip::Chip& chip)
{
    // Refused is not one of the outcomes that make remember() drop the board, so a flash refusal
    // does not cost a new detection on the next command.
    logTimed(host, flashRefusalLine(board, chip));
    return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
}

// The editor's rows as a file's cells: its address cell names each row,
// five digits past 64 KB; an empty cell holds no byte, as it sends none.
std::vector<int> rowCells(const EditorRows& rows, const chip::Chip& chip, int& bytes)
{
    // -1 marks an address without a byte, so addresses that no row names stay untouched by the
    // file. `bytes` counts the cells gone through, empty ones included: with filamaxima() at 3 it
    // ends at 4 * kBlockSize.
    std::vector<int> cells(chip.bytes, -1);
    bytes = 0;
    for (int row = 0; row <= rows.filamaxima(); ++row) {
        const int address = rows.addressCell(row).toInt(nullptr, 16);
        for (int col = 0; col < kBlockSize; ++col) {
            const QByteArray cell = rows.charCell(row, col);
            // Addresses wrap at the chip's size: on a chip of 8192 bytes, row address 2010 (hex)
            // with column 0 is 8208 % 8192, cell 16. Two rows that meet on one cell leave the
            // later row's content.
            const std::size_t at = std::size_t(address + col) % chip.bytes;
            // The cast through uint8_t keeps FF apart from "no byte": where char is signed, a
            // plain conversion of '\xFF' would give -1, the mark for an empty cell, instead of
            // 255.
            cells[at] = cell.isEmpty() ? -1 : int(std::uint8_t(cell.at(0)));
            ++bytes;
        }
    }
    return cells;
}

}  // namespace

// Flash chips have no classic path here, so anything that keeps the board out of fast mode ends in
// a refusal or an interruption instead of a slower attempt. The operation is called with fast mode
// already entered and need not leave it.
Result ChipCommands::runFlash(const std::function<Result(FlashAccess&)>& operation)
{
    // Tested before meetBoard(), which answers Go in classic-only mode without asking the board
    // anything; m_board would then be judged below without a detection behind it.
    if (m_classicOnly)
        return refusedFlash(m_host, FlashBoard::ClassicOnly, chip());
    const Start start = meetBoard();
    // Taken out before startFailure() so that the log gives the flash refusal and not the general
    // line about updating the firmware.
    if (start == Start::ChipUnknown)
        return refusedFlash(m_host, FlashBoard::NoFlashFrames, chip());
    if (start != Start::Go)
        return startFailure(m_host, start, chip());
    // A board of another make also gets Go, because tellChip() has nothing to tell it. It has to
    // be turned away here, before fast mode is tried.
    if (!m_board.ours)
        return refusedFlash(m_host, FlashBoard::OtherMake, chip());
    FastLink* fast = enterMode(true, true);
    if (!fast)
        return Result::interrupted(0);
    FastFlash flash(*fast, chip());
    // The result is held until fast mode has been left, so a failed operation leaves it just as a
    // successful one does.
    const Result result = operation(flash);
    leaveFast();
    return result;
}

// Runs outside runFrame(), so it asks for the serial line and closes the link itself. True means
// that the chip was found or that the command was refused, with the reason already in the log;
// false means that there was no line, or that the probe or the start failed.
bool ChipCommands::probeFlashChip()
{
    QString reason;
    if (!m_link.serial(&reason))
        return false;
    bool found = false;
    const Result ran = runFlash([&](FlashAccess& flash) {
        found = probeFlash(m_host, flash);
        // A chip that is not found is passed on as an interrupted result, not a refusal; otherwise
        // the return below would count it as true.
        return found ? Result{} : Result::interrupted(0);
    });
    remember(ran.outcome);
    m_link.close();
    return found || ran.outcome == CommandOutcome::Refused;
}

// A null return has two meanings: the start failed, or the board is ready but stays classic.
// Callers must look at `start` before they take null as the sign to go classic.
FastLink* ChipCommands::goFast(Start& start, bool fastWanted, bool wholeChip)
{
    start = meetBoard();
    return start == Start::Go ? enterMode(fastWanted, wholeChip) : nullptr;
}

ChipCommands::Start ChipCommands::meetBoard()
{
    // Reset for each command, because enterMode() compares m_lastBaud with the classic rate to
    // choose its log line. A fast rate left from the command before would be reported for a
    // classic one.
    m_lastBaud = kClassicBaud;
    if (m_classicOnly)
        return Start::Go;
    // Made on first need and then kept. Classic-only commands return above, so m_fast can still be
    // null in enterMode() and leaveFast().
    if (!m_fast)
        m_fast = std::make_unique<FastLink>(m_link.line(), &m_host);
    m_fast->setChipBytes(int(chip().bytes));  // the finding-out block inside the chip
    // detect() runs once and its finding holds until remember() clears m_known. m_told is cleared
    // with it, since a chip named to the earlier board says nothing about the one just detected.
    if (!m_known) {
        m_board = m_fast->detect();
        m_known = true;
        m_told = nullptr;
    }
    // An echo ends the start here, before any attempt to name the chip.
    return m_board.echo ? Start::Echo : tellChip();
}

// Except in classic-only mode, meetBoard() must have run first: m_fast is used here without a null
// check, and m_board decides which rate is tried.
FastLink* ChipCommands::enterMode(bool fastWanted, bool wholeChip)
{
    if (!m_classicOnly) {
        // The whole-chip frames reach the board's mostBytes(): a larger
        // chip goes classic, the board told which chip it serves.
        const bool fastChip = !wholeChip || int(chip().bytes) <= m_fast->mostBytes();
        m_fast->setChipBytes(int(chip().bytes));
        // enterOffered() stands last so that no change of rate is attempted when the caller wants
        // classic or the chip is too large. m_lastBaud moves only once fast mode was really
        // entered, so the line logged below tells the true mode.
        if (fastWanted && fastChip && enterOffered())
            m_lastBaud = m_fast->baud();
    }
    logTimed(m_host, modeLine(m_lastBaud != kClassicBaud, m_lastBaud));
    // m_fast may exist and still not be in fast mode; null then sends the caller down its classic
    // path.
    return m_fast && m_fast->isFast() ? m_fast.get() : nullptr;
}

// Sampled at the classic rate after our board was told the chip: until then
// it drives the AT28C64B's address lines only, and every chip would seem one.
Result ChipCommands::agreedChipSize(Session& s)
{
    // Chips are compared by address, so chip() has to refer to the shared chip objects and not to
    // a copy. The default chip, and one no larger than the first offered, need no sampling. An
    // empty Result counts as Completed, which is how the callers read "go on".
    const chip::Chip& smallest = *chip::offered().front();
    if (&chip() == &chip::defaultChip() || chip().bytes <= smallest.bytes)
        return {};
    int slice = 0;
    const Result sampled = mirroredSize(s, slice);
    // The user is asked only when the sampling completed and found a smaller size; a slice of 0
    // means that none was found. Yes lets the completed result through and the write goes on, no
    // becomes Refused before anything is written.
    if (sampled.outcome != CommandOutcome::Completed || slice == 0 || agreeToSmaller(m_host, slice))
        return sampled;
    return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
}

bool ChipCommands::enterOffered()
{
    // The order of kFastRates is the order of preference: the first rate the board offers is the
    // one taken. If entering it fails, the later rates are not tried and the caller gets false.
    const auto offered = std::find_if(std::begin(kFastRates), std::end(kFastRates),
                                      [this](int baud) { return m_board.offers(baud); });
    // The end test comes first because the iterator must not be dereferenced when the board offers
    // none of the rates.
    return offered != std::end(kFastRates) && m_fast->enterFast(*offered) == FastLink::Entered::Fast;
}

// Our board learns the chip once per port while it stays the same, in fast
// mode, left again at once. It starts with the AT28C64B, so that one is
// named only after another was. A firmware older than the chip frame serves
// the AT28C64B only: any other chip is refused before a byte of it is sent.
ChipCommands::Start ChipCommands::tellChip()
{
    // An example of the sequence: the default chip on a newly met board is not named, as m_told is
    // null. A second chip is then named and kept in m_told. Going back to the default chip now
    // finds m_told set to another one, so the default is named too.
    const bool defaultChip = &chip() == &chip::defaultChip();
    if (!m_board.ours || m_told == &chip() || (defaultChip && !m_told))
        return Start::Go;
    if (!enterOffered())
        return defaultChip ? Start::Go : Start::ChipUnknown;
    const FastLink::Chosen chosen = m_fast->chooseChip(chip().code);
    // m_told stays as it was, so the chip is not taken as known to the board after a lost
    // exchange.
    if (chosen == FastLink::Chosen::Lost)
        return Start::Lost;
    m_fast->leaveFast();
    // The default chip passes even without an Ok, since a firmware that does not know the chip
    // frame serves just that one. Any other chip needs the board's Ok.
    if (chosen == FastLink::Chosen::Ok || defaultChip) {
        m_told = &chip();
        return Start::Go;
    }
    return Start::ChipUnknown;
}

// May be called whether or not fast mode was entered: m_fast is null as long as no command has
// needed it, and protection() calls this even after a failed entry.
void ChipCommands::leaveFast()
{
    if (m_fast)
        m_fast->leaveFast();
}

// Hands the outcome back unchanged so that a command can wrap its whole frame in it. Refused and
// WithErrors keep the detected board; after the two outcomes tested here, the next meetBoard()
// detects again and forgets the chip it had told.
CommandOutcome ChipCommands::remember(CommandOutcome outcome)
{
    // A board that stopped answering may be another one when it answers again.
    if (outcome == CommandOutcome::Interrupted || outcome == CommandOutcome::ProbeFailed)
        m_known = false;
    return outcome;
}

ChipCommands::ChipCommands(SerialLink& link, CommandHost& host) : m_link(link), m_host(host)
{
    // The link reports to the same host as the commands. Both are held by reference and must
    // outlive this object.
    m_link.setHost(&m_host);
}

bool ChipCommands::leer(ReadImage& out, const std::function<void()>& showGrids)
{
    m_last = remember(runFrame(m_link, m_host, kLectura, [&](QString&) {
        Session s(m_link, m_host, chip());
        if (isFlash())
            return runFlash([&](FlashAccess& flash) {
                QByteArray bytes;
                const Result read = flashLectura(s, flash, m_flashOptions, bytes);
                // `out` is filled only from a complete flash read, so a broken one leaves the
                // caller's earlier image alone.
                if (read.outcome == CommandOutcome::Completed)
                    keepChipRead(chip(), bytes, out);
                return read;
            });
        Start start = Start::Go;
        FastLink* fast = goFast(start);
        // Has to come before the test of `fast`: after a failed start it is null too, and the
        // classic read would go to a board that is not ready for it.
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
        if (fast) {
            const Result read = fastLectura(s, *fast, out);
            leaveFast();
            return read;
        }
        return lectura(s, out);
    }));
    // The mirror note and the grids are for a whole read; a refused or broken one returns false
    // and shows nothing new.
    if (m_last != CommandOutcome::Completed)
        return false;
    noteMirror(m_host, out, chip());
    if (showGrids)
        showGrids();
    return true;
}

CommandOutcome ChipCommands::grabar(const MemoryImage& image)
{
    const Placement placement = place(image, chip());
    // Both checks come before the frame, so a refusal here starts no exchange with the board. The
    // order matters: the user is asked about wrapping only when no clash has already ruled the
    // write out.
    if (refuseClash(m_host, placement) || !agreeToWrap(m_host, placement))
        return m_last = CommandOutcome::Refused;
    std::vector<int> cells;
    // Fills `cells` for the flash and fast writes, and its answer decides whether fast mode is
    // wanted at all. When it is false, the write goes classic, straight from the image.
    const bool wholePages = fileCells(image, chip(), cells);
    m_last = remember(runFrame(m_link, m_host, kGrabacion, [&](QString&) {
        Session s(m_link, m_host, chip());
        if (isFlash())
            return runFlash([&](FlashAccess& flash) { return flashGrabacion(s, flash, cells, m_flashOptions); });
        // meetBoard() and enterMode() are called apart here, not through goFast(), because
        // agreedChipSize() must sample between them: after the board was told the chip, and while
        // the line is still at the classic rate.
        const Start start = meetBoard();
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
        const Result agreed = agreedChipSize(s);
        if (agreed.outcome != CommandOutcome::Completed)
            return agreed;
        FastLink* fast = enterMode(wholePages, true);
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
    // Cleared before the first return, so that a refused verification does not leave the
    // differences of the one before.
    m_differing.clear();
    const Placement placement = place(image, chip());
    if (refuseClash(m_host, placement))
        return m_last = CommandOutcome::Refused;
    // Bytes that fall outside the chip are only announced, where grabar() asks for consent: a
    // comparison changes nothing on the chip.
    if (placement.outside)
        logTimed(m_host, landsText(placement, " se comparan en "));
    int compared = 0;
    int first = -1;
    m_last = remember(runFrame(m_link, m_host, kVerificacion, [&](QString&) {
        Session s(m_link, m_host, chip());
        // Each address starts as -1, not read, and the session then keeps its reads here. The
        // vector is a member, so what was read outlasts the session, which ends with the lambda.
        m_verified.assign(chip().bytes, -1);
        s.keepReadsIn(&m_verified);
        // The session dies with the lambda, so its counts are taken out before each return that
        // follows an operation. That includes operations that failed, so m_differing can hold the
        // differences of a partial comparison.
        const auto keepCounts = [&] {
            compared = s.compared();
            first = s.firstDifference();
            m_differing = std::move(s.differing());
        };
        if (isFlash()) {
            std::vector<int> cells;
            fileCells(image, chip(), cells);
            const Result flashResult = runFlash([&](FlashAccess& flash) {
                return flashVerificacion(s, flash, cells, m_flashOptions);
            });
            keepCounts();
            return flashResult;
        }
        Start start = Start::Go;
        FastLink* fast = goFast(start);
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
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
    // Only a completed comparison gets a verdict: the counts of an interrupted one cover part of
    // the bytes and could pass for a match.
    if (m_last == CommandOutcome::Completed)
        reportVerdict(compared, first);
    return m_last;
}

// The verdict under the end line: the frame's own lines say the same whether
// the chip matched or not.
void ChipCommands::reportVerdict(int compared, int firstDifference)
{
    // Relies on keepCounts() having filled m_differing. The verdict changes the status and the log
    // but not m_last: verificar() returns Completed even when bytes differ, and a caller has to
    // look at the differences to tell.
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
    // Rows that do not fit are refused before the frame starts. rowCells() would otherwise wrap
    // their addresses round to the chip's beginning.
    if (refuseRowsOutside(m_host, rows, chip()))
        return m_last = CommandOutcome::Refused;
    m_last = remember(runFrame(m_link, m_host, kGrabaredit, [&](QString& endLine) {
        Session s(m_link, m_host, chip());
        if (isFlash()) {
            int bytes = 0;
            const std::vector<int> cells = rowCells(rows, chip(), bytes);
            // The frame has no fixed end text, and for flash the count is known from the cells, so
            // the line is built before the write. The classic way below has to wait until
            // grabaredit() has counted what it sent.
            endLine = QStringLiteral("... Grabacion Exitosa!!!... ") + QString::number(bytes)
                + QStringLiteral(" Bytes Grabados");
            return runFlash([&](FlashAccess& flash) { return flashGrabacion(s, flash, cells, m_flashOptions); });
        }
        const Start start = meetBoard();
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
        const Result agreed = agreedChipSize(s);
        if (agreed.outcome != CommandOutcome::Completed)
            return agreed;
        // Fast mode is not wanted for the editor's rows. The call is made for its log line about
        // the mode, and its null return is of no use here.
        enterMode(false, true);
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
    kStatusEraseError,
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


// The verdict is the bytes read; a board that counted otherwise is wrong
// about the chip, and says so in a line of its own.
bool countsAgree(CommandHost& host, const NotBlank& counted, const NotBlank& read)
{
    // Both the count and the first address must match: 3 bytes from 0010 against 3 bytes from 0020
    // is a disagreement, although the counts are equal.
    if (counted.count == read.count && counted.first == read.first)
        return true;
    QString board = QString::number(counted.count) + QStringLiteral(" Bytes distintos de FF");
    // A count of 0 has no first address worth showing, so the line then ends at the count.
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
    // The refusals that need no exchange come first: a chip without software protection, then a
    // mode or a board already known to lack it.
    if (!chip().protection.present()) {
        logTimed(m_host, QStringLiteral("... La memoria ") + chipName(chip())
                             + QStringLiteral(" no tiene proteccion de escritura por software"));
        return m_last = CommandOutcome::Refused;
    }
    // m_board counts only while m_known is set. A board not met yet passes here and is judged
    // inside the frame, once it has been detected.
    if (m_classicOnly || (m_known && !m_board.canProtect())) {
        logTimed(m_host, m_classicOnly ? kClassicOnly : kNoProtection);
        return m_last = CommandOutcome::Refused;
    }
    m_last = remember(runFrame(m_link, m_host, frame, [&](QString&) {
        Start start = Start::Go;
        // wholeChip is false because locking does not run through the chip's contents, so the
        // mostBytes() limit of the whole-chip frames must not keep a larger chip out of fast mode.
        FastLink* fast = goFast(start, true, false);
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
        // There is no classic way to protect, so a null `fast` ends the command here, where other
        // commands would go on at the classic rate.
        if (!fast || !m_board.canProtect()) {
            leaveFast();
            logTimed(m_host, kNoProtection);
            m_host.setStatus(QString::fromLatin1(frame.errorStatus));
            return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
        }
        const FastOutcome done = lock ? fast->lock() : fast->unlock();
        // Left before the answer is judged, so that the lost, the refused and the successful way
        // out all have it behind them.
        leaveFast();
        // Silence and a refusal are kept apart: a lost answer is an interruption, while a board
        // that answered but did not do it is refused with a line of its own.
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
    // The two flags carry what the lambda learnt past the frame: readBack says that `out` holds
    // the chip as read after the erase, clean that the erase can be believed.
    bool readBack = false;
    bool clean = false;
    m_last = remember(runFrame(m_link, m_host, kBorrado, [&](QString& endLine) {
        Session s(m_link, m_host, chip());
        if (isFlash())
            return runFlash([&](FlashAccess& flash) {
                QByteArray bytes;
                NotBlank left;
                const Result erased = flashBorrado(s, flash, m_flashOptions, bytes, left, endLine);
                if (erased.outcome != CommandOutcome::Completed)
                    return erased;
                keepChipRead(chip(), bytes, out);
                readBack = true;
                clean = left.count == 0;
                return erased;
            });
        Start start = Start::Go;
        FastLink* fast = goFast(start);
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
        const Result read = fast ? fastErased(s, *fast, out) : classicErased(s, out);
        if (read.outcome != CommandOutcome::Completed)
            return read;
        readBack = true;
        const NotBlank left = notBlank(out, chip());
        const int unconfirmed = s.programmed().unconfirmed;
        // Reading back blank is not enough. With left.count at 0 but 2 writes unconfirmed, clean
        // is false, the status shows the error and the command ends WithErrors.
        clean = left.count == 0 && unconfirmed == 0;
        endLine = erasedLine(left, unconfirmed);
        m_host.setStatus(clean ? kStatusErased : QString::fromLatin1(kBorrado.errorStatus));
        return Result{};
    }));
    // Shown for a chip that did not come out blank as well, so that the bytes left over can be
    // seen.
    if (readBack && showGrids)
        showGrids();
    // The frame calls it Completed once the read back is done, whatever was found. Only that
    // outcome is lowered; a refusal or an interruption keeps its own name.
    if (m_last == CommandOutcome::Completed && !clean)
        m_last = CommandOutcome::WithErrors;
    return m_last;
}

CommandOutcome ChipCommands::comprobarVacio(ReadImage& out, const std::function<void()>& showGrids)
{
    bool read = false;
    bool blank = false;
    m_last = remember(runFrame(m_link, m_host, kComprobacion, [&](QString& endLine) {
        Session s(m_link, m_host, chip());
        if (isFlash())
            return runFlash([&](FlashAccess& flash) {
                QByteArray bytes;
                NotBlank left;
                const Result checked = flashBlank(s, flash, m_flashOptions, bytes, left, endLine);
                if (checked.outcome != CommandOutcome::Completed)
                    return checked;
                keepChipRead(chip(), bytes, out);
                read = true;
                // The flash way judges by the bytes read alone; there is no separate count by the
                // board to compare, as there is in the fast way below.
                blank = left.count == 0;
                return checked;
            });
        NotBlank counted;
        Start start = Start::Go;
        FastLink* fast = goFast(start);
        if (start != Start::Go)
            return startFailure(m_host, start, chip());
        // fastBlank() also brings the board's own count in `counted`. The classic way is a plain
        // read and leaves `counted` as it was made.
        const Result result = fast ? fastBlank(s, *fast, out, counted) : lectura(s, out);
        if (result.outcome != CommandOutcome::Completed)
            return result;
        read = true;
        noteMirror(m_host, out, chip());
        const NotBlank left = notBlank(out, chip());
        // Without fast mode there is no board count to contradict the read, so agreement is taken
        // as given and countsAgree() is not asked.
        const bool agreed = !fast || countsAgree(m_host, counted, left);
        // If the board's count disagrees, the chip is not called blank even when each byte read
        // was FF; the command then ends WithErrors.
        blank = left.count == 0 && agreed;
        endLine = blankLine(blank ? NotBlank{} : left, chip());
        // A disagreement gets the error status whatever the bytes say, because neither "blank" nor
        // "not blank" can be vouched for.
        if (agreed)
            m_host.setStatus(blank ? kStatusBlank : kStatusNotBlank);
        else
            m_host.setStatus(QString::fromLatin1(kComprobacion.errorStatus));
        return Result{};
    }));
    // Any complete read reaches the grids, blank or not; one that broke off does not.
    if (read && showGrids)
        showGrids();
    if (m_last == CommandOutcome::Completed && !blank)
        m_last = CommandOutcome::WithErrors;
    return m_last;
}


}  // namespace at28
