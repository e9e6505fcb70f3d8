#pragma once
// A program file read whole and the read image's text written whole, with the
// standard library only: the window and a command line share them.

#include <string>

namespace at28 {

enum class FileRead { Read, TooLarge, Unreadable };

struct ProgramFile {
    FileRead outcome = FileRead::Unreadable;
    std::string text;   // every byte of the file, line breaks and NULs included
    std::string error;  // why it could not be read, in the system's words
};

// Reads the file at `path` (as the system names it) into one text. A file
// larger than kMaxFileBytes is refused unread; a device or pipe is read no
// further than one byte past that.
ProgramFile readProgramFile(const std::string& path);

// Writes `bytes` as the whole file. A regular file is written to a new file
// beside it that then takes its place, so on any error the file that was
// there stays whole; a device or pipe is written in place.
bool writeWhole(const std::string& path, const std::string& bytes);

}  // namespace at28
