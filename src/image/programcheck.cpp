#include "image/programcheck.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace at28 {

namespace {

constexpr int kIntelEndType = 1;
constexpr std::size_t kIntelHeaderDigits = 8;  // count, address high, address low, type

// A line ends at CR LF, a lone LF or a lone CR; what stands at its end that
// a text editor or an old tool leaves there (spaces, tabs, NUL padding) is
// not part of the record.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string_view trimEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\0'))
        line.remove_suffix(1);
    return line;
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The bytes spelled by the digits of a record, or a fault.
ProgramFault decode(std::string_view digits, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    for (char c : digits)
        if (digitValue(c) < 0)
            return ProgramFault::NotHexDigit;
    if (digits.size() % 2 != 0)
        return ProgramFault::BadLength;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(std::uint8_t(digitValue(digits[i]) * 16 + digitValue(digits[i + 1])));
    return ProgramFault::None;
}

unsigned byteSum(const std::vector<std::uint8_t>& bytes)
{
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return sum & 0xFFu;
}

void appendUpper(std::string& out, std::string_view line)
{
    for (char c : line)
        out += upper(c);
    out += "\r\n";
}

enum class LineVerdict { Keep, Drop, End };

struct LineResult {
    ProgramFault fault = ProgramFault::None;
    LineVerdict verdict = LineVerdict::Keep;
};

// ":" count address type data checksum, where the checksum is the two's
// complement of the sum of every byte before it, so all bytes sum to 0.
LineResult intelLine(std::string_view line)
{
    if (line.front() != ':')
        return {ProgramFault::NoRecordMark, LineVerdict::Keep};
    std::vector<std::uint8_t> bytes;
    const std::string_view digits = line.substr(1);
    if (ProgramFault f = decode(digits, bytes); f != ProgramFault::None)
        return {f, LineVerdict::Keep};
    if (digits.size() < kIntelHeaderDigits + 2 || bytes.size() != std::size_t(bytes[0]) + 5)
        return {ProgramFault::BadLength, LineVerdict::Keep};
    if (byteSum(bytes) != 0)
        return {ProgramFault::BadChecksum, LineVerdict::Keep};
    if (bytes[3] == kIntelEndType)
        return {ProgramFault::None, LineVerdict::End};
    // A count of 00 is where the scanner stops reading; a record that holds
    // no byte has nothing to give the image anyway.
    return {ProgramFault::None, bytes[0] == 0 ? LineVerdict::Drop : LineVerdict::Keep};
}

// How many address bytes each S-record type carries; -1 for a type the
// standard does not have.
int srecAddressBytes(char type)
{
    switch (type) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return -1;
    }
}

// "S" type count address data checksum, where the count covers address, data
// and checksum, and the checksum is the ones' complement of the sum of every
// byte before it, so all bytes from the count on sum to FF.
LineResult srecLine(std::string_view line)
{
    if (upper(line.front()) != 'S' || line.size() < 2)
        return {ProgramFault::NoRecordMark, LineVerdict::Keep};
    const int addressBytes = srecAddressBytes(line[1]);
    if (addressBytes < 0)
        return {ProgramFault::NoRecordMark, LineVerdict::Keep};
    std::vector<std::uint8_t> bytes;
    if (ProgramFault f = decode(line.substr(2), bytes); f != ProgramFault::None)
        return {f, LineVerdict::Keep};
    if (bytes.size() < std::size_t(addressBytes) + 2 || bytes.size() != std::size_t(bytes[0]) + 1)
        return {ProgramFault::BadLength, LineVerdict::Keep};
    if (byteSum(bytes) != 0xFF)
        return {ProgramFault::BadChecksum, LineVerdict::Keep};
    const char type = line[1];
    if (type == '7' || type == '8' || type == '9')
        return {ProgramFault::None, LineVerdict::End};
    const bool data = type == '1' || type == '2' || type == '3';
    const bool empty = bytes.size() == std::size_t(addressBytes) + 2;
    return {ProgramFault::None, data && empty ? LineVerdict::Drop : LineVerdict::Keep};
}

}  // namespace

ProgramCheck checkProgramText(const std::string& text, std::string* plain)
{
    if (text.empty() || (text[0] != ':' && text[0] != 'S')) {
        if (plain)
            *plain = text;
        return {};
    }
    const bool intel = text[0] == ':';
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    int number = 0;
    for (std::string_view raw : splitLines(text)) {
        ++number;
        const std::string_view line = trimEnd(raw);
        if (line.empty())
            continue;
        const LineResult r = intel ? intelLine(line) : srecLine(line);
        if (r.fault != ProgramFault::None)
            return {r.fault, number};
        if (r.verdict != LineVerdict::Drop)
            appendUpper(out, line);
        if (r.verdict == LineVerdict::End)
            break;
    }
    if (plain)
        *plain = std::move(out);
    return {};
}

ProgramRead readProgramText(MemoryImage& image)
{
    ProgramRead result;
    std::string plain;
    result.check = checkProgramText(image.textoarchivo, &plain);
    if (!result.check.ok())
        return result;
    std::string file = std::move(image.textoarchivo);
    image.textoarchivo = std::move(plain);
    result.outcome = ponerenvector(image);
    image.textoarchivo = std::move(file);
    return result;
}

std::string describeProgramFault(const ProgramCheck& check)
{
    const char* what = "";
    switch (check.fault) {
    case ProgramFault::None:
        return {};
    case ProgramFault::NotHexDigit:
        what = "tiene un caracter que no es un digito hexadecimal";
        break;
    case ProgramFault::BadLength:
        what = "la longitud del registro no coincide con sus digitos";
        break;
    case ProgramFault::BadChecksum:
        what = "la suma de verificacion del registro no coincide";
        break;
    case ProgramFault::NoRecordMark:
        what = "no es un registro del formato del archivo";
        break;
    }
    return "linea " + std::to_string(check.line) + ": " + what;
}

}  // namespace at28
