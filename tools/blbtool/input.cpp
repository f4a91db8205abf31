// Reading an input file into a blob, each input opened once (see input.hpp).
#include "input.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <new>
#include <span>

#include "report.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace blbtool {

namespace {

#if defined(_WIN32)
long long readSome(int fd, char *into, std::size_t room) {
    return _read(fd, into, static_cast<unsigned>(room < (1u << 30) ? room : (1u << 30)));
}
int closeFile(int fd) { return _close(fd); }
#else
long long readSome(int fd, char *into, std::size_t room) { return ::read(fd, into, room); }
int closeFile(int fd) { return ::close(fd); }
#endif

// The readers' error handler: the library asks for one, and the tool says
// what went wrong itself, in its one line.
void quietHandler(const char *, int, const char *) {}

// Standard input, read here: it has no path to give the library.
class InputFile {
public:
    InputFile() {
#if defined(_WIN32)
        _setmode(fd_, _O_BINARY);
#endif
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Reads the bytes the file holds from where it stands into bytes, or
    // prints the one line of the failure; regular tells whether it is a
    // regular file. A regular file that gives other than what its size left
    // to read changed meanwhile.
    int readAll(const std::string &who, std::string &bytes, bool &regular) {
        long long known = -1;
#if defined(_WIN32)
        struct _stat64 info;
        if (_fstat64(fd_, &info) != 0) return failSystem(kExitRead, who, "cannot read", errno);
        if ((info.st_mode & _S_IFDIR) != 0) return failSystem(kExitRead, who, "cannot read", EISDIR);
        regular = (info.st_mode & _S_IFREG) != 0;
        if (regular && info.st_size > 0) {
            const long long at = _lseeki64(fd_, 0, SEEK_CUR);
            if (at >= 0 && at <= info.st_size) known = info.st_size - at;
        }
#else
        struct stat info;
        if (::fstat(fd_, &info) != 0) return failSystem(kExitRead, who, "cannot read", errno);
        if (S_ISDIR(info.st_mode)) return failSystem(kExitRead, who, "cannot read", EISDIR);
        regular = S_ISREG(info.st_mode);
        // Some of the system's own files (under /proc) say 0 and hold bytes:
        // a size of 0 tells nothing, and such a file is read to its end.
        if (regular && info.st_size > 0) {
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            if (at >= 0 && at <= info.st_size) known = static_cast<long long>(info.st_size - at);
        }
#endif
        // No stream is longer than its 32-bit sizes can say: one that the
        // file's size already rules out is refused before a byte is read
        // into memory.
        if (known > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()) && beginsWithStreamWord())
            return fail(kExitRead, who + ": longer than any stream can be (" +
                                       std::to_string(std::numeric_limits<std::uint32_t>::max()) + " bytes at most)");
        try {
            if (known >= 0) {
                if (static_cast<unsigned long long>(known) >= std::numeric_limits<std::size_t>::max() / 2)
                    return failSystem(kExitRead, who, "cannot read", ENOMEM);
                // One byte more than the file should hold: a file that grew
                // since is told from one of the size it said.
                const auto expected = static_cast<std::size_t>(known);
                bytes.resize(expected + 1);
                std::size_t used = 0;
                if (int error = fill(bytes, used, false); error != 0)
                    return failSystem(kExitRead, who, "cannot read", error);
                bytes.resize(used);
                if (used != expected)
                    return fail(kExitRead, who + ": the file changed while it was read (its size was " +
                                               std::to_string(expected) + " bytes, reading gave " +
                                               (used > expected ? std::string("more") : std::to_string(used)) + ")");
                return kExitOk;
            }
            bytes.resize(std::size_t{1} << 16);
            std::size_t used = 0;
            if (int error = fill(bytes, used, true); error != 0)
                return failSystem(kExitRead, who, "cannot read", error);
            bytes.resize(used);
            return kExitOk;
        } catch (const std::bad_alloc &) {
            bytes.clear();
            bytes.shrink_to_fit();
            return fail(kExitRead, who + ": cannot read: the file is too large for the memory at hand");
        } catch (const std::length_error &) {
            bytes.clear();
            return fail(kExitRead, who + ": cannot read: the file is too large for the memory at hand");
        }
    }

private:
    // Whether the file's next bytes begin a stream, read without moving the
    // read position (regular files only): the library decides, from the
    // report it gives for those first bytes alone, whose line 0 says a
    // stream, which no text has.
    bool beginsWithStreamWord() {
        char first[4] = {1, 1, 1, 1};
#if defined(_WIN32)
        const long long at = _lseeki64(fd_, 0, SEEK_CUR);
        const bool read = at >= 0 && _read(fd_, first, 4) == 4;
        if (at >= 0) _lseeki64(fd_, at, SEEK_SET);
#else
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        const bool read = at >= 0 && ::pread(fd_, first, 4, at) == 4;
#endif
        if (!read) return false;
        BlbTextReport report{};
        report.size = sizeof report;
        BlbBlob *blob = nullptr;
        blbReadBytes(first, sizeof first, &blob, &quietHandler, &report);
        if (blob != nullptr) blbDestroy(blob);
        return report.line == 0;
    }

    // Reads into bytes from used on until the end of the file, or until
    // bytes is full where it may not grow; 0 or the errno of the failure.
    int fill(std::string &bytes, std::size_t &used, bool grow) {
        for (;;) {
            if (used == bytes.size()) {
                if (!grow) return 0;
                bytes.resize(bytes.size() * 2);
            }
            const long long got = readSome(fd_, bytes.data() + used, bytes.size() - used);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno != 0 ? errno : EIO;
            if (got == 0) return 0;
            used += static_cast<std::size_t>(got);
        }
    }

    int fd_ = 0;
};

// A complete text's blob has its cursor back at the root frame; a label path
// such as "a/b" may have left a frame open on purpose.
void closeAllFrames(BlbBlob *blob) {
    while (blbCloseFrame(blob) == 0) {
    }
}

// The one line for a text that did not read: the file, the line and column
// where the reader stopped, what stopped it in the library's words, and the
// reader's result or the status of the entry that could not be added.
int failText(const std::string &who, int result, int status, std::uint64_t at, std::uint64_t column) {
    std::string line = who + ":" + std::to_string(at) + ":" + std::to_string(column) + ": ";
    if (result == 0) {
        line += "a character that begins no entry, where an entry could begin; the rest is not read (result 0)";
        return fail(kExitRead, line);
    }
    const int code = result == -1 ? status : result;
    // A text that ends where an entry could begin reads completely; one that
    // ends inside an entry is cut short, and its position is its end.
    if (code == BLB_PARSE_EOF)
        line += "the text ends inside an entry (BLB_PARSE_EOF)";
    else
        line += statusText(code);
    return fail(kExitRead, line);
}

// Bytes that no path names, in either form as the library tells them apart
// (blbReadBytes): a stream's report has line 0, which no text has.
int loadBytes(const std::string &who, const std::string &bytes, Loaded &loaded) {
    BlbTextReport report{};
    report.size = sizeof report;
    BlbBlob *raw = nullptr;
    const int result = blbReadBytes(bytes.data(), bytes.size(), &raw, &quietHandler, &report);
    const int status = blbStatus();
    vodov32::blob blob(raw);
    const bool stream = report.line == 0;
    if (raw == nullptr)
        return failStatus(kExitRead, who, stream ? "not a valid stream" : "cannot read", result == -1 ? status : result);
    if (!stream && (result != BLB_PARSE_EOF || report.complete == 0))
        return failText(who, result, status, report.line, report.column);
    closeAllFrames(raw);
    loaded.blob = std::move(blob);
    loaded.form = stream ? Form::stream : Form::text;
    return kExitOk;
}

// Reads standard input to its end from where it stands, and then the bytes.
int loadStandardInput(Loaded &loaded) {
    const std::string who = inputName("-");
    InputFile in;
    std::string bytes;
    bool regular = false;
    if (int exit = in.readAll(who, bytes, regular); exit != kExitOk) return exit;
    return loadBytes(who, bytes, loaded);
}

// Reads a file by its path through the library (blob::from_file), which
// opens it once, reads it once and tells its form from its first bytes; the
// verdict says which form it found (a stream's has line 0) and where a text
// stopped.
int loadPath(const std::string &file, Loaded &loaded) {
    std::error_code ec;
    vodov32::text_verdict where;
    vodov32::blob blob = vodov32::blob::from_file(file, ec, &where);
    if (!ec && blob) {
        closeAllFrames(const_cast<BlbBlob *>(blob.get()));
        loaded.blob = std::move(blob);
        loaded.form = where.line == 0 ? Form::stream : Form::text;
        return kExitOk;
    }
    if (ec.category() != vodov32::error_category()) {
        if (ec == std::errc::not_enough_memory)
            return fail(kExitRead, file + ": cannot read: the file is too large for the memory at hand");
        return fail(kExitRead, file, ec == std::errc::no_such_file_or_directory ? "cannot open" : "cannot read", ec);
    }
    if (where.line == 0) return failStatus(kExitRead, file, "not a valid stream", ec.value());
    return failText(file, where.result, where.status, where.line, where.column);
}

} // namespace

std::string inputName(const std::string &file) { return file == "-" ? "standard input" : file; }

int load(const std::string &file, Loaded &loaded) {
    if (file == "-") return loadStandardInput(loaded);
    return loadPath(file, loaded);
}

// ---- the lock of an edit

namespace {

// What a missing file to edit is told: how to make one.
int failMissing(const std::string &command, const std::string &file) {
    return fail(kExitRead, file + ": cannot open: " + std::generic_category().message(ENOENT) + " (" + command +
                               " edits a file that exists; an empty file is an empty blob: touch " + file +
                               ", then set -p)");
}

#if defined(_WIN32)
// A byte past any end a file can have: locking it blocks no reader.
constexpr DWORD kLockHigh = 0x7fffffff, kLockLow = 0xfffffffe;

bool sameFile(int fd, const std::string &file) {
    BY_HANDLE_FILE_INFORMATION held, named;
    const HANDLE now = CreateFileA(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now == INVALID_HANDLE_VALUE) return false;
    const bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &held) != 0 &&
                      GetFileInformationByHandle(now, &named) != 0 &&
                      held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(now);
    return same;
}

// 0 when locked, EWOULDBLOCK while another holds it, or another errno.
int tryLock(int fd) {
    OVERLAPPED at{};
    at.Offset = kLockLow;
    at.OffsetHigh = kLockHigh;
    if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &at) != 0)
        return 0;
    return GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EACCES;
}

// Opens an existing file for reading, shared with every other opener, its
// removal and replacement included (the save replaces it while it is open).
int openShared(const std::string &file, int &fd) {
    const HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
               : error == ERROR_ACCESS_DENIED                                 ? EACCES
                                                                              : EIO;
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return EMFILE;
    }
    // Asked of the open handle, not of the name, which another edit's
    // replace may have taken away meanwhile.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || GetFileInformationByHandle(h, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EINVAL;
    return 0;
}
#else
bool sameFile(int fd, const std::string &file) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int tryLock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    }
    return 0;
}

// Opens the file without waiting: O_NONBLOCK keeps open from waiting on a
// FIFO for a writer, and a file that is not regular is refused from its
// descriptor (EINVAL), never from a check of its name made before.
int openShared(const std::string &file, int &fd) {
    fd = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat info;
    if (::fstat(fd, &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    return 0;
}
#endif

} // namespace

EditLock::~EditLock() {
    if (fd_ >= 0) closeFile(fd_);  // closing releases the lock
}

int EditLock::load(const std::string &command, const std::string &file, Loaded &loaded) {
    if (file == "-") return failUsage(command + " edits a file in place: FILE cannot be standard input", command);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(kWaitSeconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (fd_ >= 0) closeFile(fd_);
        fd_ = -1;
        if (int error = openShared(file, fd_); error != 0) {
#if defined(_WIN32)
            // Another edit's replace may leave the name missing for a moment
            // (Wine's ReplaceFileW removes, then moves): a missing file is
            // looked for again, for at most a second.
            if (error == ENOENT && std::chrono::steady_clock::now() < started + std::chrono::seconds(1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
#endif
            if (error == ENOENT) return failMissing(command, file);
            if (error == EINVAL)
                return fail(kExitRead,
                            file + ": not a regular file: " + command + " replaces a file with its edited copy");
            return failSystem(kExitRead, file, "cannot open", error);
        }
        const int error = tryLock(fd_);
        if (error == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() >= deadline)
                return fail(kExitWrite, file + ": another edit still holds the file after " +
                                            std::to_string(kWaitSeconds) + " seconds; nothing was changed");
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
            continue;
        }
        if (error != 0) return failSystem(kExitWrite, file, "cannot lock the file for the edit", error);
        // The edit that held the lock may have replaced the file meanwhile:
        // the lock then guards a file that the path no longer names.
        if (sameFile(fd_, file)) break;
    }
    if (int exit = loadPath(file, loaded); exit != kExitOk) return exit;
    // Only a program that takes no lock can have replaced it meanwhile.
    if (!sameFile(fd_, file))
        return fail(kExitRead, file + ": the file changed while it was read (another program replaced it)");
    return kExitOk;
}

} // namespace blbtool
