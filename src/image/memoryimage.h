#pragma once
// The program's memory of files and of the chip: the memory image of the last
// program file read, the read image of the last chip read, and the hexadecimal
// conversion everything else leans on. Plain C++; no Qt here.

#include "chip/chips.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace at28 {

constexpr int kImageCells = 65536;      // the 64 KB address space an AT28 file is read into
constexpr int kBlockSize = 16;          // bytes per read block / editor row
constexpr int kSegmentBytes = 65536;    // what 16 address bits reach: one Intel HEX segment

// The largest chip of the table: a flash chip's image and every read image
// span its bytes.
constexpr int largestChipBytes()
{
    std::uint32_t bytes = 0;
    for (const chip::Chip& c : chip::kChips)
        bytes = std::max(bytes, c.bytes);
    return int(bytes);
}
constexpr int kReadCells = std::max(kImageCells, largestChipBytes());  // cells of `vectorleido`

// The addresses a program file may place its bytes at for a chip of
// `chipBytes`: the 64 KB the AT28 files have always been read into (an
// extended address refuses them), or, for a larger chip, every address of
// the largest chip, so that bytes above a smaller chip's top are still seen.
constexpr int imageSpan(int chipBytes)
{
    return chipBytes <= kImageCells ? kImageCells : largestChipBytes();
}
// Hexadecimal digits of an address of that span: 4 up to FFFF, 5 past it.
constexpr int addressDigits(int chipBytes)
{
    int digits = 4;
    for (long top = long(imageSpan(chipBytes)) - 1; top > 0xFFFF; top >>= 4)
        ++digits;
    return digits;
}

// The record layout, the same in the memory image, in a reader's cells and
// on the line: a header of count, address high, address low and type (what a
// block sends before its data), the n data cells, then checksum and separator.
constexpr int kHeaderBytes = 4;
constexpr int kTrailerCells = 2;
constexpr int kRecordFrameCells = kHeaderBytes + kTrailerCells;
constexpr int kExtendedRecordCells = kRecordFrameCells + 2;  // a type 02 or 04 record

// The cells `vector` holds for a chip, the end cell among them: a raw binary
// of the whole span as records of 16 bytes (22 cells each), or the chip's
// bytes as one-byte records (7 cells each), whichever is more, with an
// extended address record for each 64 KB of the span. For every chip up to
// 12 KB that is the 64 KB binary, 90,113 cells; for a 512 KB chip 3.7 million.
constexpr int vectorCellsFor(int chipBytes)
{
    const int span = imageSpan(chipBytes);
    const int extended = (span / kSegmentBytes) * kExtendedRecordCells;
    const int binary = (span / kBlockSize) * (kBlockSize + kRecordFrameCells);
    const int oneByte = chipBytes * (1 + kRecordFrameCells);
    return std::max(binary, oneByte + extended) + 1;
}
constexpr int kVectorCells = vectorCellsFor(0);  // an image not told of a chip, and an AT28C64B's
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

// The last program file read, as image records one after another from cell 0:
// count, address high, address low, type, n data cells, checksum, separator;
// a count cell of 0 is the end cell. Not an address-indexed copy of the chip.
// The image is made for a chip: its size decides the span and the cells.
struct MemoryImage {
    MemoryImage() : MemoryImage(0) {}
    explicit MemoryImage(int chipBytes)
        : vector(std::size_t(vectorCellsFor(chipBytes)), 0), span(imageSpan(chipBytes))
    {
    }

    std::vector<std::int16_t> vector;
    int largovector = 0;  // at most maxRecordCells()
    std::string textoarchivo;   // every byte of the file one char, NUL included
    std::string nombrearchivo;  // full path
    std::string tituloarchivo;  // name without folder
    int span;                   // addresses 0 .. span - 1 may hold the file's bytes

    int cells() const { return int(vector.size()); }
    int maxRecordCells() const { return cells() - 1; }
};

// The last chip read: cell a holds the byte read from chip address a (only
// the chip's cells are ever written); textoleido is that read as Intel HEX text.
struct ReadImage {
    std::vector<std::int16_t> vectorleido = std::vector<std::int16_t>(std::size_t(kReadCells), 0);
    std::string textoleido;
};

// One hexadecimal digit, the rule every conversion here is built on: "0"-"9"
// and "A"-"F" only, upper case, compared by character code.
constexpr bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
// The digit's value; any other character counts as a zero digit.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return isHexDigit(c) ? c - 'A' + 10 : 0;
}
// The upper-case digit of the low four bits of v.
constexpr char hexDigit(unsigned v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

// Hexadecimal digit text to its value written as decimal text. Only "0"-"9"
// and "A"-"F" count; any other character takes its place as a zero digit.
// Callers pass 1, 2 or 4 characters; a longer text keeps the value of its
// last 15, so that any text has a value.
std::string hexadecimal(std::string_view digits);
// The same value as a number, for callers that would only parse it back.
long hexValue(std::string_view digits);

// Upper-case hexadecimal text of v without leading zeros ("A", "FF", "1FFF").
std::string hexText(long v);
// The same, left-padded with zeros to `width` digits ("0A", "0122").
std::string hexPadded(long v, int width);

// What a reader or the format choice did with textoarchivo.
enum class ReadOutcome {
    Loaded,         // the memory image now holds the file's records
    Empty,          // empty text: nothing read, image untouched
    UnknownFormat,  // first character is neither ":" nor "S": image untouched
    TooLarge,       // needs more cells than `vector` has: image untouched
    AboveFFFF,      // an address past the image's span (FFFF for an AT28 chip): image untouched
};

// Pair scanners that turn textoarchivo into image records and set largovector.
// On Loaded the cells from 0 to largovector are the file's and the walk of
// the records ends inside them: an end cell stands at largovector even when
// the text has no end record. Checksums are never verified.
// cargarhex keeps address records (types 02 to 05) as records. In an AT28
// chip's image an extended address other than 0 refuses the file as
// AboveFFFF; in a larger chip's, one whose base lies past the span does.
// cargarmotorola passes over S0, S5 and S6 lines, ends at S7, S8 or S9, and
// makes S1, S2 and S3 records image records of type 0 (the low 16 address
// bits). A higher address refuses the file as AboveFFFF in an AT28 chip's
// image; in a larger chip's a type 04 record goes before each record whose
// upper bits differ from the last, and an address past the span refuses it.
// Every line break, CR LF or a lone LF, is one separator cell of 0.
ReadOutcome cargarhex(MemoryImage& image);
ReadOutcome cargarmotorola(MemoryImage& image);
// The format choice by the first character of textoarchivo.
ReadOutcome ponerenvector(MemoryImage& image);

static_assert(kVectorCells == (kImageCells / kBlockSize) * (kRecordFrameCells + kBlockSize) + 1);

// One image record as the walkers see it.
struct ImageRecord {
    int cell = 0;     // index of the count cell
    int count = 0;    // n; negative only from a malformed S-record
    int address = 0;  // base + 256 * high + low
    int type = 0;     // the type cell as read
    int base = 0;     // what the last extended address record before it set
    bool segmented = false;  // that record was a type 02: offsets wrap at FFFF

    // The record whose count cell is `p`; cellAt(i) gives cell i.
    template <class CellAt>
    static ImageRecord at(int p, CellAt cellAt, int base = 0, bool segmented = false)
    {
        ImageRecord r;
        r.cell = p;
        r.count = cellAt(p);
        r.address = base + 256 * cellAt(p + 1) + cellAt(p + 2);
        r.type = cellAt(p + 3);
        r.base = base;
        r.segmented = segmented;
        return r;
    }

    // Intel HEX types 02..05 carry addresses, not data: every walk passes over them.
    bool isData() const { return type < 2 || type > 5; }
    // Types 02 (segment, times 16) and 04 (linear, times 65536) set the base
    // of the records after them.
    bool isExtendedAddress() const { return type == kSegmentAddressType || type == kLinearAddressType; }
    int firstDataCell() const { return cell + kHeaderBytes; }
    // The last cell a block puts on the line: the header, then the data.
    int lastBlockCell() const { return firstDataCell() + count - 1; }
    int nextCell() const { return cell + kRecordFrameCells + (count > 0 ? count : 0); }
    // The address of data byte d: under a segment the offset wraps within
    // its 64 KB, as the 8086 addressed it; under a linear base it runs on.
    int byteAddress(int d) const
    {
        if (!segmented)
            return address + d;
        return base + ((address - base + d) & (kSegmentBytes - 1));
    }

    static constexpr int kSegmentAddressType = 2;
    static constexpr int kLinearAddressType = 4;
};

// Far above anything an image spans; the readers refuse a file whose base
// lies there, but their check walks it first.
constexpr long kBaseCeiling = 1L << 28;

// The base an extended address record sets, from its first two data cells
// (a missing one counts as 0), at most kBaseCeiling.
template <class CellAt>
int extendedBase(const ImageRecord& r, CellAt cellAt)
{
    long value = 0;
    for (int d = 0; d < 2; ++d)
        value = value * 256 + (d < r.count ? (cellAt(r.firstDataCell() + d) & 0xFF) : 0);
    const long base = r.type == ImageRecord::kLinearAddressType ? value * kSegmentBytes : value * 16;
    return int(std::min(base, kBaseCeiling));
}

// The walk of the record layout over `cells` cells from cell 0, wherever they
// are kept: visit(const ImageRecord&) is called for each record, data or not,
// until a count cell of 0, until a record's frame no longer fits, until a
// record's count cell lies beyond `bound` (-1 for none), or until visit
// returns false. With `extended`, each extended address record sets the base
// of the records after it; without, every base is 0.
template <class CellAt, class Visit>
void walkRecordCells(int cells, int bound, CellAt cellAt, Visit visit, bool extended = true)
{
    int p = 0;
    int base = 0;
    bool segmented = false;
    while (p + kRecordFrameCells <= cells && (bound < 0 || p <= bound)) {
        const ImageRecord r = ImageRecord::at(p, cellAt, base, segmented);
        if (r.count == 0 || !visit(r))
            return;
        if (extended && r.isExtendedAddress() && r.firstDataCell() + 2 <= cells) {
            base = extendedBase(r, cellAt);
            segmented = r.type == ImageRecord::kSegmentAddressType;
        }
        p = r.nextCell();
    }
}

// The walk over the memory image: pass image.largovector as the bound for the
// chip commands' walk, or -1 for no bound as the display walks. Only an image
// past 64 KB takes extended addresses: in an AT28 chip's the readers let none
// but 0 through, and an S-record line that is no record may leave cells that
// look like one, which must stay the data they always were.
template <class Visit>
void walkRecords(const MemoryImage& image, int bound, Visit visit)
{
    walkRecordCells(
        image.cells(), bound, [&image](int i) { return int(image.vector[std::size_t(i)]); }, visit,
        image.span > kImageCells);
}

}  // namespace at28
