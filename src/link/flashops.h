#pragma once
// The commands on a flash chip (SST39SF010A/020A/040), over the board's
// flash operations: the chip checked by its ID first, a program that erases
// only the sectors that need it, an erase of the whole chip, read, verify and
// blank check. They report through the Session as the EEPROM commands do, so
// the command frame around them is the same.

#include "link/commandframe.h"
#include "link/fastlink.h"
#include "link/flashoptions.h"
#include "link/flashplan.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace at28 {

struct FlashOutcome {
    // Ok: done as asked. Failed: the board answered that the chip did not do
    // it (see each operation). Lost: no good reply came, the link has given
    // up on the board (as FastLink's Lost: back at 9600, classic). Stopped:
    // the user asked for a stop and the link ended between two frames.
    enum Result { Ok, Failed, Lost, Stopped };
    Result result = Ok;

    bool ok() const { return result == Ok; }
};

// The board's flash operations on the chip it was told. Each call is one
// exchange the board finishes before it answers; none of them is stopped
// half way, so a command stops between calls only. Addresses are chip
// addresses, below the chip's size.
class FlashAccess {
public:
    virtual ~FlashAccess() = default;
    // The chip's software ID, maker << 8 | device (BF B5 for the
    // SST39SF010A): the board enters the chip's ID mode, reads addresses 0
    // and 1 and leaves it, so the chip is in read mode again. Ok with the
    // two bytes, whatever they are (an empty socket reads FF FF); Lost when
    // they did not come. Never Failed.
    virtual FlashOutcome readId(std::uint16_t& id) = 0;
    // `count` 64-byte blocks from `address` (a multiple of 64) into `out`,
    // replaced by exactly count * 64 bytes. Ok or Lost: a block whose check
    // failed is asked again by the link, and Lost when it never came good.
    virtual FlashOutcome readBlocks(std::uint32_t address, int count, QByteArray& out) = 0;
    // 64 bytes programmed from `address` (a multiple of 64), byte by byte;
    // a byte FF is skipped, as programming it would change nothing. A byte
    // can only lose bits: programming never gives one back. Failed: a byte
    // did not end its program cycle (DATA polling) in the chip's time; the
    // rest of the page was programmed all the same. The commands read back
    // whatever they program, so they go on after Failed.
    virtual FlashOutcome programPage(std::uint32_t address, const QByteArray& bytes) = 0;
    // The pages in order, as programPage each; `refused` gets the address of
    // every page that was Failed, `done` runs after each page and says
    // whether to go on (Stopped when not). A board that keeps several pages
    // on their way overrides it, and may stop only where its link can.
    using PageDone = std::function<bool(int done)>;
    virtual FlashOutcome programPages(const std::vector<flash::PlannedPage>& pages,
                                      std::vector<std::uint32_t>& refused, const PageDone& done);
    // Whether an Ok page is known to read as sent, byte for byte (the board
    // read each one back): a program then reads back only where a page or
    // an erase failed.
    virtual bool confirmsPages() const { return false; }
    // Whether every byte of the chip is FF, found without reading it over
    // the line; false when that is not known. A blank chip needs no look at
    // the sectors a program touches.
    virtual FlashOutcome chipBlank(bool& blank)
    {
        blank = false;
        return {};
    }
    // The 4 KB sector holding `address` set to FF. Failed: the chip did not
    // end the erase in its time (the board waits the sector's erase time and
    // some more); what the sector then holds is unknown.
    virtual FlashOutcome eraseSector(std::uint32_t address) = 0;
    // Every byte of the chip set to FF, as eraseSector for the whole chip.
    virtual FlashOutcome eraseChip() = 0;
};

namespace commands {

// The chip table's row of a software ID (offered or not); null for none.
const chip::Chip* chipById(std::uint16_t id);
// "BF B6": an ID as two bytes.
QString idText(std::uint16_t id);
// "La memoria del zocalo contesta BF B6 (SST39SF020A), no SST39SF010A".
QString wrongChipText(std::uint16_t id, const chip::Chip& chosen);
// The probe's line for the chip that answers an ID, without the time:
// "... Memoria SST39SF010A (BF B5)", "... Memoria desconocida (12 34)".
QString probeChipLine(std::uint16_t id);

// How our board stands for the flash commands, which only its fast mode
// carries: a board of another make, ours held to the classic protocol, ours
// with a firmware without the flash frames, or ours and able.
enum class FlashBoard { Ours, OtherMake, ClassicOnly, NoFlashFrames };
// From the finding-out block's answer: `classicOnly` is the user's choice,
// `flashFrames` whether the board's capabilities name the flash frames.
FlashBoard flashBoard(const BoardInfo& board, bool classicOnly, bool flashFrames);
// The line a flash command says, without the time, when it ends before
// anything is sent for the chip; empty for FlashBoard::Ours.
QString flashRefusalLine(FlashBoard board, const chip::Chip& chip);

// In every command below `cells` holds one entry per chip byte (chip.bytes):
// the file's byte, or -1 where it has none.

// The ID read and held against the session's chip. Completed: it is the
// chip (or the user, or --force, said go on, with a line saying so).
// Refused, with the line of wrongChipText, when it is not. Interrupted when
// the ID did not come.
Result checkFlashId(Session& s, FlashAccess& flash, WrongChip wrongChip);
// The probe: the ID read and its line logged (probeChipLine); false when
// the ID did not come.
bool probeFlash(CommandHost& host, FlashAccess& flash, std::uint16_t* id = nullptr);

// Every command below first runs checkFlashId, and ends with its result
// unless that is Completed.
// The whole chip into `out` (chip.bytes bytes), replaced only once every
// byte came in.
Result flashLectura(Session& s, FlashAccess& flash, const FlashOptions& options, QByteArray& out);
// The file's bytes by chip cell (-1 where it has none; fileCells): the
// touched sectors read, erased where the plan says, the pages with bytes to
// program sent, and every changed sector read back: each byte that does not
// read as planned is a line and counted, the EEPROM program's WithErrors.
Result flashGrabacion(Session& s, FlashAccess& flash, const std::vector<int>& cells, const FlashOptions& options);
// The sectors the file touches read and compared byte by byte with it, each
// difference a line as the EEPROM verify writes it (Session keeps the counts
// and what was read, for the verdict).
Result flashVerificacion(Session& s, FlashAccess& flash, const std::vector<int>& cells,
                         const FlashOptions& options);
// The chip erased whole, then read back into `out`; `left` counts the bytes
// that are not FF and `endLine` is the erase's verdict. Completed when the
// read-back came in, whatever it found.
Result flashBorrado(Session& s, FlashAccess& flash, const FlashOptions& options, QByteArray& out, NotBlank& left,
                    QString& endLine);
// The chip read into `out`; `left` and `endLine` as the EEPROM blank check's.
Result flashBlank(Session& s, FlashAccess& flash, const FlashOptions& options, QByteArray& out, NotBlank& left,
                  QString& endLine);

}  // namespace commands
}  // namespace at28
