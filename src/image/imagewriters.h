#pragma once
// The read image as the save writes it, in each format the save offers.

#include "image/binaryfile.h"
#include "image/memoryimage.h"

#include <string>

namespace at28 {

// textoleido and one CR LF, as the save has always written it: 512 data
// records and no end record (empty before the first read: only the CR LF).
std::string intelHexSave(const ReadImage& read);
// An S0 header naming the program, 512 S1 records of 16 bytes and the S9 end
// record with start address 0000, each line ended by CR LF.
std::string sRecordSave(const ReadImage& read);
// The 8192 bytes, address 0000 first.
std::string binarySave(const ReadImage& read);

std::string savedText(const ReadImage& read, FileFormat format);

}  // namespace at28
