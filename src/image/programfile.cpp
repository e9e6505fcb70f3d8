#include "image/programfile.h"

#include "image/memoryimage.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

namespace at28 {

namespace fs = std::filesystem;

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openFile(const std::string& path, const char* mode)
{
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

std::string systemError(int code)
{
    return std::generic_category().message(code);
}

ProgramFile unreadable(int code)
{
    ProgramFile file;
    file.error = systemError(code);
    return file;
}

// Writes all bytes and closes the file, reporting whether every step held:
// a full disk often shows only when the buffer is flushed.
bool writeAndClose(File file, const std::string& bytes)
{
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const bool flushed = std::fflush(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written && flushed;
}

// A name beside `target` that no file has yet, created empty ("x": exclusive).
File createBeside(const fs::path& target, fs::path& created)
{
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        candidate += "." + std::to_string(pick() % 1000000000u) + ".tmp";
        File f = openFile(candidate.string(), "wbx");
        if (f) {
            created = candidate;
            return f;
        }
        if (errno != EEXIST)
            break;
    }
    return File(nullptr, &std::fclose);
}

}  // namespace

ProgramFile readProgramFile(const std::string& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return unreadable(ec.value());
    if (fs::is_directory(status))
        return unreadable(EISDIR);
    ProgramFile file;
    if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > kMaxFileBytes) {
            file.outcome = FileRead::TooLarge;
            return file;
        }
    }
    File in = openFile(path, "rb");
    if (!in)
        return unreadable(errno);
    char buffer[64 * 1024];
    while (file.text.size() <= kMaxFileBytes) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
        file.text.append(buffer, n);
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(in.get()))
        return unreadable(errno);
    if (file.text.size() > kMaxFileBytes) {
        file.text.clear();
        file.outcome = FileRead::TooLarge;
        return file;
    }
    file.outcome = FileRead::Read;
    return file;
}

bool writeWhole(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    // A link keeps pointing where it did; the file it names is replaced.
    fs::path target = fs::exists(path, ec) ? fs::canonical(path, ec) : fs::path(path);
    if (ec)
        return false;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status))
        return false;
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        File device = openFile(target.string(), "wb");
        return device && writeAndClose(std::move(device), bytes);
    }

    fs::path temporary;
    File out = createBeside(target, temporary);
    if (!out)
        return false;
    bool ok = writeAndClose(std::move(out), bytes);
    if (ok && fs::exists(status))
        fs::permissions(temporary, status.permissions(), ec);
    if (ok) {
        fs::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(temporary, ec);
    return ok;
}

}  // namespace at28
