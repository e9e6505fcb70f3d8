#pragma once
// The four chip commands, each inside the command frame: open the port, probe
// with "c", start line, the operation, end line, close the port on every way
// out. They write status, progress and report-log lines through CommandHost;
// the window does the buttons' pressed and released looks around the calls.
// A status text that carries a cell byte ("Enviando... " and the cell) shows
// it with its code page 437 glyph, as the character grid does.

#include "link/commandhost.h"
#include "link/seriallink.h"

#include <functional>

namespace at28 {

struct MemoryImage;
struct ReadImage;

enum class CommandOutcome {
    Completed,      // the operation ran to its end with every used reply in
    ProbeFailed,    // the port did not open, or the board did not answer "c"
    Interrupted,    // the board stopped answering (time-out or hang-up) or
                    // misheard a block's header
    WithErrors,     // programming ran to its end but some echoes differed
    InvalidRecord,  // the walk stopped at a record with a negative count
    Refused,        // nothing was sent: the data does not fit the chip as asked
};

class ChipCommands {
public:
    // Makes host the link's keep-alive host.
    ChipCommands(SerialLink& link, CommandHost& host);

    // `lectura`: reads all 8192 bytes. out (vectorleido cells 0..8191 and
    // textoleido) changes only when the read completes; then showGrids (the
    // window's loadgrid) runs after the end line. Returns whether it completed.
    bool leer(ReadImage& out, const std::function<void()>& showGrids);
    // `grabacion`: one write block per data record of the image, echoes
    // checked. Data above 1FFF goes where the chip sees it (its low 13 bits)
    // once the host's question is answered yes; a file two of whose bytes
    // would share a cell is refused before the probe.
    CommandOutcome grabar(const MemoryImage& image);
    // `verificacion`: one read block per data record, at the cells grabar
    // writes; every difference logged.
    CommandOutcome verificar(const MemoryImage& image);
    // `grabaredit`: editor rows 0..filamaxima, echoes checked; refused before
    // anything is sent when the rows go past the chip.
    CommandOutcome editado(const EditorRows& rows);

    // How the last command ended (leer included).
    CommandOutcome lastOutcome() const { return m_last; }

private:
    SerialLink& m_link;
    CommandHost& m_host;
    CommandOutcome m_last = CommandOutcome::Completed;
};

}  // namespace at28
