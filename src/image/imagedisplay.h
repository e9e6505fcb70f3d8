#pragma once
// The display walk of a loaded file and the texts that report it, free of
// widgets: the window hands in how to write one byte into its grids.

#include "image/memoryimage.h"

#include <cstdint>
#include <functional>
#include <string>

namespace at28 {

constexpr int kTopAddress = kImageCells - 1;  // last address an AT28 chip's image shows
constexpr int kNoRecord = -1;        // the size of an image without data bytes

// Walks the records from cell 0 to the first count cell of 0 and calls
// write(address, byte) for every data byte in file order (a later record
// overwrites an earlier one), at its full address. Address records (Intel
// HEX types 02 to 05), records without bytes and bytes past the image's span
// (FFFF for an AT28 chip) are passed over.
// Returns T: the address of the last byte of the last record in file order
// that holds bytes (not the highest one), or kNoRecord.
int mostrarvector(const MemoryImage& image,
                  const std::function<void(int address, std::uint8_t value)>& write);

// T as status panel 2 shows it: "8191 Bytes = 1FFF Hexa".
std::string sizeText(int size);
// The report-log line of a load without the time of day in front:
// "... Archivo = NAME      Tamaño = 8191 Bytes = 1FFF Hexa". The fixed words
// are UTF-8; the name is passed through as it is.
std::string loadReportText(const std::string& tituloarchivo, int size);

}  // namespace at28
