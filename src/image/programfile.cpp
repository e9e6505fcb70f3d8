/*
 * Reads a program file or stream into a ProgramFile, and writes bytes out either through a new
 * file renamed over the target or in place. A path is first put to stat, because the kind of node
 * decides how it is opened: a FIFO, for instance, needs a bounded wait for its other end. Reads
 * then meet in readOpen and writes in writeAll. Errors travel as errno values, which must be
 * picked up before another system call can overwrite them; the reading side turns them into
 * Spanish text, the writing side hands the number to the caller.
 */
#include "image/programfile.h"

#include "image/memoryimage.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace at28 {

namespace fs = std::filesystem;

namespace {

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two owners would close the same number twice, and the second close could hit a descriptor
    // opened in between.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now: a full disk on NFS may show only here.
    int close()
    {
        const int r = ::close(m_fd);
        // Cleared even when close fails, so the destructor does not close the number again.
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

// The outcome stays at its default, Unreadable; only the reason is filled in.
ProgramFile unreadable(int code)
{
    ProgramFile file;
    file.error = systemErrorText(code);
    return file;
}

ProgramFile unreadable(std::string why)
{
    ProgramFile file;
    file.error = std::move(why);
    return file;
}

bool setBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Reads to the end, no further than a byte past the limit; false with errno set.
bool readAll(int fd, std::string& text)
{
    char buffer[64 * 1024];
    // True does not mean the text fits: the loop also ends once the text has passed the limit, and
    // readOpen tells the two apart by its size.
    while (text.size() <= kMaxFileBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            return false;
    }
    return true;
}

ProgramFile readOpen(int fd)
{
    ProgramFile file;
    if (!readAll(fd, file.text))
        return unreadable(errno);
    if (file.text.size() > kMaxFileBytes) {
        // A refused file hands over no partial text that a caller could take for the whole.
        file.text.clear();
        file.outcome = FileRead::TooLarge;
        return file;
    }
    file.outcome = FileRead::Read;
    return file;
}

// A pipe or device opened without blocking: its first byte (or its writer's
// end) must come within the wait; from then on it is read as a stream.
ProgramFile readStreamOpened(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    // A signal restarts the wait at its full length.
    do
        ready = ::poll(&p, 1, kStreamWaitMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return unreadable(errno);
    if (ready == 0)
        return unreadable("no llega ningun dato en " + std::to_string(kStreamWaitMs / 1000)
                          + " s: ningun programa escribe en el");
    // Left non-blocking, a pause between two writes of the sender would make read fail with
    // EAGAIN, which readAll takes for an error.
    if (!setBlocking(fd))
        return unreadable(errno);
    return readOpen(fd);
}

// write may take fewer bytes than offered: of 10 bytes it may accept 6, and the next turn offers
// the 4 from offset 6. On failure the bytes already accepted stay written.
bool writeAll(int fd, const std::string& bytes, int* error)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno != EINTR) {
            if (error)
                *error = errno;
            return false;
        }
    }
    return true;
}

// Returns false in every case, so a caller can store the code and give up in one expression.
bool fail(int* error, int code)
{
    if (error)
        *error = code;
    return false;
}

// A FIFO opened for writing without a reader fails with ENXIO instead of
// waiting for ever; its reader gets the wait a stream's writer gets.
int openInPlace(const fs::path& target, bool fifo)
{
    if (!fifo)
        return ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    // With a wait of 2000 ms and a pause of 20 ms between tries, a FIFO gets at most about 100
    // attempts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStreamWaitMs);
    for (;;) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (setBlocking(fd))
                return fd;
            ::close(fd);
            return -1;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool writeInPlace(const fs::path& target, bool fifo, const std::string& bytes, int* error)
{
    Fd fd(openInPlace(target, fifo));
    // For a FIFO, ENXIO means that no reader came in time; EPIPE gives it the text about nobody
    // reading, where ENXIO would speak of a missing device.
    if (fd.get() < 0)
        return fail(error, fifo && errno == ENXIO ? EPIPE : errno);
    if (!writeAll(fd.get(), bytes, error))
        return false;
    return fd.close() == 0 || fail(error, errno);
}

// A name beside `target` that no file has yet, created empty.
int createBeside(const fs::path& target, fs::path& created)
{
    std::random_device seed;
    std::mt19937 pick(seed());
    // O_EXCL makes open fail if the name exists, so a file already there is never overwritten.
    // Only that clash, EEXIST, is worth another name; any other error would meet the next name
    // too.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        candidate += "." + std::to_string(pick() % 1000000000u) + ".tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Each step runs only if those before it succeeded, and rename comes last, so the target changes
// in one step or not at all. The temporary file lies in the same folder because rename cannot
// cross file systems.
bool replaceRegular(const fs::path& target, const struct stat* old, const std::string& bytes, int* error)
{
    fs::path temporary;
    Fd out(createBeside(target, temporary));
    if (out.get() < 0)
        return fail(error, errno);
    bool ok = writeAll(out.get(), bytes, error);
    // The umask cut the mode at creation, but fchmod ignores it: with umask 022 the new file
    // starts as 0644 and still ends as 0640 if the old one was. A null old means there was no
    // file, and the created mode stands.
    if (ok && old && ::fchmod(out.get(), old->st_mode & 07777) != 0)
        ok = fail(error, errno);
    // The data must reach the disk before the name does, or a crash could leave the target's name
    // on an incomplete file.
    if (ok && ::fsync(out.get()) != 0)
        ok = fail(error, errno);
    if (ok && out.close() != 0)
        ok = fail(error, errno);
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0)
        ok = fail(error, errno);
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// A link keeps pointing where it did; the file it names is written.
fs::path resolved(const std::string& path)
{
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    return ec ? fs::path(path) : target;
}

}  // namespace

ProgramFile readProgramFile(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return unreadable(errno);
    if (S_ISDIR(st.st_mode))
        return unreadable(EISDIR);
    // Spares reading a file known to be too large; readOpen checks again, since the file may grow
    // after stat.
    if (S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) > kMaxFileBytes) {
        ProgramFile file;
        file.outcome = FileRead::TooLarge;
        return file;
    }
    const bool stream = !S_ISREG(st.st_mode);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the wait in
    // readStreamOpened could begin.
    Fd in(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (stream ? O_NONBLOCK : 0)));
    if (in.get() < 0)
        return unreadable(errno);
    return stream ? readStreamOpened(in.get()) : readOpen(in.get());
}

// The descriptor stays the caller's to close, and the silence limit for pipes does not apply here.
ProgramFile readProgramStream(int fd)
{
    return readOpen(fd);
}

bool writeWhole(const std::string& path, const std::string& bytes, int* error)
{
    const fs::path target = resolved(path);
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0)
        return errno == ENOENT ? replaceRegular(target, nullptr, bytes, error) : fail(error, errno);
    if (S_ISDIR(st.st_mode))
        return fail(error, EISDIR);
    if (!S_ISREG(st.st_mode))
        return writeInPlace(target, S_ISFIFO(st.st_mode), bytes, error);
    return replaceRegular(target, &st, bytes, error);
}

bool writeWholeTo(int fd, const std::string& bytes, int* error)
{
    return writeAll(fd, bytes, error);
}

bool isReadOnlyFile(const std::string& path)
{
    struct stat st{};
    // Mode 0444 counts, 0644 does not. Replacement needs write permission on the folder, not on
    // the file, so the system itself would not object.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

int cannotWriteReason(const std::string& path)
{
    const fs::path target = resolved(path);
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISREG(st.st_mode))
            return 0;
    } else if (errno != ENOENT) {
        return errno;
    }
    // The new file is made beside the target, in its folder.
    fs::path folder = target.parent_path();
    // A bare name such as "prog.hex" has no parent part; it lies in the current folder.
    if (folder.empty())
        folder = ".";
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // Creating and renaming an entry takes both write and search permission on the folder.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string systemErrorText(int code)
{
    struct Reason {
        int code;
        const char* text;
    };
    static const Reason kReasons[] = {
        {ENOENT, "No existe el archivo o la carpeta"},
        {EACCES, "Permiso denegado"},
        {EPERM, "Operacion no permitida"},
        {EISDIR, "Es una carpeta, no un archivo"},
        {ENOTDIR, "Una parte de la ruta no es una carpeta"},
        {ENAMETOOLONG, "El nombre del archivo es demasiado largo"},
        {ELOOP, "Demasiados enlaces simbolicos en la ruta"},
        {EIO, "Error de entrada/salida"},
        {ENXIO, "No existe el dispositivo"},
        {ENODEV, "No existe el dispositivo"},
        {EMFILE, "Hay demasiados archivos abiertos"},
        {ENFILE, "Hay demasiados archivos abiertos en el sistema"},
        {ENOMEM, "No queda memoria suficiente"},
        {EBUSY, "El dispositivo esta ocupado"},
        {EAGAIN, "El recurso no esta disponible por el momento"},
        {EINVAL, "Argumento no valido"},
        {ENOSPC, "No queda espacio en el dispositivo"},
        {EDQUOT, "Se ha excedido la cuota de disco"},
        {EROFS, "El sistema de archivos es de solo lectura"},
        {ETXTBSY, "El archivo esta en uso"},
        {EFBIG, "El archivo es demasiado grande"},
        {EOVERFLOW, "El archivo es demasiado grande"},
        {EPIPE, "Nadie lee del otro extremo"},
    };
    for (const Reason& r : kReasons)
        if (r.code == code)
            return r.text;
    // A code outside the table keeps its number beside the system's own message, which need not be
    // in Spanish.
    return "Error del sistema " + std::to_string(code) + " (" + std::generic_category().message(code) + ")";
}

}  // namespace at28
