#pragma once
// The program's memory of files and of the chip: the memory image of the last
// program file read, the read image of the last chip read, and the hexadecimal
// conversion everything else leans on. Plain C++; no Qt here.

#include "chip/chips.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace at28 {

constexpr int kImageCells = 65536;      // the 64 KB address space; cells of `vectorleido`
// The default chip's size, for callers not yet told the chip.
constexpr int defaultChipBytes()
{
    for (const chip::Chip& c : chip::kChips)
        if (c.name == chip::kDefaultName)
            return int(c.bytes);
    return 0;
}
constexpr int kChipSize = defaultChipBytes();
constexpr int kBlockSize = 16;          // bytes per read block / editor row
constexpr int kChipBlocks = kChipSize / kBlockSize;
// A raw binary of 64 KB is 4096 records of 16 bytes, 22 cells each, and its
// end cell: `vector` holds that many. A text file may fill them too: the
// default chip's bytes as one-byte records (7 cells each) fit with room to spare.
constexpr int kVectorCells = (kImageCells / kBlockSize) * (kBlockSize + 6) + 1;
constexpr int kMaxRecordCells = kVectorCells - 1;  // the end cell has its place after them
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

// The last program file read, as image records one after another from cell 0:
// count, address high, address low, type, n data cells, checksum, separator;
// a count cell of 0 is the end cell. Not an address-indexed copy of the chip.
struct MemoryImage {
    std::array<std::int16_t, kVectorCells> vector{};
    int largovector = 0;  // at most kMaxRecordCells
    std::string textoarchivo;   // every byte of the file one char, NUL included
    std::string nombrearchivo;  // full path
    std::string tituloarchivo;  // name without folder
};

// The last chip read: cell a holds the byte read from chip address a (only
// cells 0..8191 are ever written); textoleido is that read as Intel HEX text.
struct ReadImage {
    std::array<std::int16_t, kImageCells> vectorleido{};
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
    AboveFFFF,      // an address above FFFF (an extended address, S2/S3): image untouched
};

// Pair scanners that turn textoarchivo into image records and set largovector.
// On Loaded the cells from 0 to largovector are the file's and the walk of
// the records ends inside them: an end cell stands at largovector even when
// the text has no end record. Checksums are never verified.
// cargarhex keeps address records (types 02 to 05) as records; an extended
// address other than 0 refuses the file as AboveFFFF.
// cargarmotorola passes over S0, S5 and S6 lines, ends at S7, S8 or S9, and
// makes S1, S2 and S3 records image records of type 0 (the low 16 address
// bits; a higher address refuses the file as AboveFFFF). Every line break, CR LF or a lone
// LF, is one separator cell of 0.
ReadOutcome cargarhex(MemoryImage& image);
ReadOutcome cargarmotorola(MemoryImage& image);
// The format choice by the first character of textoarchivo.
ReadOutcome ponerenvector(MemoryImage& image);

// The record layout, the same in the memory image, in a reader's cells and
// on the line: a header of count, address high, address low and type (what a
// block sends before its data), the n data cells, then checksum and separator.
constexpr int kHeaderBytes = 4;
constexpr int kTrailerCells = 2;
constexpr int kRecordFrameCells = kHeaderBytes + kTrailerCells;
static_assert(kVectorCells == (kImageCells / kBlockSize) * (kRecordFrameCells + kBlockSize) + 1);

// One image record as the walkers see it.
struct ImageRecord {
    int cell = 0;     // index of the count cell
    int count = 0;    // n; negative only from a malformed S-record
    int address = 0;  // 256 * high + low
    int type = 0;     // the type cell as read

    // The record whose count cell is `p`; cellAt(i) gives cell i.
    template <class CellAt>
    static ImageRecord at(int p, CellAt cellAt)
    {
        ImageRecord r;
        r.cell = p;
        r.count = cellAt(p);
        r.address = 256 * cellAt(p + 1) + cellAt(p + 2);
        r.type = cellAt(p + 3);
        return r;
    }

    // Intel HEX types 02..05 carry addresses, not data: every walk passes over them.
    bool isData() const { return type < 2 || type > 5; }
    int firstDataCell() const { return cell + kHeaderBytes; }
    // The last cell a block puts on the line: the header, then the data.
    int lastBlockCell() const { return firstDataCell() + count - 1; }
    int nextCell() const { return cell + kRecordFrameCells + (count > 0 ? count : 0); }
};

// The walk of the record layout over `cells` cells from cell 0, wherever they
// are kept: visit(const ImageRecord&) is called for each record, data or not,
// until a count cell of 0, until a record's frame no longer fits, until a
// record's count cell lies beyond `bound` (-1 for none), or until visit
// returns false.
template <class CellAt, class Visit>
void walkRecordCells(int cells, int bound, CellAt cellAt, Visit visit)
{
    int p = 0;
    while (p + kRecordFrameCells <= cells && (bound < 0 || p <= bound)) {
        const ImageRecord r = ImageRecord::at(p, cellAt);
        if (r.count == 0 || !visit(r))
            return;
        p = r.nextCell();
    }
}

// The walk over the memory image: pass image.largovector as the bound for the
// chip commands' walk, or -1 for no bound as the display walks.
template <class Visit>
void walkRecords(const MemoryImage& image, int bound, Visit visit)
{
    walkRecordCells(kVectorCells, bound, [&image](int i) { return int(image.vector[std::size_t(i)]); }, visit);
}

}  // namespace at28
