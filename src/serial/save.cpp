/*
 * The safe save: blbSaveText and blbSaveStream write a blob to a file so
 * that a failure at any step leaves the previous file as it was. The one
 * place the library writes files; everything else of it takes or gives
 * bytes and streams. vodov32.h says what a caller gets; this file says how.
 *
 * The bytes are made first, in memory (the text writer's or the stream
 * writer's buffer), so that running out of memory touches no file. Then, on
 * POSIX systems, with SIGPIPE held back on the calling thread (a reader that
 * left gives EPIPE, and the signal it raised is taken back):
 *
 *   1. The folder of the path is opened once, its links followed as open
 *      follows them. Every later step works on that descriptor and never
 *      walks a name twice, so a folder swapped for a link meanwhile cannot
 *      split the save between two folders. A folder name longer than one
 *      call takes is opened part by part.
 *   2. The last name is opened for writing without following a link, so the
 *      kernel decides whether the caller may write it. A link there is
 *      first opened through (the kernel refuses what protected_symlinks
 *      forbids), then read with readlinkat and its target's folder opened
 *      from the one at hand, up to the kernel's own bound on links.
 *   3. A device or FIFO reached is written in place (a socket cannot be
 *      opened: ENXIO, as for a shell's ">").
 *   4. A regular file, or a new one, is replaced in that folder: by an
 *      unnamed file (O_TMPFILE) where the system offers one, else by a named
 *      temporary file made with O_EXCL. An old file's replacement is made
 *      owner-only, given the old owner and group (the group alone where the
 *      owner cannot be kept), its extended attributes (the access ACL among
 *      them) and its mode, all before the first byte of the new content;
 *      a new file's is made 0666 for the kernel to narrow by the umask or
 *      the folder's default ACL. It is written, flushed to disk, given its
 *      name (an unnamed file is linked at the target's name when that is
 *      still free, else at a temporary name for the final rename), and the
 *      folder is flushed.
 *   5. Any failure removes the temporary name; the target is untouched. A
 *      folder or file marked append-only or immutable, where neither the
 *      rename nor the removal would be allowed, is refused before anything
 *      is made.
 *
 * Windows does the same through its own calls: a device (CON, NUL, a pipe)
 * written in place, else a temporary file in the target's folder, flushed,
 * and ReplaceFileW over an existing file (which keeps its attributes and
 * security) or MoveFileExW for a new one, each retried for a bounded time
 * while another program holds the file. Symbolic links are left to those
 * calls there.
 */
#include "decimal.h"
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
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#define VODOV32_ATTRIBUTES 1
#endif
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

/* Room for a temporary name: the fixed parts, two numbers and the zero. */
constexpr size_t kTemporaryNameRoom = 64;

/* ".vodov32-<pid>-<serial>.tmp" at to, which has kTemporaryNameRoom
   characters; yields the end of the name (its zero). */
template <class Char>
Char *temporaryName(Char *to, unsigned long pid) noexcept {
    for (const char *p = ".vodov32-"; *p != 0; ++p) *to++ = static_cast<Char>(*p);
    to = putDecimal(to, pid);
    *to++ = '-';
    to = putDecimal(to, temporarySerial());
    for (const char *p = ".tmp"; *p != 0; ++p) *to++ = static_cast<Char>(*p);
    *to = 0;
    return to;
}

#ifndef _WIN32

/* ---- POSIX ---------------------------------------------------------------- */

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

/* The most links one lookup follows: Linux's own bound (MAXSYMLINKS), past
   which the kernel says ELOOP. */
constexpr int kMostLinks = 40;

/* Keeps errno across the clean-up of a failed step. */
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

/* A descriptor closed at scope end. */
struct Descriptor {
    int fd = -1;
    Descriptor() noexcept = default;
    explicit Descriptor(int opened) noexcept : fd(opened) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(-1); }
    void reset(int opened) noexcept {
        if (fd >= 0) {
            KeepErrno keep;
            close(fd);
        }
        fd = opened;
    }
    int release() noexcept {
        const int was = fd;
        fd = -1;
        return was;
    }
};

/* Holds SIGPIPE back on the calling thread for the save's writes, so that a
   pipe or FIFO whose reader has left gives EPIPE instead of ending the
   program, and takes back the signal such a write raised (one that was
   already pending stays the caller's). */
class PipeSignalHeld {
public:
    PipeSignalHeld() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        pendingBefore_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;
    ~PipeSignalHeld() {
        if (!held_) return;
        KeepErrno keep;
        sigset_t pending;
        sigemptyset(&pending);
        if (!pendingBefore_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec now = {0, 0};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool pendingBefore_ = false;
    bool held_ = false;
};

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

int failWith(int error) noexcept {
    errno = error;
    return -1;
}

/* The folder flags used for lookups: a descriptor that can only be searched
   from where the system has one, so a folder the caller may enter and write
   but not list is opened as a shell's ">" would reach it. */
constexpr int kFolderFlags = O_DIRECTORY | O_CLOEXEC |
#ifdef O_PATH
                             O_PATH;
#elif defined(O_SEARCH)
                             O_SEARCH;
#else
                             O_RDONLY;
#endif

/* Opens the folder called name (a string of the allocation route that this
   call may cut), relative to the folder at (or AT_FDCWD), following its
   links as open would. A name longer than one call takes is opened part by
   part, each part ending at a separator. The descriptor, or -1 with errno. */
int openFolderParts(int at, char *name) noexcept {
    Descriptor from;
    for (;;) {
        const size_t length = strlen(name);
        if (length < PATH_MAX) {
            const int fd = openat(from.fd >= 0 ? from.fd : at, name, kFolderFlags);
            return fd;
        }
        /* The last separator that leaves a part the system takes. */
        size_t cut = PATH_MAX - 1;
        while (cut > 0 && name[cut] != '/') --cut;
        if (cut == 0) return failWith(ENAMETOOLONG);
        name[cut] = 0;
        const int fd = openat(from.fd >= 0 ? from.fd : at, name, kFolderFlags);
        if (fd < 0) return -1;
        from.reset(fd);
        name += cut + 1;
        while (*name == '/') ++name;
        if (*name == 0) return from.release();
    }
}

/* Where a name leads: the folder part (its length; none for a bare name)
   and the last part. A name that ends in a separator names the folder
   itself, as ".", which no open for writing takes (EISDIR). */
struct NameParts {
    size_t folderLength;  /* 0: no folder part */
    const char *last;
};

NameParts splitName(const char *name, size_t length) noexcept {
    size_t cut = length;
    while (cut > 0 && name[cut - 1] != '/') --cut;
    if (cut == 0) return {0, name};
    const char *last = cut == length ? "." : name + cut;
    /* The separator before the last part is dropped, unless it is the
       root's. */
    return {cut > 1 ? cut - 1 : 1, last};
}

/* Opens the folder part of a name relative to the folder at (or AT_FDCWD):
   the folder of a name written with separators, else at itself. */
int openFolderOf(int at, const char *name, const NameParts &parts) noexcept {
    if (parts.folderLength == 0) return openat(at, ".", kFolderFlags);
    Owned<char> folder;
    folder.data = static_cast<char *>(allocate(parts.folderLength + 1));
    if (folder.data == nullptr) return failWith(ENOMEM);
    memcpy(folder.data, name, parts.folderLength);
    folder.data[parts.folderLength] = 0;
    return openFolderParts(at, folder.data);
}

/* What the save reached at the end of its lookup: the folder it works in,
   the last name there (pointing into last, which owns it when it came from
   a link), and a descriptor opened for writing on what stands there (-1 for
   a name that does not exist yet). */
struct Reached {
    Descriptor folder;
    Descriptor file;
    Owned<char> link;
    const char *name = nullptr;
};

/* Follows the link at reached's name one step: the kernel first opens the
   path through it (refusing what protected_symlinks forbids); a device or
   FIFO it reaches is kept in written (the save writes it in place); else the
   link is read and its target's folder opened from reached's folder. 0, or
   -1 with errno. */
int followLink(Reached &reached, Descriptor &written) noexcept {
    const int through = openat(reached.folder.fd, reached.name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (through >= 0) {
        Descriptor probe(through);
        struct stat st;
        if (fstat(probe.fd, &st) != 0) return -1;
        if (!S_ISREG(st.st_mode)) {
            written.reset(probe.release());
            return 0;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    Owned<char> target;
    target.data = static_cast<char *>(allocate(PATH_MAX + 1));
    if (target.data == nullptr) return failWith(ENOMEM);
    const ssize_t length = readlinkat(reached.folder.fd, reached.name, target.data, PATH_MAX + 1);
    if (length < 0) return errno == EINVAL ? failWith(ELOOP) : -1;
    if (length == 0) return failWith(ENOENT);
    if (length > PATH_MAX) return failWith(ENAMETOOLONG);
    target.data[length] = 0;
    const NameParts parts = splitName(target.data, static_cast<size_t>(length));
    const int folder = openFolderOf(reached.folder.fd, target.data, parts);
    if (folder < 0) return -1;
    reached.folder.reset(folder);
    reached.name = parts.last;
    deallocate(reached.link.data);
    reached.link.data = target.data;
    target.data = nullptr;
    return 0;
}

/* Looks up path: its folder opened once, then its last name, through as
   many links as the kernel would follow. A device or FIFO reached is left
   in written. 0, or -1 with errno. */
int lookUp(const char *path, Reached &reached, Descriptor &written) noexcept {
    const NameParts parts = splitName(path, strlen(path));
    const int folder = openFolderOf(AT_FDCWD, path, parts);
    if (folder < 0) return -1;
    reached.folder.reset(folder);
    reached.name = parts.last;
    for (int links = 0;; ++links) {
        const int fd = openat(reached.folder.fd, reached.name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            reached.file.reset(fd);
            return 0;
        }
        if (errno == ENOENT) return 0;
        /* O_NOFOLLOW at a link: ELOOP (EMLINK on some systems). */
        if (errno != ELOOP && errno != EMLINK) return -1;
        if (links == kMostLinks) return failWith(ELOOP);
        if (followLink(reached, written) != 0) return -1;
        if (written.fd >= 0) return 0;
    }
}

/* The folder opened again through its own descriptor, for what a lookup
   descriptor cannot do (its flags, flushing it); -1 where it may not be
   read, and those steps are then skipped. */
int listedFolder(int folder) noexcept { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

/* Flushes the folder's entries to disk, where the system allows it; the
   rename is done by then, so a folder that cannot be flushed fails nothing. */
void syncFolder(int listed) noexcept {
    if (listed >= 0) static_cast<void>(fsync(listed));
}

/* Whether the file or folder is marked append-only or immutable, where
   neither a rename over it nor a removal in it would be allowed. */
bool cannotReplace(int fd) noexcept {
#if defined(VODOV32_ATTRIBUTES) && defined(FS_IOC_GETFLAGS)
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    static_cast<void>(fd);
    return false;
#endif
}

#ifdef VODOV32_ATTRIBUTES

constexpr const char kAccessAcl[] = "system.posix_acl_access";
/* File capabilities: a write removes them, so they are carried after it. */
constexpr const char kCapabilities[] = "security.capability";

/* The access ACL's entry for the owning group, in the system's form of the
   attribute (a 4-byte version, then entries of a 2-byte tag, 2-byte
   permissions and 4-byte id, little-endian), given no permission: for a
   replacement whose group could not be kept, so that what the old group was
   granted goes to no other. */
void denyOwningGroup(unsigned char *acl, size_t size) noexcept {
    constexpr unsigned kGroupObject = 0x04;
    for (size_t at = 4; at + 8 <= size; at += 8) {
        const unsigned tag = acl[at] | static_cast<unsigned>(acl[at + 1]) << 8;
        if (tag == kGroupObject) acl[at + 2] = acl[at + 3] = 0;
    }
}

/* The value of the attribute name of fd, as a new buffer in value; its size,
   or -1 with errno. */
ssize_t attributeOf(int fd, const char *name, Owned<unsigned char> &value) noexcept {
    for (;;) {
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return -1;
        deallocate(value.data);
        value.data = static_cast<unsigned char *>(allocate(static_cast<size_t>(size) + 1));
        if (value.data == nullptr) return failWith(ENOMEM);
        const ssize_t got = fgetxattr(fd, name, value.data, static_cast<size_t>(size) + 1);
        if (got >= 0) return got;
        if (errno != ERANGE) return -1;
    }
}

/* The names of fd's attributes, each ended by a zero, as a new buffer in
   names; their total size, or -1 with errno. A file system without
   attributes has none. */
ssize_t attributeNames(int fd, Owned<char> &names) noexcept {
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
        if (size == 0) return 0;
        deallocate(names.data);
        names.data = static_cast<char *>(allocate(static_cast<size_t>(size)));
        if (names.data == nullptr) return failWith(ENOMEM);
        const ssize_t got = flistxattr(fd, names.data, static_cast<size_t>(size));
        if (got >= 0) return got;
        if (errno != ERANGE) return -1;
    }
}

/* Gives made the attribute name of old with this value, unless made has it
   already alike (a label the system gave it). 0, or -1 with errno. */
int carryAttribute(int made, const char *name, const unsigned char *value, size_t size) noexcept {
    Owned<unsigned char> present;
    const ssize_t had = attributeOf(made, name, present);
    if (had >= 0 && static_cast<size_t>(had) == size && (size == 0 || memcmp(present.data, value, size) == 0))
        return 0;
    if (had < 0 && errno == ENOMEM) return -1;
    return fsetxattr(made, name, value, size, 0);
}

/* Carries every attribute of old to made, but file capabilities, which
   carryCapabilities gives after the write. An access ACL that made got
   from its folder's default ACL goes when old has none, and the owning
   group's entry is emptied when the group could not be kept. 0, or -1
   with errno (ENOTSUP where made cannot hold one, EPERM where the caller
   may not set it). */
int carryAttributes(int old, int made, bool groupKept, bool *capabilities) noexcept {
    Owned<char> names;
    const ssize_t total = attributeNames(old, names);
    if (total < 0) return -1;
    bool hadAcl = false;
    for (ssize_t at = 0; at < total; at += static_cast<ssize_t>(strlen(names.data + at)) + 1) {
        const char *name = names.data + at;
        if (strcmp(name, kCapabilities) == 0) {
            *capabilities = true;
            continue;
        }
        Owned<unsigned char> value;
        const ssize_t size = attributeOf(old, name, value);
        if (size < 0) {
            if (errno == ENODATA) continue; /* removed meanwhile */
            return -1;
        }
        const bool acl = strcmp(name, kAccessAcl) == 0;
        if (acl) {
            hadAcl = true;
            if (!groupKept) denyOwningGroup(value.data, static_cast<size_t>(size));
        }
        if (carryAttribute(made, name, value.data, static_cast<size_t>(size)) != 0) return -1;
    }
    if (!hadAcl && fremovexattr(made, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
        return -1;
    return 0;
}

int carryCapabilities(int old, int made) noexcept {
    Owned<unsigned char> value;
    const ssize_t size = attributeOf(old, kCapabilities, value);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
    return fsetxattr(made, kCapabilities, value.data, static_cast<size_t>(size), 0);
}

bool hasAccessAcl(int fd) noexcept {
    return fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0;
}

#else

int carryAttributes(int, int, bool, bool *) noexcept { return 0; }
int carryCapabilities(int, int) noexcept { return 0; }
bool hasAccessAcl(int) noexcept { return false; }

#endif

/* Gives the replacement made what the old file (old, its status st)
   carries before any byte of content: its owner and group where the system
   allows, else the group alone; its attributes; its mode without the
   set-user and set-group bits, which a write would clear. Yields in mode
   the full mode for after the write, and in capabilities whether the old
   file has file capabilities to carry then. A replacement never grants more than
   the old file: one whose owner cannot be kept loses the set-user and
   set-group bits, one whose group cannot be kept the set-group bit and
   what the owning group was granted. */
int takeOver(int made, int old, const struct stat &st, mode_t *mode, bool *capabilities) noexcept {
    struct stat now;
    if (fstat(made, &now) != 0) return -1;
    bool ownerKept = now.st_uid == st.st_uid;
    bool groupKept = now.st_gid == st.st_gid;
    if (!ownerKept || !groupKept) {
        if (fchown(made, st.st_uid, st.st_gid) == 0) {
            ownerKept = groupKept = true;
        } else if (!groupKept && fchown(made, static_cast<uid_t>(-1), st.st_gid) == 0) {
            groupKept = true;
        }
    }
    *mode = st.st_mode & 07777;
    if (!ownerKept) *mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!groupKept) {
        *mode &= ~static_cast<mode_t>(S_ISGID);
        /* Without an ACL the group bits are the owning group's; with one
           they are its mask, and the group's own entry is emptied. */
        if (!hasAccessAcl(old)) *mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if (carryAttributes(old, made, groupKept, capabilities) != 0) return -1;
    return fchmod(made, *mode & 0777);
}

/* Links the unnamed file fd at name in folder: directly where the system
   allows it, else through the process's view of its descriptors. */
int linkUnnamed(int fd, int folder, const char *name) noexcept {
#ifdef AT_EMPTY_PATH
    if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
#endif
    char view[32] = "/proc/self/fd/";
    *putDecimal(view + strlen(view), static_cast<unsigned>(fd)) = 0;
    return linkat(AT_FDCWD, view, folder, name, AT_SYMLINK_FOLLOW);
}

/* The replacement being made: its descriptor, and its temporary name in
   the folder while it has one. */
struct Replacement {
    Descriptor file;
    bool unnamed = false;
    char name[kTemporaryNameRoom] = {0};
};

/* How a replacement may be made and named: unnamed where the system offers
   it, else under a temporary name; only under a temporary name; or only
   unnamed and linked at the target's free name, never renamed (a new file
   in an append-only folder, where a temporary name could not be removed). */
enum class Naming { unnamedFirst, namedOnly, linkOnly };

/* Makes the replacement in folder, as naming allows. */
int createReplacement(int folder, mode_t mode, Naming naming, Replacement &made) noexcept {
#ifdef O_TMPFILE
    if (naming != Naming::namedOnly) {
        const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            made.file.reset(fd);
            made.unnamed = true;
            return 0;
        }
        if (naming == Naming::linkOnly)
            return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? failWith(EPERM) : -1;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
    }
#endif
    if (naming == Naming::linkOnly) return failWith(EPERM);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporaryName(made.name, static_cast<unsigned long>(getpid()));
        const int fd = openat(folder, made.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW,
                              mode);
        if (fd >= 0) {
            made.file.reset(fd);
            return 0;
        }
        if (errno != EEXIST) break;
    }
    made.name[0] = 0;
    return -1;
}

/* Gives the written replacement its final name: an unnamed one is linked
   at the target's name when no file stands there (a new file), else at a
   temporary name that the rename then moves over the target. On failure the
   temporary name is removed. 0, or -1 with errno; 1 when the unnamed file
   could not be linked at all (no view of the descriptors), for the caller
   to start over with a named one. */
int nameReplacement(int folder, const char *target, bool isNew, Naming naming, Replacement &made) noexcept {
    if (made.unnamed) {
        if (isNew && linkUnnamed(made.file.fd, folder, target) == 0) return 0;
        if (naming == Naming::linkOnly) return errno == ENOENT ? failWith(EPERM) : -1;
        if (isNew && errno != EEXIST) return errno == ENOENT ? 1 : -1;
        int linked = -1;
        for (int attempt = 0; attempt < kTemporaryAttempts && linked != 0; ++attempt) {
            temporaryName(made.name, static_cast<unsigned long>(getpid()));
            linked = linkUnnamed(made.file.fd, folder, made.name);
            if (linked != 0 && errno != EEXIST) break;
        }
        if (linked != 0) {
            made.name[0] = 0;
            return !isNew && errno == ENOENT ? 1 : -1;
        }
    }
    /* An unnamed file, already flushed, is renamed at once, so that its
       temporary name stands for as short a time as can be. */
    if ((!made.unnamed && closeChecked(made.file.release()) != 0) ||
        renameat(folder, made.name, folder, target) != 0) {
        KeepErrno keep;
        unlinkat(folder, made.name, 0);
        made.name[0] = 0;
        return -1;
    }
    made.name[0] = 0;
    return 0;
}

/* Writes bytes to a replacement in folder and gives it the name target.
   old is the descriptor of the file replaced (its status st), whose owner,
   group, attributes and mode are taken over, or -1 for a new file. 0, or -1
   with errno and no temporary name left; 1 as nameReplacement says. */
int replaceIn(int folder, int listed, const char *target, int old, const struct stat *st,
              const unsigned char *bytes, size_t size, Naming naming) noexcept {
    const bool isNew = old < 0;
    Replacement made;
    /* An old file's replacement is the owner's alone until it has taken
       over the old file's access; a new file's mode is 0666 less what the
       umask or the folder's default ACL takes, as the kernel applies it. */
    if (createReplacement(folder, isNew ? 0666 : 0600, naming, made) != 0) return -1;
    mode_t mode = 0;
    bool capabilities = false;
    bool written = (isNew || takeOver(made.file.fd, old, *st, &mode, &capabilities) == 0) &&
                   writeAll(made.file.fd, bytes, size) == 0;
    /* The set-user and set-group bits and file capabilities, which the
       write would have cleared, come after it. */
    if (written && !isNew)
        written = ((mode & 07000) == 0 || fchmod(made.file.fd, mode) == 0) &&
                  (!capabilities || carryCapabilities(old, made.file.fd) == 0);
    if (!written || fsync(made.file.fd) != 0) {
        KeepErrno keep;
        made.file.reset(-1);
        if (made.name[0] != 0) unlinkat(folder, made.name, 0);
        return -1;
    }
    const int named = nameReplacement(folder, target, isNew, naming, made);
    if (named != 0) return named;
    syncFolder(listed);
    return 0;
}

int saveBytes(const char *path, const unsigned char *bytes, size_t size) noexcept {
    PipeSignalHeld held;
    Reached reached;
    Descriptor inPlace;
    if (lookUp(path, reached, inPlace) != 0) return -1;
    struct stat st;
    if (inPlace.fd < 0 && reached.file.fd >= 0) {
        if (fstat(reached.file.fd, &st) != 0) return -1;
        if (!S_ISREG(st.st_mode)) inPlace.reset(reached.file.release());
    }
    if (inPlace.fd >= 0) {
        /* A device or FIFO: written in place. */
        if (writeAll(inPlace.fd, bytes, size) != 0) return -1;
        return closeChecked(inPlace.release());
    }
    const int folder = reached.folder.fd, old = reached.file.fd;
    Descriptor listed(listedFolder(folder));
    if ((old >= 0 && cannotReplace(old)) || (listed.fd >= 0 && cannotReplace(listed.fd))) {
        /* Neither a rename nor the removal of a temporary name would be
           allowed there; a new file in an append-only folder can still be
           linked at its name, unnamed. */
        if (old >= 0) return failWith(EPERM);
        return replaceIn(folder, listed.fd, reached.name, -1, nullptr, bytes, size, Naming::linkOnly);
    }
    const struct stat *oldStatus = old >= 0 ? &st : nullptr;
    const int made = replaceIn(folder, listed.fd, reached.name, old, oldStatus, bytes, size, Naming::unnamedFirst);
    if (made != 1) return made;
    return replaceIn(folder, listed.fd, reached.name, old, oldStatus, bytes, size, Naming::namedOnly);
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
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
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

/* A temporary name beside the full path: its folder, a separator and
   ".vodov32-<pid>-<serial>.tmp", as a new string to be filled by
   nextTemporary. Null when memory ran out. */
struct TemporaryPath {
    wchar_t *data = nullptr;
    size_t folderLength = 0;
    ~TemporaryPath() { deallocate(data); }
    bool make(const wchar_t *path) noexcept {
        size_t cut = wcslen(path);
        while (cut > 0 && path[cut - 1] != L'\\' && path[cut - 1] != L'/' && path[cut - 1] != L':') --cut;
        data = static_cast<wchar_t *>(allocate((cut + kTemporaryNameRoom) * sizeof(wchar_t)));
        if (data == nullptr) return false;
        memcpy(data, path, cut * sizeof(wchar_t));
        folderLength = cut;
        return true;
    }
    void next() noexcept { temporaryName(data + folderLength, GetCurrentProcessId()); }
};

/* A replace refused because another program holds the file for a moment
   (an indexer, a virus scanner) is tried again for this long, in steps that
   grow from 1 ms to 100 ms. */
constexpr DWORD kHeldRetryMs = 2000;

bool heldByAnother(DWORD error) noexcept {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

/* Runs move until it succeeds, fails for a reason other than a holder, or
   the retry time is spent; TRUE on success, else FALSE with the last error
   in *error. */
template <class Move>
bool retried(Move move, DWORD *error) noexcept {
    DWORD waited = 0, step = 1;
    for (;;) {
        if (move()) return true;
        *error = GetLastError();
        if (!heldByAnother(*error) || waited >= kHeldRetryMs) return false;
        Sleep(step);
        waited += step;
        step = step < 100 ? step * 2 : 100;
    }
}

/* Moves the written temporary file over path: ReplaceFileW over an
   existing file, MoveFileExW to a new name, each retried while the file is
   held. When ReplaceFileW has removed the old file but could not move the
   new one into place (ERROR_UNABLE_TO_MOVE_REPLACEMENT), the move is
   completed by MoveFileExW; should that fail too, the temporary file, the
   only copy left, is kept and *kept set. 0, or -1 with errno. */
int moveIntoPlace(const wchar_t *path, const wchar_t *temporary, bool exists, bool *kept) noexcept {
    DWORD error = 0;
    const auto move = [&]() noexcept {
        return MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    };
    if (!exists) return retried(move, &error) ? 0 : failWith(error);
    const auto replace = [&]() noexcept {
        return ReplaceFileW(path, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE;
    };
    if (retried(replace, &error)) return 0;
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return failWith(error);
    if (retried(move, &error)) return 0;
    *kept = true;
    errno = EBUSY;
    return -1;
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
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        /* Refused for good, not held for a moment: no replace is tried. */
        errno = EACCES;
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
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
        /* A file that another program holds: replaced once it lets go. */
        exists = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return failWith(GetLastError());
    }
    TemporaryPath temporary;
    if (!temporary.make(path.data)) {
        errno = ENOMEM;
        return -1;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kTemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary.next();
        file = CreateFileW(temporary.data, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return failWith(GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return failWith(ERROR_FILE_EXISTS);
    int result = writeAll(file, bytes, size);
    if (result == 0 && !FlushFileBuffers(file)) result = failWith(GetLastError());
    CloseHandle(file);
    bool kept = false;
    if (result == 0) result = moveIntoPlace(path.data, temporary.data, exists, &kept);
    if (result == 0 || kept) return result;
    const int saved = errno;
    DeleteFileW(temporary.data);
    errno = saved;
    return result;
}

#endif

/* The end of a save: 0 with BLB_OK, or -1 with BLB_ERR_FAILED and errno as the failed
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
       save's own. A stream that cannot be made leaves errno 0: no system
       call failed, and no file was touched. */
    const uint32_t length = convertToStream(const_cast<BlbBlob *>(blob), &stream.data);
    if (length == 0 || stream.data == nullptr) {
        errno = 0;
        return fail(BLB_ERR_FAILED);
    }
    return finishSave(saveBytes(path, stream.data, length));
}
