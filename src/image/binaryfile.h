#pragma once
// Raw ROM images (.bin, .rom): every byte of the file is the chip byte at its
// offset from address 0000. They are read into an ordinary memory image of
// 16-byte records, so everything that walks records (the display, programming,
// verifying) takes them as it takes an Intel HEX file of the same bytes.

#include "image/memoryimage.h"

#include <optional>
#include <string_view>

namespace at28 {

// The formats a program file or a save can have.
enum class FileFormat { IntelHex, SRecord, Binary };

// The format a file name's extension names: .bin and .rom raw bytes, .hex and
// .ihx Intel HEX, .srec, .s19 and .mot S-records (case does not matter).
// Other extensions, .obj among them, decide nothing: a classic save called
// .obj holds Intel HEX.
std::optional<FileFormat> formatForFileName(std::string_view fileName);
// "hex", "srec" or "bin", as a user names the format.
std::optional<FileFormat> formatForName(std::string_view name);

// textoarchivo as raw bytes from address 0000, one image record of type 0 per
// 16 bytes (the last one shorter when the size is not a multiple of 16), each
// with its Intel HEX checksum and a separator of 0: the cells cargarhex makes
// of the same bytes written as 16-byte data records with CR LF breaks, a
// type 04 record before each 64 KB past the first.
// Empty for an empty text; TooLarge (image untouched) when the file holds
// more bytes than the image spans (64 KB for an AT28 chip).
ReadOutcome loadBinary(MemoryImage& image);

// Reads textoarchivo as a program file: as raw bytes when the format chosen
// (the open dialog's type, the command line's --format), or without a choice
// the extension of nombrearchivo, says binary; otherwise by its first
// character, as every other file is read.
ReadOutcome readProgramFile(MemoryImage& image, std::optional<FileFormat> chosen);

}  // namespace at28
