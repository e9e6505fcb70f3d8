#pragma once
// A program file read whole and the read image's text written whole, with the
// standard library and POSIX only: the window and a command line share them.

#include <string>

namespace at28 {

enum class FileRead { Read, TooLarge, Unreadable };

struct ProgramFile {
    FileRead outcome = FileRead::Unreadable;
    std::string text;   // every byte of the file, line breaks and NULs included
    std::string error;  // why it could not be read, in Spanish
};

// How long a pipe or device may stay silent before its first byte: a FIFO no
// program writes into is an error after this wait, not a hang.
constexpr int kStreamWaitMs = 2000;

// Reads the file at `path` (as the system names it) into one text. A file
// larger than kMaxFileBytes is refused unread; a device or pipe is read as a
// stream to its end, no further than one byte past that limit.
ProgramFile readProgramFile(const std::string& path);
// The same from an open descriptor (standard input for "-").
ProgramFile readProgramStream(int fd);

// Writes `bytes` as the whole file. A regular file is written to a new file
// beside it that then takes its place with the old one's mode, so on any error
// the file that was there stays whole; a device, FIFO or socket is opened and
// written in place, as cp and dd do. On failure *error (when given) gets the
// errno of the step that failed.
bool writeWhole(const std::string& path, const std::string& bytes, int* error = nullptr);
// The same onto an open descriptor (standard output for "-").
bool writeWholeTo(int fd, const std::string& bytes, int* error = nullptr);

// A regular file nobody may write: replacing it needs the user's word.
bool isReadOnlyFile(const std::string& path);
// Why `path` could not take a new file, checked before anything is sent to a
// board: 0 when it can (a device or FIFO is opened only at the write).
int cannotWriteReason(const std::string& path);

// An errno in Spanish: "No queda espacio en el dispositivo" for ENOSPC.
std::string systemErrorText(int code);

}  // namespace at28
