#pragma once
// The read image as the save writes it, in each format the save offers.

#include "image/binaryfile.h"
#include "image/memoryimage.h"

#include <string>

namespace at28 {

// Each takes the chip's byte count.
// Up to 64 KB textoleido and the end record: the data records of the read,
// then ":00000001FF" and CR LF, so that other tools take the file without a
// warning. Past it the same records from the read image's bytes, a type 04
// record before the first of each 64 KB.
std::string intelHexSave(const ReadImage& read, int chipBytes);
// An S0 header naming the program, an S1 record per 16 bytes of the chip and
// the S9 end record with start address 0000, each line ended by CR LF; past
// 64 KB S2 records and an S8 end record.
std::string sRecordSave(const ReadImage& read, int chipBytes);
// The chip's bytes, address 0000 first.
std::string binarySave(const ReadImage& read, int chipBytes);

std::string savedText(const ReadImage& read, FileFormat format, int chipBytes);

}  // namespace at28
