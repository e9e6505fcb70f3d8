#pragma once
// The four chip commands, each inside the command frame: open the port, probe
// with "c", start line, the operation, end line, close the port on every way
// out. They write status, progress and report-log lines through CommandHost;
// the window does the buttons' pressed and released looks around the calls.
// A status text that carries a cell byte ("Enviando... " and the cell) shows
// it with its code page 437 glyph, as the character grid does.

#include "link/commandhost.h"
#include "link/fastlink.h"
#include "link/flashoptions.h"
#include "link/seriallink.h"
#include "image/checksum.h"
#include "image/memoryimage.h"
#include "chip/chips.h"

#include <array>
#include <cstdint>

#include <functional>
#include <memory>
#include <vector>

namespace at28::commands {
struct Result;
class Session;
}  // namespace at28::commands

namespace at28 {

class FlashAccess;

// The chip's name as every text shows it.
inline QString chipName(const chip::Chip& chip)
{
    return QString::fromLatin1(chip.name.data(), int(chip.name.size()));
}

enum class CommandOutcome {
    Completed,      // the operation ran to its end with every used reply in
    ProbeFailed,    // the port did not open, the board did not answer "c",
                    // or what answered was an echo of every byte sent
    Interrupted,    // the board stopped answering (time-out or hang-up),
                    // misheard a block's header, or sent more than asked
    WithErrors,     // programming ran to its end but some echoes differed
    InvalidRecord,  // the walk stopped at a record with a negative count
    Refused,        // nothing was sent: the data does not fit the chip as asked
    Stopped,        // the user stopped it between two blocks
};

// The title of the question asked before a program when the chip in the
// socket seems smaller than the one chosen, for a host that answers it its
// own way.
inline const QString kSmallerChipTitle = QStringLiteral("Memoria menor que la elegida");

class ChipCommands {
public:
    // Makes host the link's keep-alive host.
    ChipCommands(SerialLink& link, CommandHost& host);

    // The chip in the socket, as the user chose it; the AT28C64B until told
    // otherwise. The row lives in the chip table for the whole run.
    void setChip(const chip::Chip& chip) { m_chip = &chip; }
    const chip::Chip& chip() const { return *m_chip; }

    // Every command below works on chip()'s bytes: its size, its address
    // lines, its top.
    // `lectura`: reads every byte of the chip. out (vectorleido cells from 0
    // up to the chip's top, and textoleido) changes only when the read completes; then showGrids (the
    // window's loadgrid) runs after the end line. Returns whether it completed.
    bool leer(ReadImage& out, const std::function<void()>& showGrids);
    // `grabacion`: one write block per data record of the image, echoes
    // checked. Data above the chip's top goes where the chip sees it (the
    // low bits its address lines carry) once the host's question is answered yes; a file two of whose bytes
    // would share a cell is refused before the probe.
    CommandOutcome grabar(const MemoryImage& image);
    // `verificacion`: one read block per data record, at the cells grabar
    // writes; every difference logged.
    CommandOutcome verificar(const MemoryImage& image);
    // `grabaredit`: editor rows 0..filamaxima, echoes checked; refused before
    // anything is sent when the rows go past the chip.
    CommandOutcome editado(const EditorRows& rows);

    // Erase: FF into every byte (a write block per 16 bytes, echoes checked), then the
    // chip read back into out as leer does; the verdict line says how many
    // bytes are not FF. showGrids runs once the read-back came in whole.
    CommandOutcome borrar(ReadImage& out, const std::function<void()>& showGrids);
    // Blank check: a read into out (shown and saved like leer's), then whether
    // every byte is FF. WithErrors when one is not.
    CommandOutcome comprobarVacio(ReadImage& out, const std::function<void()>& showGrids);
    // The chip's bytes the last verify read back at the file's data addresses
    // within the chip (-1 where the file has none), one cell per chip byte.
    const ChipCells& verifiedBytes() const { return m_verified; }

    // The bytes the last verify found different from the file: how many, and
    // the file address of each in the order compared.
    int lastDifferences() const { return int(m_differing.size()); }
    const std::vector<int>& differingAddresses() const { return m_differing; }

    // How the last command ended (leer included).
    CommandOutcome lastOutcome() const { return m_last; }

    // With our own board the commands run in its fast mode: once per port the
    // first command asks, in one classic read block, whether the board is
    // ours, and the answer holds until a command fails. Classic only, nothing
    // but the classic exchanges goes on the line.
    void setClassicOnly(bool classic) { m_classicOnly = classic; }
    bool classicOnly() const { return m_classicOnly; }
    // Whether the board has been asked since the last failure, and its answer.
    bool boardKnown() const { return m_known; }
    const BoardInfo& board() const { return m_board; }
    // The line rate the last command ran its operation at.
    int lastBaud() const { return m_lastBaud; }

    // A flash chip's commands, on our board in fast mode only: what they do
    // with a chip of another ID, and whether a program erases its sectors
    // whole. The window asks; the command line refuses unless forced.
    void setFlashOptions(const commands::FlashOptions& options) { m_flashOptions = options; }
    const commands::FlashOptions& flashOptions() const { return m_flashOptions; }
    // The probe's look at a flash chip, the port opened again: the chip's ID
    // read and its line logged, or the line of a board that cannot serve it.
    // False when the ID did not come.
    bool probeFlashChip();

    // The chip's software data protection, on our board only: proteger locks
    // the chip against writes, desproteger unlocks it. Refused, with a line
    // saying so, when the board cannot (another make, or classic only) or the
    // chip has no software protection.
    CommandOutcome proteger();
    CommandOutcome desproteger();

private:
public:
    // How a command's start went once the board answered: on, an echo and
    // no board, our board lost while told the chip, or a firmware that does
    // not serve the chosen chip.
    enum class Start { Go, Echo, Lost, ChipUnknown };

private:
    void reportVerdict(int compared, int firstDifference);
    // After the probe: our board told the chip, and in fast mode (when
    // fastWanted and the chip allows), or null to go on classic; the mode
    // line either way. start says why the command must not go on.
    // wholeChip: the operation's frames carry page numbers, which serve the
    // AT28C64B only; the protection's frames serve every chip.
    FastLink* goFast(Start& start, bool fastWanted = true, bool wholeChip = true);
    // goFast in two: the board found and told the chip, then the mode entered.
    Start meetBoard();
    FastLink* enterMode(bool fastWanted, bool wholeChip);
    // Before a program: with a chip chosen other than the AT28C64B and
    // larger than the smallest, the chip sampled, and a smaller one in the
    // socket asked about. Completed to go on.
    commands::Result agreedChipSize(commands::Session& s);
    bool enterOffered();
    Start tellChip();
    // A flash chip's command: on our board in fast mode, the board told the
    // chip, over its flash frames; on any other the refusal line and nothing
    // sent for the chip.
    commands::Result runFlash(const std::function<commands::Result(FlashAccess&)>& operation);
    bool isFlash() const { return chip().kind == chip::Kind::Flash; }
    void leaveFast();
    CommandOutcome protection(bool lock);
    CommandOutcome remember(CommandOutcome outcome);

    SerialLink& m_link;
    CommandHost& m_host;
    std::unique_ptr<FastLink> m_fast;
    BoardInfo m_board;
    bool m_known = false;
    const chip::Chip* m_told = nullptr;  // the chip our board was told, since it was found
    bool m_classicOnly = false;
    const chip::Chip* m_chip = &chip::defaultChip();
    int m_lastBaud = 9600;
    CommandOutcome m_last = CommandOutcome::Completed;
    ChipCells m_verified;
    std::vector<int> m_differing;
    commands::FlashOptions m_flashOptions;
};

}  // namespace at28
