#pragma once
// The check that stands in front of the two pair scanners. The scanners take
// whatever text they are given and turn every pair of characters into a cell;
// that is how they line records up, and it is also why a lower-case digit, a
// blank line or a trailing space used to shift or drop records without a word.
// Here each line is read as its format's standard means it: records whose
// checksum, length or digits are wrong refuse the whole file, naming the line;
// what the standards allow (lower-case digits, blank lines, spaces and tabs at
// line ends, a last line without a break, zero-length data records) is
// rewritten into the plain form the scanners line up, so the image they build
// is the one the file means. Plain C++; no Qt here.

#include "image/memoryimage.h"

#include <string>

namespace at28 {

enum class ProgramFault {
    None,
    NotHexDigit,   // a character that is not a hexadecimal digit
    BadLength,     // the length field disagrees with the digits on the line
    BadChecksum,   // the record's checksum does not match its bytes
    NoRecordMark,  // a line that is not a record of the file's format
};

struct ProgramCheck {
    ProgramFault fault = ProgramFault::None;
    int line = 0;  // 1-based line of the fault
    bool ok() const { return fault == ProgramFault::None; }
};

// Checks an Intel HEX text (first character ":") or an S-record text (first
// character "S"); any other text is left to the format choice and passes
// unchanged.
// On success *plain (when given) receives the text the scanners should read:
// upper-case digits, one record a line, CR LF after each, blank lines and
// zero-length data records left out. Lines after the end record are not
// looked at, as the scanners never read them.
ProgramCheck checkProgramText(const std::string& text, std::string* plain);

// The format choice with the check in front. On a fault the memory image is
// untouched and the outcome is meaningless; otherwise the scanners read the
// plain form, and textoarchivo is left as the file holds it.
struct ProgramRead {
    ProgramCheck check;
    ReadOutcome outcome = ReadOutcome::Empty;
};
ProgramRead readProgramText(MemoryImage& image);

// "linea 12: la suma de verificacion no coincide" and the like.
std::string describeProgramFault(const ProgramCheck& check);

}  // namespace at28
