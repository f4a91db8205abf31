/*
 * The safe save: blbSaveText and blbSaveStream write a blob to a file so
 * that a failure at any step leaves the previous file as it was. The one
 * place the library writes files; everything else of it takes or gives
 * bytes and streams.
 *
 * The bytes are made first, in memory (the text writer's or the stream
 * writer's buffer), so that running out of memory touches no file. Then:
 *
 *   1. The path is opened for writing as it stands, without creating or
 *      truncating anything, so that the kernel alone decides which symbolic
 *      links are followed (where its protected_symlinks refuses one, the
 *      save is refused too) and whether the caller may write the file.
 *   2. A device, FIFO or socket it leads to is written in place, through
 *      that descriptor.
 *   3. A regular file is replaced beside the file the open reached: its path
 *      with every link resolved, checked to be that very file (device and
 *      inode). A temporary file is made in that folder with the old mode
 *      (a new file: 0666, less what the umask takes, applied by the kernel,
 *      so the umask is never changed), given the old owner and group (the
 *      group alone where the owner cannot be kept), written, flushed to
 *      disk, renamed over the target, and the folder flushed.
 *   4. Any failure removes the temporary file; the target is untouched.
 *
 * Windows does the same through its own calls: a device (CON, NUL, a pipe)
 * written in place, else a temporary file in the target's folder, flushed,
 * and ReplaceFileW over an existing file (which keeps its attributes and
 * security) or MoveFileExW for a new one. Symbolic links are left to those
 * calls there.
 */
#include "stream.h"
#include "text.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vodov32 {
namespace {

/* A buffer of the allocation route, released at scope end. */
template <class T>
struct Owned {
    T *data = nullptr;
    Owned() noexcept = default;
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { deallocate(data); }
};

/* A number for a temporary file's name that no other save of this process
   has used and that another process is unlikely to use: a serial mixed
   with the time. The name is made with O_EXCL, so a clash costs a retry. */
unsigned temporarySerial() noexcept {
    static std::atomic<unsigned> serial{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned mixed = static_cast<unsigned>(ticks) ^ static_cast<unsigned>(ticks >> 32);
    return serial.fetch_add(1, std::memory_order_relaxed) * 2654435761u ^ mixed;
}

constexpr int kTemporaryAttempts = 64;

/* Room for a temporary name after its folder: the separator, the fixed
   parts, two numbers and the zero. */
constexpr size_t kTemporaryNameRoom = 64;

/* Appends the decimal digits of value at to; yields the end. */
template <class Char>
Char *putDecimal(Char *to, unsigned long value) noexcept {
    Char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<Char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *to++ = digits[--n];
    return to;
}

/* The folder part of path (up to its last separator), as a new string:
   "." for a bare name, the separator itself for a name at the root. Null
   when memory ran out. */
template <class Char>
Char *folderOf(const Char *path, size_t length) noexcept {
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != '/'
#ifdef _WIN32
           && path[cut - 1] != '\\' && path[cut - 1] != ':'
#endif
    )
        --cut;
    size_t keep = cut;
    /* Drop the separator, unless it is all there is (the root). */
    if (keep > 1 && path[keep - 1] != ':') --keep;
    const size_t size = (keep != 0 ? keep : 1) + 1;
    Char *made = static_cast<Char *>(allocate(size * sizeof(Char)));
    if (made == nullptr) return nullptr;
    if (keep == 0) {
        made[0] = '.';
        made[1] = 0;
    } else {
        memcpy(made, path, keep * sizeof(Char));
        made[keep] = 0;
    }
    return made;
}

/* folder + "/" + ".vodov32-<pid>-<serial>.tmp", into a buffer of at least
   folderLength + kTemporaryNameRoom characters. */
template <class Char>
void temporaryName(Char *to, const Char *folder, size_t folderLength, unsigned long pid) noexcept {
    memcpy(to, folder, folderLength * sizeof(Char));
    to += folderLength;
    *to++ = '/';
    for (const char *p = ".vodov32-"; *p != 0; ++p) *to++ = static_cast<Char>(*p);
    to = putDecimal(to, pid);
    *to++ = '-';
    to = putDecimal(to, temporarySerial());
    for (const char *p = ".tmp"; *p != 0; ++p) *to++ = static_cast<Char>(*p);
    *to = 0;
}

#ifndef _WIN32

/* ---- POSIX ---------------------------------------------------------------- */

int writeAll(int fd, const unsigned char *bytes, size_t size) noexcept {
    while (size > 0) {
        const size_t chunk = size < (size_t{1} << 30) ? size : (size_t{1} << 30);
        const ssize_t n = write(fd, bytes, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

/* Closes fd; -1 with its errno when the close reports a failure of the
   writes before it. */
int closeChecked(int fd) noexcept { return close(fd) == 0 || errno == EINTR ? 0 : -1; }

/* Keeps errno across the clean-up of a failed step. */
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

bool sameFile(const struct stat &a, const struct stat &b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/* Flushes the folder's entries to disk, where the system allows it; the
   rename is done by then, so a folder that cannot be flushed fails nothing. */
void syncFolder(const char *folder) noexcept {
    const int fd = open(folder, O_RDONLY | O_CLOEXEC
#ifdef O_DIRECTORY
                                    | O_DIRECTORY
#endif
    );
    if (fd < 0) return;
    static_cast<void>(fsync(fd));
    close(fd);
}

/* Gives the temporary file fd the old file's owner and group where the
   system allows, else the group alone, and then its mode. A file that
   changes owner loses its set-user and set-group bits, and one whose group
   cannot be kept also the group's permissions, which were granted to
   another group. */
int takeOver(int fd, const struct stat &old) noexcept {
    struct stat made;
    if (fstat(fd, &made) != 0) return -1;
    mode_t mode = old.st_mode & 07777;
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
            if (made.st_gid != old.st_gid && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
                mode &= ~static_cast<mode_t>(S_IRWXG);
        }
    }
    return fchmod(fd, mode);
}

/* Writes bytes to a new temporary file in folder and renames it to target.
   old is the file replaced (its mode, owner and group are taken over), or
   null for a new file. 0, or -1 with errno and no temporary file left. */
int replaceWith(const char *folder, const char *target, const struct stat *old, const unsigned char *bytes,
                size_t size) noexcept {
    const size_t folderLength = strlen(folder);
    Owned<char> temporary;
    temporary.data = static_cast<char *>(allocate(folderLength + kTemporaryNameRoom));
    if (temporary.data == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    /* A new file's mode is 0666 less the umask, which the kernel takes away
       itself; an old file's mode is set exactly by takeOver. */
    const mode_t createMode = old != nullptr ? (old->st_mode & 0777) : 0666;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
        temporaryName(temporary.data, folder, folderLength, static_cast<unsigned long>(getpid()));
        fd = open(temporary.data, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    const bool written = (old == nullptr || takeOver(fd, *old) == 0) && writeAll(fd, bytes, size) == 0 &&
                         fsync(fd) == 0;
    if (!written) {
        KeepErrno keep;
        close(fd);
        unlink(temporary.data);
        return -1;
    }
    if (closeChecked(fd) != 0 || rename(temporary.data, target) != 0) {
        KeepErrno keep;
        unlink(temporary.data);
        return -1;
    }
    syncFolder(folder);
    return 0;
}

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

/* Replaces the regular file that the open of path reached (reached: its
   status), beside it: at path with every link resolved, which must still be
   that file. */
int replaceRegular(const char *path, const struct stat &reached, const unsigned char *bytes, size_t size) noexcept {
    Owned<char> resolved;
    resolved.data = static_cast<char *>(allocate(PATH_MAX + 1));
    if (resolved.data == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    if (realpath(path, resolved.data) == nullptr) return -1;
    struct stat there;
    if (stat(resolved.data, &there) != 0) return -1;
    if (!sameFile(there, reached)) {
        /* A link or the file changed between the open and now. */
        errno = EAGAIN;
        return -1;
    }
    Owned<char> folder;
    folder.data = folderOf(resolved.data, strlen(resolved.data));
    if (folder.data == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    return replaceWith(folder.data, resolved.data, &reached, bytes, size);
}

int saveBytes(const char *path, const unsigned char *bytes, size_t size) noexcept {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat reached;
        if (fstat(fd, &reached) != 0) {
            KeepErrno keep;
            close(fd);
            return -1;
        }
        if (!S_ISREG(reached.st_mode)) {
            /* A device, FIFO or socket: written in place. */
            if (writeAll(fd, bytes, size) != 0) {
                KeepErrno keep;
                close(fd);
                return -1;
            }
            return closeChecked(fd);
        }
        close(fd);
        return replaceRegular(path, reached, bytes, size);
    }
    if (errno != ENOENT) return -1;
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        /* A link to a name that does not exist: the open for writing that a
           shell's ">" makes would create the file it names, so the save
           creates it the same way (the kernel deciding), then replaces it. */
        fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        struct stat created;
        const bool seen = fstat(fd, &created) == 0;
        close(fd);
        if (!seen) return -1;
        if (!S_ISREG(created.st_mode)) {
            errno = EAGAIN; /* the name changed under the save */
            return -1;
        }
        if (replaceRegular(path, created, bytes, size) == 0) return 0;
        /* Leave no trace of the save: the file it created goes again, if it
           is still the one it made. */
        KeepErrno keep;
        char resolved[PATH_MAX + 1];
        struct stat now;
        if (realpath(path, resolved) != nullptr && stat(resolved, &now) == 0 && sameFile(now, created) &&
            now.st_size == 0)
            unlink(resolved);
        return -1;
    }
    /* A new file, in the folder the path names. */
    Owned<char> folder;
    folder.data = folderOf(path, strlen(path));
    if (folder.data == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    return replaceWith(folder.data, path, nullptr, bytes, size);
}

#else

/* ---- Windows ----------------------------------------------------------------- */

int errnoOf(DWORD error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

int failWith(DWORD error) noexcept {
    errno = errnoOf(error);
    return -1;
}

int writeAll(HANDLE file, const unsigned char *bytes, size_t size) noexcept {
    while (size > 0) {
        const DWORD chunk = size < (size_t{1} << 30) ? static_cast<DWORD>(size) : (DWORD{1} << 30);
        DWORD done = 0;
        if (!WriteFile(file, bytes, chunk, &done, nullptr)) return failWith(GetLastError());
        if (done == 0) {
            errno = EIO;
            return -1;
        }
        bytes += done;
        size -= done;
    }
    return 0;
}

/* The path in the wide form the system's calls take, converted from the
   narrow form the library's other file calls use (the ANSI code page). */
wchar_t *widePath(const char *path) noexcept {
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    auto *wide = static_cast<wchar_t *>(allocate(static_cast<size_t>(length) * sizeof(wchar_t)));
    if (wide == nullptr) return nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, length) != length) {
        deallocate(wide);
        return nullptr;
    }
    return wide;
}

/* The full form of a wide path, as a new string: the replace calls are
   given full paths, since a relative one is refused by some of the system's
   implementations of ReplaceFileW. Null when it cannot be made. */
wchar_t *fullPath(const wchar_t *path) noexcept {
    const DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (length == 0) return nullptr;
    auto *full = static_cast<wchar_t *>(allocate(static_cast<size_t>(length) * sizeof(wchar_t)));
    if (full == nullptr) return nullptr;
    const DWORD made = GetFullPathNameW(path, length, full, nullptr);
    if (made == 0 || made >= length) {
        deallocate(full);
        return nullptr;
    }
    return full;
}

int saveBytes(const char *narrow, const unsigned char *bytes, size_t size) noexcept {
    Owned<wchar_t> given;
    given.data = widePath(narrow);
    if (given.data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Owned<wchar_t> path;
    path.data = fullPath(given.data);
    if (path.data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const DWORD attributes = GetFileAttributesW(path.data);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return -1;
    }
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    bool exists = false;
    HANDLE reached = CreateFileW(path.data, GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (reached != INVALID_HANDLE_VALUE) {
        if (GetFileType(reached) != FILE_TYPE_DISK) {
            /* A device or a pipe: written in place. */
            const int result = writeAll(reached, bytes, size);
            CloseHandle(reached);
            return result;
        }
        CloseHandle(reached);
        exists = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return failWith(GetLastError());
    }
    const size_t length = wcslen(path.data);
    Owned<wchar_t> folder;
    folder.data = folderOf(path.data, length);
    if (folder.data == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    const size_t folderLength = wcslen(folder.data);
    Owned<wchar_t> temporary;
    temporary.data = static_cast<wchar_t *>(allocate((folderLength + kTemporaryNameRoom) * sizeof(wchar_t)));
    if (temporary.data == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kTemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryName(temporary.data, folder.data, folderLength, GetCurrentProcessId());
        file = CreateFileW(temporary.data, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return failWith(GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return failWith(ERROR_FILE_EXISTS);
    int result = writeAll(file, bytes, size);
    if (result == 0 && !FlushFileBuffers(file)) result = failWith(GetLastError());
    CloseHandle(file);
    if (result == 0) {
        const BOOL moved = exists ? ReplaceFileW(path.data, temporary.data, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                                 nullptr, nullptr)
                                  : MoveFileExW(temporary.data, path.data,
                                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (moved) return 0;
        result = failWith(GetLastError());
    }
    const int saved = errno;
    DeleteFileW(temporary.data);
    errno = saved;
    return result;
}

#endif

/* The end of a save: 0 with BLB_OK, or -1 with 12 and errno as the failed
   step left it. */
int finishSave(int result) noexcept {
    if (result == 0) return succeed();
    const int saved = errno;
    fail(BLB_ERR_FAILED);
    errno = saved;
    return -1;
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbSaveText(const BlbBlob *blob, const char *path, int width) noexcept {
    if (blob == nullptr || blob->root == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_BAD_ARGUMENT);
    Owned<unsigned char> text;
    size_t size = 0;
    text.data = writeTextToMemory(blob, width, &size);
    if (text.data == nullptr) {
        errno = ENOMEM;
        return fail(BLB_ERR_FAILED);
    }
    return finishSave(saveBytes(path, text.data, size));
}

extern "C" BLB_API int blbSaveStream(const BlbBlob *blob, const char *path) noexcept {
    if (blob == nullptr || blob->root == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (noPath(path)) return fail(BLB_ERR_BAD_ARGUMENT);
    Owned<unsigned char> stream;
    /* The stream writer only reads the blob; its status is replaced by the
       save's own. */
    const uint32_t length = convertToStream(const_cast<BlbBlob *>(blob), &stream.data);
    if (length == 0 || stream.data == nullptr) return fail(BLB_ERR_FAILED);
    return finishSave(saveBytes(path, stream.data, length));
}
