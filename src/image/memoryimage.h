#pragma once
// The program's memory of files and of the chip: the memory image of the last
// program file read, the read image of the last chip read, and the hexadecimal
// conversion everything else leans on. Plain C++; no Qt here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace at28 {

constexpr int kImageCells = 65536;      // cells of `vector` and `vectorleido`
constexpr int kMaxRecordCells = 32767;  // the readers count cells in 16 bits
constexpr int kChipSize = 8192;         // AT28C64B
constexpr int kBlockSize = 16;          // bytes per read block / editor row
constexpr int kChipBlocks = kChipSize / kBlockSize;
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

// The last program file read, as image records one after another from cell 0:
// count, address high, address low, type, n data cells, checksum, separator;
// a count cell of 0 is the end cell. Not an address-indexed copy of the chip.
struct MemoryImage {
    std::array<std::int16_t, kImageCells> vector{};
    std::int16_t largovector = 0;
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
    TooLarge,       // needs more than 32,767 cells, or data beyond 64 KB: image untouched
};

// Pair scanners that turn textoarchivo into image records and set largovector.
// On Loaded the cells from 0 to largovector are the file's and the walk of
// the records ends inside them: an end cell stands at largovector even when
// the text has no end record. Checksums are never verified.
// cargarhex keeps address records (types 02 to 05) as records; an extended
// address other than 0 refuses the file.
// cargarmotorola passes over S0, S5 and S6 lines, ends at S7, S8 or S9, and
// makes S1, S2 and S3 records image records of type 0 (the low 16 address
// bits; a higher address refuses the file). Every line break, CR LF or a lone
// LF, is one separator cell of 0.
ReadOutcome cargarhex(MemoryImage& image);
ReadOutcome cargarmotorola(MemoryImage& image);
// The format choice by the first character of textoarchivo.
ReadOutcome ponerenvector(MemoryImage& image);

// One image record as the walkers see it.
struct ImageRecord {
    int cell = 0;     // index of the count cell
    int count = 0;    // n; negative only from a malformed S-record
    int address = 0;  // 256 * high + low
    int type = 0;     // the type cell as read
    // Intel HEX types 02..05 carry addresses, not data: every walk passes over them.
    bool isData() const { return type < 2 || type > 5; }
    int firstDataCell() const { return cell + 4; }
    int nextCell() const { return cell + 6 + (count > 0 ? count : 0); }
};

// Walks the records from cell 0 and calls visit(const ImageRecord&) for each,
// data or not, until a count cell of 0, until a record's count cell lies beyond
// `bound` (pass image.largovector for the chip commands' walk, or -1 for no
// bound as the display walks), or until visit returns false.
template <class Visit>
void walkRecords(const MemoryImage& image, int bound, Visit visit)
{
    int p = 0;
    while (p + 5 < kImageCells && (bound < 0 || p <= bound)) {
        ImageRecord r;
        r.cell = p;
        r.count = image.vector[p];
        if (r.count == 0)
            return;
        r.address = 256 * image.vector[p + 1] + image.vector[p + 2];
        r.type = image.vector[p + 3];
        if (!visit(static_cast<const ImageRecord&>(r)))
            return;
        p = r.nextCell();
    }
}

}  // namespace at28
