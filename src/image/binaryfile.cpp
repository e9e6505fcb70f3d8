/*
 * Turns a raw binary file into the same record cells that a hex file would give, and picks the
 * reader for a program file. readProgramFile() settles the format from the caller's choice or the
 * file name, then runs loadBinary() or ponerenvector(). loadBinary() cuts the text into records
 * collected in a CellScratch, which is committed to the image only after every one has been
 * stored.
 */
#include "image/binaryfile.h"

#include "image/cellscanner.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace at28 {
namespace {

// Only the part after the last slash is searched, so a dot in a directory name does not count:
// "v1.2/image" gives an empty extension, "a.b.HEX" gives "hex".
std::string lowerExtension(std::string_view fileName)
{
    const auto slash = fileName.find_last_of('/');
    const auto base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(base.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// One record as cargarhex lays out a record of `type` read from a line with
// a CR LF break.
bool storeRecord(detail::CellScratch& cells, int address, int type, const unsigned char* bytes, int count)
{
    const int high = (address >> 8) & 0xFF;
    const int low = address & 0xFF;
    int sum = count + high + low + type;
    bool ok = cells.store(count) && cells.store(high) && cells.store(low) && cells.store(type);
    for (int i = 0; ok && i < count; ++i) {
        ok = cells.store(bytes[i]);
        sum += bytes[i];
    }
    // the checksum is the two's complement of the low byte of the sum
    return ok && cells.store((0x100 - (sum & 0xFF)) & 0xFF) && cells.store(0);
}

// Past FFFF the records' 16 address bits start again from 0000 under a type
// 04 record naming the 64 KB segment.
bool storeSegment(detail::CellScratch& cells, int address)
{
    const int segment = address / kSegmentBytes;
    const unsigned char upper[2] = {static_cast<unsigned char>(segment >> 8), static_cast<unsigned char>(segment)};
    return storeRecord(cells, 0, ImageRecord::kLinearAddressType, upper, 2);
}

}  // namespace

std::optional<FileFormat> formatForFileName(std::string_view fileName)
{
    const std::string ext = lowerExtension(fileName);
    if (ext == "bin" || ext == "rom")
        return FileFormat::Binary;
    if (ext == "hex" || ext == "ihx")
        return FileFormat::IntelHex;
    if (ext == "srec" || ext == "s19" || ext == "mot")
        return FileFormat::SRecord;
    return std::nullopt;
}

// Takes exact lower-case format names, not extensions: "ihx" or "HEX" gives nullopt.
std::optional<FileFormat> formatForName(std::string_view name)
{
    if (name == "hex")
        return FileFormat::IntelHex;
    if (name == "srec")
        return FileFormat::SRecord;
    if (name == "bin")
        return FileFormat::Binary;
    return std::nullopt;
}

ReadOutcome loadBinary(MemoryImage& image)
{
    const std::string& text = image.textoarchivo;
    if (text.empty())
        return ReadOutcome::Empty;
    // Checked before the size is narrowed to int below.
    if (text.size() > std::size_t(image.span))
        return ReadOutcome::TooLarge;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const int size = int(text.size());
    detail::CellScratch cells(image);
    for (int address = 0; address < size; address += kBlockSize) {
        // The segment record must precede the data it applies to; the first segment needs none.
        // The test relies on kBlockSize dividing kSegmentBytes, or the loop would step over the
        // boundary.
        if (address > 0 && address % kSegmentBytes == 0 && !storeSegment(cells, address))
            return ReadOutcome::TooLarge;
        // The last record may be short: a file of kBlockSize + 3 bytes ends with a record of 3.
        if (!storeRecord(cells, address, 0, bytes + address, std::min(kBlockSize, size - address)))
            return ReadOutcome::TooLarge;
    }
    cells.commit(image);
    return ReadOutcome::Loaded;
}

ReadOutcome readProgramFile(MemoryImage& image, std::optional<FileFormat> chosen)
{
    // The name is consulted only when the caller chose nothing; an unknown extension leaves chosen
    // empty and falls through to ponerenvector().
    if (!chosen)
        chosen = formatForFileName(image.nombrearchivo);
    if (chosen == FileFormat::Binary)
        return loadBinary(image);
    return ponerenvector(image);
}

}  // namespace at28
