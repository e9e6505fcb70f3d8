/*
 * Runs a flash chip's read, program, verify, erase and blank-check commands by driving a
 * FlashAccess and reporting through the Session. Each command starts with the ID check and goes on
 * only while its steps end as Completed; a loss or a stop is handed back at once with the address
 * reached. A program compares the file's cells with the touched sectors, has a plan made, then
 * runs its erases, its pages and its read-back in that order. The erase and page steps share lists
 * of failed sectors and refused pages, from which the last step picks what to read again. A
 * default page-by-page FlashAccess::programPages closes the code.
 */
#include "link/flashops.h"

#include "link/classicops.h"
#include "link/fastops.h"
#include "link/flashplan.h"

#include <algorithm>

namespace at28::commands {
namespace {

using flash::kFlashPage;
using flash::sectorAddress;

// sectorBlocks counts in kFlashPage while readBlocks takes 64-byte blocks, so with another page
// size every sector read would ask for the wrong length.
static_assert(kFlashPage == kPage, "the flash frames carry the fast link's pages");

// Both ends are inclusive: a 4 KB sector at 0x1000 is passed as 0x1000 and 0x1FFF.
QString rangeLine(std::uint32_t first, std::uint32_t last)
{
    return hex4(int(first)) + QStringLiteral(" a ") + hex4(int(last));
}

// A sector as a count for readBlocks: 4096 bytes / 64 = 64 blocks.
int sectorBlocks(const chip::Chip& chip)
{
    return int(chip.sectorBytes) / kFlashPage;
}

Result lost(std::uint32_t address)
{
    return Result::interrupted(int(address));
}

// What ends a command in a call that did not finish; Completed otherwise.
Result ended(const FlashOutcome& outcome, std::uint32_t address)
{
    if (outcome.result == FlashOutcome::Lost)
        return lost(address);
    if (outcome.result == FlashOutcome::Stopped)
        return Result::stopped(int(address));
    // Failed also comes out as Completed: the chip refused something but the link still works, so
    // the command goes on and the caller must deal with the failure itself.
    return {};
}

// One sector into `bytes`, the stop asked for looked at first.
Result readSector(Session& s, FlashAccess& flash, int sector, QByteArray& bytes)
{
    const std::uint32_t address = sectorAddress(s.chip(), sector);
    // A FlashAccess call cannot be stopped half way, so the stop is looked at before it; the
    // address reported is that of a sector not yet read.
    if (s.host().stopRequested())
        return Result::stopped(int(address));
    const FlashOutcome read = flash.readBlocks(address, sectorBlocks(s.chip()), bytes);
    s.host().keepAlive();
    return ended(read, address);
}

// Makes a copy of its own, since callers reuse one QByteArray for sector after sector; read as
// unsigned, a byte FF stays 255 instead of turning into -1 where char is signed.
std::vector<std::uint8_t> asBytes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return {data, data + bytes.size()};
}

// The whole chip, sector by sector, the bar counting sectors.
Result readChip(Session& s, FlashAccess& flash, QByteArray& out)
{
    const int sectors = flash::sectorCount(s.chip());
    s.setMaximum(sectors);
    // Gathered apart from `out` and moved there at the end, so a read stopped or lost at a later
    // sector leaves the caller's bytes as they were.
    QByteArray chip;
    chip.reserve(int(s.chip().bytes));
    QByteArray sectorBytes;
    for (int sector = 0; sector < sectors; ++sector) {
        const Result read = readSector(s, flash, sector, sectorBytes);
        if (read.outcome != CommandOutcome::Completed)
            return read;
        chip += sectorBytes;
        s.setProgress(sector + 1);
        s.host().setStatus(QString::number(chip.size()) + QStringLiteral("  Bytes leidos"));
    }
    s.host().setStatus(wholeChipRead(s.chip()));
    out = std::move(chip);
    return {};
}

NotBlank notBlank(const QByteArray& bytes)
{
    // The cast to unsigned comes before int: where char is signed, a blank byte would otherwise
    // arrive as -1 and not as 255.
    return countNotBlank(int(bytes.size()), [&](int a) { return int(std::uint8_t(bytes.at(a))); });
}

// ---------------------------------------------------------------- program

// The touched sectors as they are now.
Result readTouched(Session& s, FlashAccess& flash, const std::vector<int>& touched,
                   std::vector<flash::SectorBytes>& held)
{
    // The bar counts sectors here; runPlan sets a new maximum and starts again from zero for the
    // writing.
    s.setMaximum(int(touched.size()));
    QByteArray bytes;
    for (int sector : touched) {
        const Result read = readSector(s, flash, sector, bytes);
        if (read.outcome != CommandOutcome::Completed)
            return read;
        held.push_back({sector, asBytes(bytes)});
        s.setProgress(int(held.size()));
    }
    return {};
}

void logPlan(CommandHost& host, const std::vector<int>& touched, const flash::FlashPlan& plan)
{
    logTimed(host, QStringLiteral("... Sectores del archivo: ") + QString::number(touched.size())
                       + QStringLiteral(", a borrar: ") + QString::number(plan.erase.size())
                       + QStringLiteral(", Bytes a grabar: ") + QString::number(plan.programBytes));
}

// The plan's erases; a sector the chip would not erase is left out of what
// follows (programming it could only make it worse), and its bytes are
// counted by the read-back.
Result eraseSectors(Session& s, FlashAccess& flash, const flash::FlashPlan& plan, std::vector<int>& failed,
                    int& step)
{
    // All erases run before the first page is sent. A stop or loss here ends the command, so
    // sectors already erased stay at FF without the file's bytes.
    for (int sector : plan.erase) {
        const std::uint32_t address = sectorAddress(s.chip(), sector);
        if (s.host().stopRequested())
            return Result::stopped(int(address));
        s.host().setStatus(QStringLiteral("Borrando el sector ") + hex4(int(address)));
        const FlashOutcome erased = flash.eraseSector(address);
        s.host().keepAlive();
        if (erased.result == FlashOutcome::Lost)
            return lost(address);
        // Lost has already returned, so this is a sector the chip refused. Its number in `failed`
        // makes programPages skip its pages and toConfirm read it back.
        if (!erased.ok()) {
            failed.push_back(sector);
            logTimed(s.host(), QStringLiteral("... El programador no pudo borrar el sector ")
                                   + rangeLine(address, address + s.chip().sectorBytes - 1)
                                   + QStringLiteral(": no se graba en el"));
        }
        // A refused sector moves the bar too, since runPlan's maximum counts every planned erase.
        s.setProgress(++step);
    }
    return {};
}

// Leaves out the pages of sectors that were not erased, sends the others in one call, and keeps
// track of the page in hand so that a loss or a stop can be given an address.
Result programPages(Session& s, FlashAccess& flash, const flash::FlashPlan& plan, const std::vector<int>& failed,
                    std::vector<std::uint32_t>& refused, int& step)
{
    std::vector<flash::PlannedPage> pages;
    // The division gives the sector number: with 4096-byte sectors, a page at 0x1040 falls in
    // sector 1.
    for (const flash::PlannedPage& page : plan.pages)
        if (std::find(failed.begin(), failed.end(), int(page.address / s.chip().sectorBytes)) == failed.end())
            pages.push_back(page);
    // Nothing may be left, either because the plan has no pages or because all their sectors
    // failed; front() below needs at least one.
    if (pages.empty())
        return {};
    if (s.host().stopRequested())
        return Result::stopped(int(pages.front().address));
    // `done` starts again at 1 for the pages while the bar goes on from the erases: after 3
    // erases, the second page sets step to 5.
    const int first = step;
    std::uint32_t next = pages.front().address;  // the page on its way
    // A page the board calls failed is named byte by byte by the read-back.
    const FlashOutcome written = flash.programPages(pages, refused, [&](int done) {
        s.host().setStatus(QStringLiteral("Grabando... ") + hex4(int(pages[std::size_t(done - 1)].address)));
        // `done` counts from 1 and the index from 0, so pages[done] is the page after the one just
        // finished; after the last page there is none and `next` stays put.
        if (done < int(pages.size()))
            next = pages[std::size_t(done)].address;
        s.host().keepAlive();
        s.setProgress(step = first + done);
        // Once the last page is done a stop no longer ends the programming, as all of it is
        // written; a read-back that follows looks at the stop again before each sector.
        return done == int(pages.size()) || !s.host().stopRequested();
    });
    return ended(written, next);
}

// The sectors a program must read back: every one that changed, or, on a
// board that confirms its pages, those where an erase or a page failed.
std::vector<const flash::SectorBytes*> toConfirm(const chip::Chip& chip, const FlashAccess& flash,
                                                 const flash::FlashPlan& plan, const std::vector<int>& failed,
                                                 const std::vector<std::uint32_t>& refused)
{
    // These point into plan.after, so the plan must outlive the list and stay unchanged while
    // confirm uses it.
    std::vector<const flash::SectorBytes*> sectors;
    for (const flash::SectorBytes& target : plan.after) {
        const auto inSector = [&](std::uint32_t address) { return int(address / chip.sectorBytes) == target.sector; };
        const bool doubtful = std::find(failed.begin(), failed.end(), target.sector) != failed.end()
            || std::any_of(refused.begin(), refused.end(), inSector);
        if (!flash.confirmsPages() || doubtful)
            sectors.push_back(&target);
    }
    return sectors;
}

// The sectors read back: each byte that is not what the plan left there is
// the EEPROM program's unconfirmed byte, sent against received.
Result confirm(Session& s, FlashAccess& flash, const std::vector<const flash::SectorBytes*>& sectors, int& step)
{
    QByteArray bytes;
    for (const flash::SectorBytes* target : sectors) {
        const Result read = readSector(s, flash, target->sector, bytes);
        if (read.outcome != CommandOutcome::Completed)
            return read;
        const int first = int(sectorAddress(s.chip(), target->sector));
        // The loop runs over the planned bytes, so the plan must not hold more bytes for a sector
        // than readSector brings.
        for (int k = 0; k < int(target->bytes.size()); ++k) {
            Reply reply;
            reply.bytes = QByteArray(1, bytes.at(k));
            s.checkEcho(first + k, target->bytes[std::size_t(k)], reply);
        }
        s.setProgress(++step);
    }
    return {};
}

Result runPlan(Session& s, FlashAccess& flash, const flash::FlashPlan& plan)
{
    // For 2 erases, 40 pages and 2 changed sectors the maximum is 44 on a board that does not
    // confirm its pages, and 42 on one that does.
    const int readBacks = flash.confirmsPages() ? 0 : int(plan.after.size());
    s.setMaximum(int(plan.erase.size() + plan.pages.size()) + readBacks);
    int step = 0;
    std::vector<int> failed;
    std::vector<std::uint32_t> refused;
    Result result = eraseSectors(s, flash, plan, failed, step);
    // Refused sectors or pages leave the result Completed, so the later steps still run and the
    // read-back can name the bytes; only a stop or a loss skips them.
    if (result.outcome == CommandOutcome::Completed)
        result = programPages(s, flash, plan, failed, refused, step);
    if (result.outcome == CommandOutcome::Completed)
        result = confirm(s, flash, toConfirm(s.chip(), flash, plan, failed, refused), step);
    return result.outcome == CommandOutcome::Completed ? s.programmed() : result;
}

// What every command does first; Completed to go on.
Result checked(Session& s, FlashAccess& flash, const FlashOptions& options)
{
    return checkFlashId(s, flash, options.wrongChip);
}

bool goOn(const Result& r)
{
    return r.outcome == CommandOutcome::Completed;
}

}  // namespace

// ---------------------------------------------------------------- the chip's ID

const chip::Chip* chipById(std::uint16_t id)
{
    // A table row with id 0 is never matched, so a chip that answers 00 00 is reported as unknown.
    for (const chip::Chip& c : chip::kChips)
        if (c.id != 0 && c.id == id)
            return &c;
    return nullptr;
}

QString idText(std::uint16_t id)
{
    // The maker's byte is the high one and goes first: 0xBFB6 gives BF, then B6.
    return hex2(id >> 8) + QLatin1Char(' ') + hex2(id & 0xFF);
}

// Ends without a full stop, because checkFlashId uses it both as a log line and as the start of
// its question.
QString wrongChipText(std::uint16_t id, const chip::Chip& chosen)
{
    const chip::Chip* found = chipById(id);
    return QStringLiteral("La memoria del zocalo contesta ") + idText(id) + QStringLiteral(" (")
        + (found ? chipName(*found) : QStringLiteral("desconocida")) + QStringLiteral("), no ") + chipName(chosen);
}

QString probeChipLine(std::uint16_t id)
{
    const chip::Chip* found = chipById(id);
    return QStringLiteral("... Memoria ") + (found ? chipName(*found) : QStringLiteral("desconocida"))
        + QStringLiteral(" (") + idText(id) + QLatin1Char(')');
}

FlashBoard flashBoard(const BoardInfo& board, bool classicOnly, bool flashFrames)
{
    // The user's choice is tested first, so a board of another make held to the classic protocol
    // is also ClassicOnly; the flash frames count only for our own board.
    if (classicOnly)
        return FlashBoard::ClassicOnly;
    if (!board.ours)
        return FlashBoard::OtherMake;
    return flashFrames ? FlashBoard::Ours : FlashBoard::NoFlashFrames;
}

QString flashRefusalLine(FlashBoard board, const chip::Chip& chip)
{
    const QString name = chipName(chip);
    switch (board) {
    case FlashBoard::Ours:
        return {};
    case FlashBoard::OtherMake:
        return QStringLiteral("... La memoria ") + name
            + QStringLiteral(" solo se programa con nuestro programador en modo rapido: este programador no la "
                             "sirve. No se ha enviado nada a la memoria");
    case FlashBoard::ClassicOnly:
        return QStringLiteral("... Solo el protocolo clasico: la memoria ") + name
            + QStringLiteral(" necesita el modo rapido. No se ha enviado nada a la memoria");
    case FlashBoard::NoFlashFrames:
        return QStringLiteral("... El firmware del programador no sirve la memoria ") + name
            + QStringLiteral(": actualice el firmware para usarla. No se ha enviado nada a la memoria");
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new FlashBoard value has no line.
    return {};
}

Result checkFlashId(Session& s, FlashAccess& flash, WrongChip wrongChip)
{
    std::uint16_t id = 0;
    // Without an ID there is nothing to compare and nobody is asked: the command ends as
    // interrupted at address 0.
    if (!flash.readId(id).ok())
        return Result::interrupted(0);
    const chip::Chip& chosen = s.chip();
    if (id == chosen.id)
        return {};
    const QString text = wrongChipText(id, chosen);
    logTimed(s.host(), QStringLiteral("... ") + text);
    // The question is put only for WrongChip::Ask: Write goes on without it, and any other value
    // refuses without it.
    const bool write = wrongChip == WrongChip::Write
        || (wrongChip == WrongChip::Ask
            && s.host().pregunta(QStringLiteral("Memoria distinta"),
                                 text + QStringLiteral(".\r\n\u00BFSeguir de todos modos como ") + chipName(chosen)
                                     + QStringLiteral("?")));
    // Only the ID has been read by now, so a refusal leaves the chip's contents untouched.
    if (!write)
        return Result{CommandOutcome::Refused, 0, 0, Why::NoAnswer};
    logTimed(s.host(), QStringLiteral("... Se sigue de todos modos, con la memoria tratada como ") + chipName(chosen));
    return {};
}

bool probeFlash(CommandHost& host, FlashAccess& flash, std::uint16_t* id)
{
    std::uint16_t read = 0;
    if (!flash.readId(read).ok())
        return false;
    logTimed(host, probeChipLine(read));
    // `id` may be null when only the log line is wanted; it is left alone when the read fails.
    if (id)
        *id = read;
    return true;
}

// ---------------------------------------------------------------- the commands

Result flashLectura(Session& s, FlashAccess& flash, const FlashOptions& options, QByteArray& out)
{
    const Result id = checked(s, flash, options);
    return goOn(id) ? readChip(s, flash, out) : id;
}

Result flashGrabacion(Session& s, FlashAccess& flash, const std::vector<int>& cells, const FlashOptions& options)
{
    const Result id = checked(s, flash, options);
    if (!goOn(id))
        return id;
    const std::vector<int> touched = flash::touchedSectors(cells, s.chip());
    // Stays false on a board that cannot tell, as FlashAccess's default chipBlank answers Ok with
    // false; the touched sectors are then read.
    bool blank = false;
    const FlashOutcome looked = flash.chipBlank(blank);
    if (!goOn(ended(looked, 0)))
        return ended(looked, 0);
    std::vector<flash::SectorBytes> held;
    // On a blank chip the reads are skipped and `held` stays empty, so planProgram must take a
    // sector missing from `held` as all FF.
    const Result read = blank ? Result{} : readTouched(s, flash, touched, held);
    if (!goOn(read))
        return read;
    const flash::FlashPlan plan = flash::planProgram(cells, s.chip(), held, options.wholeSectors);
    logPlan(s.host(), touched, plan);
    return runPlan(s, flash, plan);
}

Result flashVerificacion(Session& s, FlashAccess& flash, const std::vector<int>& cells, const FlashOptions& options)
{
    const Result id = checked(s, flash, options);
    if (!goOn(id))
        return id;
    const std::vector<int> touched = flash::touchedSectors(cells, s.chip());
    s.setMaximum(int(touched.size()));
    QByteArray bytes;
    int done = 0;
    for (int sector : touched) {
        const Result read = readSector(s, flash, sector, bytes);
        if (!goOn(read))
            return read;
        const int first = int(sectorAddress(s.chip(), sector));
        // Cells of -1 are passed over, so what the chip holds outside the file is no difference. A
        // cell's index is its chip address, hence the same number for the file's address and the
        // chip's.
        for (int k = 0; k < bytes.size(); ++k)
            if (cells[std::size_t(first + k)] >= 0)
                compareByte(s, first + k, first + k, std::uint8_t(cells[std::size_t(first + k)]),
                            std::uint8_t(bytes.at(k)));
        s.setProgress(++done);
    }
    return {};
}

Result flashBorrado(Session& s, FlashAccess& flash, const FlashOptions& options, QByteArray& out, NotBlank& left,
                    QString& endLine)
{
    const Result id = checked(s, flash, options);
    if (!goOn(id))
        return id;
    s.host().setStatus(QStringLiteral("Borrando la memoria..."));
    const FlashOutcome erased = flash.eraseChip();
    s.host().keepAlive();
    if (erased.result == FlashOutcome::Lost)
        return lost(0);
    // A refused erase is only logged; the chip is still read, and the count of bytes that are not
    // FF decides the verdict.
    if (!erased.ok())
        logTimed(s.host(), "... El programador no pudo borrar la memoria entera");
    const Result read = readChip(s, flash, out);
    if (!goOn(read))
        return read;
    // `left` and `endLine` are set only after a full read, so on an earlier return the caller
    // finds them as it passed them.
    left = notBlank(out);
    endLine = erasedLine(left, 0);
    s.host().setStatus(left.count == 0 ? kStatusErased : QString::fromLatin1(kStatusEraseError));
    return {};
}

Result flashBlank(Session& s, FlashAccess& flash, const FlashOptions& options, QByteArray& out, NotBlank& left,
                  QString& endLine)
{
    const Result id = checked(s, flash, options);
    if (!goOn(id))
        return id;
    const Result read = readChip(s, flash, out);
    if (!goOn(read))
        return read;
    // The verdict comes from the bytes read over the line, not from chipBlank, since `out` needs
    // the whole chip anyway.
    left = notBlank(out);
    endLine = blankLine(left, s.chip());
    s.host().setStatus(left.count == 0 ? kStatusBlank : kStatusNotBlank);
    return {};
}

}  // namespace at28::commands

namespace at28 {

// Sends one page per exchange and looks at `done` between them. Pages sent before a loss or a stop
// stay programmed, and `refused` keeps the addresses gathered up to then.
FlashOutcome FlashAccess::programPages(const std::vector<flash::PlannedPage>& pages,
                                       std::vector<std::uint32_t>& refused, const PageDone& done)
{
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QByteArray bytes(reinterpret_cast<const char*>(pages[i].bytes.data()), int(pages[i].bytes.size()));
        const FlashOutcome written = programPage(pages[i].address, bytes);
        if (written.result == FlashOutcome::Lost || written.result == FlashOutcome::Stopped)
            return written;
        // A Failed page is noted and the next one still goes out, so the final Ok means that every
        // page was tried, not that every page took.
        if (!written.ok())
            refused.push_back(pages[i].address);
        // `done` may be empty. A false after the last page also gives Stopped, which is why the
        // callback in commands::programPages returns true there.
        if (done && !done(int(i + 1))) {
            FlashOutcome stopped;
            stopped.result = FlashOutcome::Stopped;
            return stopped;
        }
    }
    return {};
}

}  // namespace at28
