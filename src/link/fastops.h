#pragma once
// The operations at our board's fast rate: the chip read whole, pages
// written, erase and blank check done on the board, each reported as the
// classic operation reports it.

#include "link/commandframe.h"
#include "link/fastlink.h"

#include <functional>
#include <vector>

namespace at28::commands {

// The fast frames' page, the chip's own where it writes pages.
inline constexpr int kPage = 64;
inline int chipPages(const chip::Chip& chip)
{
    return int(chip.bytes) / kPage;
}
// The rates our board may offer, the first it offers taken: 500000 is carried
// by every CH340 and FT232 class adapter; 1000000 not by all of them.
inline constexpr int kFastRates[] = {500000, 250000, 1000000};
inline constexpr int kClassicBaud = 9600;

// "... Modo rapido a N baudios" or "... Modo clasico a 9600 baudios".
QString modeLine(bool fast, int baud);
// A fast operation that did not end well ends the command as a classic one
// that lost the board there; `reached` is where it had got to. A stop the
// user asked for ends it as the classic one ends at a block.
Result fastLoss(const FastOutcome& outcome, int reached);
// lectura at the fast rate: the read image and its Intel HEX lines as the
// classic read leaves them.
Result fastLectura(Session& s, FastLink& fast, ReadImage& out);
// A whole chip's bytes (chip.bytes of them) as a read leaves them: the read
// image's cells and its Intel HEX lines.
void keepChipRead(const chip::Chip& chip, const QByteArray& bytes, ReadImage& out);
// The file's bytes by chip cell (-1 where it has none), as grabar's record
// walk would write them; false when the walk would stop at a record it cannot
// send, which the classic walk reports where it stops.
bool fileCells(const MemoryImage& image, const chip::Chip& chip, std::vector<int>& cells);
// grabacion at the fast rate: every page the file touches, whole.
Result fastGrabacion(Session& s, FastLink& fast, const std::vector<int>& cells, int maximum);
// verificacion at the fast rate: the chip read whole, compared on this side.
Result fastVerificacion(Session& s, FastLink& fast, const MemoryImage& image);
// The erase done by the board, then the chip read back; fast mode left.
Result fastErased(Session& s, FastLink& fast, ReadImage& out);
// The blank check done by the board, the chip read too; fast mode left.
// `counted` is the board's own count.
Result fastBlank(Session& s, FastLink& fast, ReadImage& out, NotBlank& counted);

}  // namespace at28::commands
