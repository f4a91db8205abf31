/*
 * blbtool: the command line for the two file forms of a blob. It reads a file
 * into a blob (a binary stream when the file begins with a zero byte, which no
 * text the library writes does; text otherwise) and prints, converts, lists,
 * extracts or counts what it holds. Only the public header is used. Every
 * failure ends in one line on standard error naming the file and the status
 * code, text result or system error, and in a non-zero exit status; a file is
 * used only when it read completely.
 *
 * Writing never destroys what the target named: a regular file is written
 * into a temporary file beside it, flushed to the disk and renamed over the
 * target only once complete; anything else (a device, a FIFO) is written in
 * place and never removed. A symbolic link is followed, and the file it leads
 * to is the one replaced. Text that would not read back as the same tree is
 * refused unless --force is given.
 */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif
#include "vodov32.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef BLBTOOL_VERSION
#define BLBTOOL_VERSION "unknown"
#endif

enum { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

/* The file whose reading is under way, named by the error handler. */
static const char *readingFile = "";

/* ---- names of status codes and text results ---------------------------- */

static const char *codeName(int code) {
    switch (code) {
    case BLB_OK: return "BLB_OK";
    case BLB_ERR_NO_BLOB: return "BLB_ERR_NO_BLOB";
    case BLB_ERR_NO_SOURCE_BLOB: return "BLB_ERR_NO_SOURCE_BLOB";
    case BLB_ERR_NO_TARGET_BLOB: return "BLB_ERR_NO_TARGET_BLOB";
    case BLB_ERR_NOT_SLOT: return "BLB_ERR_NOT_SLOT";
    case BLB_ERR_NOT_FRAME: return "BLB_ERR_NOT_FRAME";
    case BLB_ERR_NOT_FOUND: return "BLB_ERR_NOT_FOUND";
    case BLB_ERR_SOURCE_NOT_FOUND: return "BLB_ERR_SOURCE_NOT_FOUND";
    case BLB_ERR_TARGET_NOT_FOUND: return "BLB_ERR_TARGET_NOT_FOUND";
    case BLB_ERR_NO_CURRENT_NODE: return "BLB_ERR_NO_CURRENT_NODE";
    case BLB_ERR_AT_ROOT: return "BLB_ERR_AT_ROOT";
    case BLB_ERR_FAILED: return "BLB_ERR_FAILED";
    case BLB_ERR_NO_NODE: return "BLB_ERR_NO_NODE";
    case BLB_ERR_NO_DATA: return "BLB_ERR_NO_DATA";
    case BLB_ERR_NO_LABEL: return "BLB_ERR_NO_LABEL";
    case BLB_ERR_NO_SOURCE_LABEL: return "BLB_ERR_NO_SOURCE_LABEL";
    case BLB_ERR_NO_SOURCE_NODE: return "BLB_ERR_NO_SOURCE_NODE";
    case BLB_ERR_NO_TARGET_LABEL: return "BLB_ERR_NO_TARGET_LABEL";
    case BLB_ERR_NO_TARGET_NODE: return "BLB_ERR_NO_TARGET_NODE";
    case BLB_ERR_BAD_ARGUMENT: return "BLB_ERR_BAD_ARGUMENT";
    case BLB_ERR_BAD_STREAM: return "BLB_ERR_BAD_STREAM";
    case BLB_ERR_SHORT_STREAM: return "BLB_ERR_SHORT_STREAM";
    case BLB_ERR_STREAM_VERSION: return "BLB_ERR_STREAM_VERSION";
    case BLB_ERR_NULL_DATA: return "BLB_ERR_NULL_DATA";
    case BLB_ERR_ZERO_SIZE: return "BLB_ERR_ZERO_SIZE";
    case BLB_ERR_END_OF_LIST: return "BLB_ERR_END_OF_LIST";
    case BLB_ERR_IS_ROOT: return "BLB_ERR_IS_ROOT";
    case BLB_ERR_IN_USE: return "BLB_ERR_IN_USE";
    case BLB_ERR_COPY_INTO_SELF: return "BLB_ERR_COPY_INTO_SELF";
    case BLB_ERR_MOVE_INTO_SELF: return "BLB_ERR_MOVE_INTO_SELF";
    case BLB_PARSE_EOF: return "BLB_PARSE_EOF";
    case BLB_PARSE_NO_MEMORY: return "BLB_PARSE_NO_MEMORY";
    case BLB_PARSE_BAD_ESCAPE: return "BLB_PARSE_BAD_ESCAPE";
    case BLB_PARSE_NO_LABEL_COLON: return "BLB_PARSE_NO_LABEL_COLON";
    case BLB_PARSE_NO_TYPE_COLON: return "BLB_PARSE_NO_TYPE_COLON";
    case BLB_PARSE_NO_SIZE_COLON: return "BLB_PARSE_NO_SIZE_COLON";
    case BLB_PARSE_NO_FRAME_LABEL: return "BLB_PARSE_NO_FRAME_LABEL";
    case BLB_PARSE_BAD_TOKEN: return "BLB_PARSE_BAD_TOKEN";
    default: return "unknown code";
    }
}

/* ---- reporting ----------------------------------------------------------- */

/* "blbtool: FILE: WHAT: NAME (NUMBER)", the one line of every library failure. */
static int failCode(const char *file, const char *what, int code) {
    fprintf(stderr, "blbtool: %s: %s: %s (%d)\n", file, what, codeName(code), code);
    return kExitFailed;
}

/* The same for a failure of the system around the library (open, read, write). */
static int failSystem(const char *file, const char *what, int savedErrno) {
    fprintf(stderr, "blbtool: %s: %s: %s\n", file, what,
            savedErrno != 0 ? strerror(savedErrno) : "input/output error");
    return kExitFailed;
}

static int failUsage(const char *message, const char *detail) {
    fprintf(stderr, "blbtool: %s%s%s (see blbtool --help)\n", message, detail ? " " : "",
            detail ? detail : "");
    return kExitUsage;
}

/* Called by the library only when a blob cannot even be made (no memory). */
static void onLibraryError(const char *file, int line, const char *message) {
    fprintf(stderr, "blbtool: %s: %s (%s:%d)\n", readingFile, message, file, line);
}

/* A byte as the listings show it: printable bytes as themselves (a backslash
   doubled), any other as a three-digit escape. A space is escaped only where
   it would stand alone (a data type), so that it stays visible. */
static void putShownByte(FILE *out, unsigned char byte, int spaceVisible) {
    if (byte == '\\')
        fputs("\\\\", out);
    else if (byte >= 0x20 && byte < 0x7F && !(byte == ' ' && spaceVisible))
        putc(byte, out);
    else
        fprintf(out, "\\%03u", (unsigned)byte);
}

static void putShownLabel(FILE *out, const char *label) {
    for (const unsigned char *p = (const unsigned char *)label; *p != 0; ++p) putShownByte(out, *p, 0);
}

/* Standard output carries raw bytes (streams, slot data): no newline translation. */
static void makeStdoutBinary(void) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

/* ---- reading a file ------------------------------------------------------ */

typedef enum { kFormText, kFormStream } Form;

/* Reads the rest of an open file after the head bytes already read. The
   buffer is the caller's, released with free. */
static int readRest(FILE *in, const unsigned char *head, size_t headLength, unsigned char **bytes,
                    size_t *length) {
    size_t capacity = 1 << 16, used = headLength;
    unsigned char *buffer = malloc(capacity);
    if (buffer == NULL) return ENOMEM;
    memcpy(buffer, head, headLength);
    for (;;) {
        if (used == capacity) {
            unsigned char *grown = capacity <= SIZE_MAX / 2 ? realloc(buffer, capacity * 2) : NULL;
            if (grown == NULL) {
                free(buffer);
                return ENOMEM;
            }
            buffer = grown;
            capacity *= 2;
        }
        size_t got = fread(buffer + used, 1, capacity - used, in);
        used += got;
        if (got == 0) break;
    }
    if (ferror(in)) {
        int error = errno != 0 ? errno : EIO;
        free(buffer);
        return error;
    }
    *bytes = buffer;
    *length = used;
    return 0;
}

/* Opens a fresh file for writing in the temporary directory; its name goes
   to name. Exclusive creation ("x") so that an existing file is never taken. */
static FILE *openTemporary(char *name, size_t nameSize) {
    const char *dir = getenv("TMPDIR");
    if (dir == NULL || *dir == 0) dir = getenv("TEMP");
    if (dir == NULL || *dir == 0) dir = getenv("TMP");
#ifdef _WIN32
    if (dir == NULL || *dir == 0) dir = ".";
#else
    if (dir == NULL || *dir == 0) dir = "/tmp";
#endif
    static uint64_t counter = 0;
    uint64_t seed = (uint64_t)time(NULL) ^ ((uint64_t)clock() << 20) ^ (uint64_t)(uintptr_t)&counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL + ++counter;
        int n = snprintf(name, nameSize, "%s/blbtool-%08lx.tmp", dir, (unsigned long)((seed >> 32) & 0xFFFFFFFFUL));
        if (n < 0 || (size_t)n >= nameSize) return NULL;
        FILE *out = fopen(name, "wbx");
#ifdef _WIN32
        /* Older C runtimes refuse the "x" mode: test for the name, then create. */
        if (out == NULL && errno == EINVAL) {
            FILE *existing = fopen(name, "rb");
            if (existing != NULL) {
                fclose(existing);
                errno = EEXIST;
            } else {
                out = fopen(name, "wb");
            }
        }
#endif
        if (out != NULL) return out;
        if (errno != EEXIST) return NULL;
    }
    return NULL;
}

/*
 * Whether a text that read to its end (result BLB_PARSE_EOF) ended between
 * top-level entries. The reader gives the same result when the file stops
 * inside an entry, so the text is read once more with a top-level ")" after
 * it: only a reader that stands between top-level entries stops there with 0;
 * inside an entry the ")" is consumed as part of it and the result differs.
 * Gives 1 or 0, or -1 with errno when no temporary copy could be made.
 */
static int textEndsBetweenEntries(const char *path) {
    char name[4096];
    FILE *in = fopen(path, "rb");
    if (in == NULL) return -1;
    FILE *out = openTemporary(name, sizeof name);
    if (out == NULL) {
        int error = errno;
        fclose(in);
        errno = error;
        return -1;
    }
    unsigned char chunk[1 << 14];
    size_t got;
    int broken = 0;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
        if (fwrite(chunk, 1, got, out) != got) broken = 1;
    if (ferror(in)) broken = 1;
    if (fputs("\n)\n", out) == EOF) broken = 1;
    fclose(in);
    if (fclose(out) != 0) broken = 1;
    if (broken) {
        int error = errno != 0 ? errno : EIO;
        remove(name);
        errno = error;
        return -1;
    }
    BlbBlob *probe = NULL;
    int result = blbFileToBlob(name, &probe, onLibraryError);
    if (probe != NULL) blbDestroy(probe);
    remove(name);
    return result == 0 ? 1 : 0;
}

/* Reads a text file into *blob; the reader's outcome becomes the one message. */
static int loadText(const char *path, BlbBlob **blob) {
    BlbBlob *read = NULL;
    int result = blbFileToBlob(path, &read, onLibraryError);
    int status = blbLastError;
    int exitCode = kExitOk;
    if (read == NULL) {
        exitCode = result == -1 && status == BLB_OK ? failSystem(path, "cannot open", errno)
                                                    : failCode(path, "cannot read", status);
    } else if (result == -1) {
        exitCode = failCode(path, "an entry cannot be added", status);
    } else if (result == 0) {
        fprintf(stderr, "blbtool: %s: text stops at a character that begins no entry (result 0)\n", path);
        exitCode = kExitFailed;
    } else if (result != BLB_PARSE_EOF) {
        exitCode = failCode(path, "malformed text", result);
    } else {
        int ended = textEndsBetweenEntries(path);
        if (ended < 0) {
            exitCode = failSystem(path, "cannot make a temporary copy to check its end", errno);
        } else if (ended == 0 && blbCurrentLocation(read) != read->root) {
            char *where = blbCurrentLocationByName(read);
            fprintf(stderr, "blbtool: %s: text ends inside frame %s: %s (%d)\n", path,
                    where != NULL ? where : "?", codeName(BLB_PARSE_EOF), BLB_PARSE_EOF);
            free(where);
            exitCode = kExitFailed;
        } else if (ended == 0) {
            exitCode = failCode(path, "text ends inside an entry", BLB_PARSE_EOF);
        }
    }
    if (exitCode != kExitOk) {
        if (read != NULL) blbDestroy(read);
        return exitCode;
    }
    *blob = read;
    return kExitOk;
}

/* Reads FILE in whichever form it holds. On success the blob's current frame
   is its root frame, so every path given on the command line starts there. */
static int loadBlob(const char *path, BlbBlob **blob, Form *form) {
    readingFile = path;
    errno = 0;
    FILE *in = fopen(path, "rb");
    if (in == NULL) return failSystem(path, "cannot open", errno);
    /* A stream begins with the high byte of its first version word, zero; a
       text the library writes begins with "(" or a double quote, or is empty.
       So a first byte of zero means a stream, whatever its length or version,
       and the stream reader gives the code for whatever is wrong with it. */
    unsigned char head[1];
    size_t headLength = fread(head, 1, sizeof head, in);
    if (ferror(in)) {
        int error = errno;
        fclose(in);
        return failSystem(path, "cannot read", error);
    }
    if (headLength == 0 || head[0] != 0) {
        fclose(in);
        *form = kFormText;
        int exitCode = loadText(path, blob);
        if (exitCode == kExitOk)
            while (blbCloseFrame(*blob) == 0) {
                /* a label path such as "a/b" may leave a frame open on purpose */
            }
        return exitCode;
    }

    *form = kFormStream;
    unsigned char *bytes = NULL;
    size_t length = 0;
    int error = readRest(in, head, headLength, &bytes, &length);
    fclose(in);
    if (error != 0) return failSystem(path, "cannot read", error);
    if (length > UINT32_MAX) {
        free(bytes);
        fprintf(stderr, "blbtool: %s: longer than any stream can be (%lu bytes at most)\n", path,
                (unsigned long)UINT32_MAX);
        return kExitFailed;
    }
    BlbBlob *read = blbConvertFromStream(bytes, (uint32_t)length, onLibraryError);
    free(bytes);
    if (read == NULL) return failCode(path, "not a valid stream", blbLastError);
    *blob = read;
    return kExitOk;
}

/* ---- writing ------------------------------------------------------------- */

/* Flushes standard output (it stays open) and reports a write that did not
   reach it. */
static int finishStandardOutput(void) {
    int failed = fflush(stdout) != 0 || ferror(stdout);
    return failed ? failSystem("standard output", "cannot write", errno) : kExitOk;
}

/*
 * A file being written. A regular file (or a name that does not exist yet) is
 * written into a temporary file in the same folder, which is renamed over it
 * only once complete and on the disk, so a failure at any point leaves what
 * the name held before. Anything else the name holds (a device, a FIFO) is
 * written in place: it is never truncated by a rename and never removed.
 */
typedef struct {
    const char *name;  /* the target as given, named in every message */
    char *destination; /* the target with symbolic links followed */
    char *temporary;   /* the file renamed over the destination, or null when written in place */
    FILE *file;
} Output;

static char *copyString(const char *text) {
    size_t length = strlen(text) + 1;
    char *copy = malloc(length);
    if (copy != NULL) memcpy(copy, text, length);
    return copy;
}

/* The name in the folder of path (everything up to its last separator), or
   the name alone when path has no folder part. */
static char *besidePath(const char *path, const char *name) {
    const char *slash = strrchr(path, '/');
#ifdef _WIN32
    const char *backslash = strrchr(path, '\\');
    if (backslash != NULL && (slash == NULL || backslash > slash)) slash = backslash;
    if (slash == NULL && path[0] != 0 && path[1] == ':') slash = path + 1;
#endif
    size_t folder = slash != NULL ? (size_t)(slash - path) + 1 : 0, length = strlen(name) + 1;
    char *joined = malloc(folder + length);
    if (joined == NULL) return NULL;
    memcpy(joined, path, folder);
    memcpy(joined + folder, name, length);
    return joined;
}

static void releaseOutput(Output *out) {
    free(out->destination);
    free(out->temporary);
    out->destination = out->temporary = NULL;
    out->file = NULL;
}

/* Flushes the output and closes it, a temporary file synced to the disk
   first: 0, or 1 with *error set to the first failure's errno. */
static int closeOutputFile(Output *out, int *error) {
    int failed = fflush(out->file) != 0 || ferror(out->file);
    *error = errno;
#ifdef _WIN32
    if (!failed && out->temporary != NULL && _commit(_fileno(out->file)) != 0) {
#else
    if (!failed && out->temporary != NULL && fsync(fileno(out->file)) != 0) {
#endif
        failed = 1;
        *error = errno;
    }
    if (fclose(out->file) != 0 && !failed) {
        failed = 1;
        *error = errno;
    }
    return failed;
}

#ifndef _WIN32

/* The name that symbolic links from path finally lead to; it need not exist
   (a dangling link names the file to create). A new string, or null with
   errno set. */
static char *followLinks(const char *path) {
    char *current = copyString(path);
    for (int hops = 0; current != NULL; ++hops) {
        struct stat info;
        if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (hops == 40) {
            free(current);
            errno = ELOOP;
            return NULL;
        }
        char *link = NULL;
        ssize_t got = 0;
        for (size_t capacity = 256;; capacity *= 2) {
            char *grown = realloc(link, capacity);
            if (grown == NULL) {
                got = -1;
                errno = ENOMEM;
                break;
            }
            link = grown;
            got = readlink(current, link, capacity);
            if (got < 0 || (size_t)got < capacity) break;
        }
        if (got < 0) {
            int error = errno;
            free(link);
            free(current);
            errno = error;
            return NULL;
        }
        link[got] = 0;
        char *next = link[0] == '/' ? copyString(link) : besidePath(current, link);
        free(link);
        free(current);
        current = next;
    }
    errno = ENOMEM;
    return NULL;
}

/* Makes the temporary file beside the destination, with the permissions
   (and, where allowed, the owner) of the file it replaces, or those that
   the umask gives a new file. Gives 0, or -1 with errno set. */
static int createTemporary(Output *out, const struct stat *replaced) {
    out->temporary = besidePath(out->destination, ".blbtool-XXXXXX");
    if (out->temporary == NULL) {
        errno = ENOMEM;
        return -1;
    }
    int fd = mkstemp(out->temporary);
    if (fd < 0) {
        int error = errno;
        free(out->temporary);
        out->temporary = NULL;
        errno = error;
        return -1;
    }
    mode_t mode;
    if (replaced != NULL) {
        mode = replaced->st_mode & 07777;
        /* A file that cannot keep its owner becomes ours; set-user and
           set-group bits are then not handed on to it. */
        if ((replaced->st_uid != geteuid() || replaced->st_gid != getegid()) &&
            fchown(fd, replaced->st_uid, replaced->st_gid) != 0)
            mode &= 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || (out->file = fdopen(fd, "wb")) == NULL) {
        int error = errno;
        close(fd);
        unlink(out->temporary);
        free(out->temporary);
        out->temporary = NULL;
        errno = error;
        return -1;
    }
    return 0;
}

static int openOutput(Output *out, const char *target) {
    memset(out, 0, sizeof *out);
    out->name = target;
    out->destination = followLinks(target);
    if (out->destination == NULL) return failSystem(target, "cannot follow the symbolic link", errno);
    struct stat info;
    int exists = stat(out->destination, &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        /* No O_CREAT: should the name vanish meanwhile, nothing is made in its place. */
        int fd = open(out->destination, O_WRONLY | O_NOCTTY);
        if (fd < 0 || (out->file = fdopen(fd, "wb")) == NULL) {
            int error = errno;
            if (fd >= 0) close(fd);
            releaseOutput(out);
            return failSystem(target, "cannot open", error);
        }
        return kExitOk;
    }
    /* A file the user may not write is not replaced either. */
    if (exists && access(out->destination, W_OK) != 0) {
        int error = errno;
        releaseOutput(out);
        return failSystem(target, "cannot write", error);
    }
    if (createTemporary(out, exists ? &info : NULL) != 0) {
        int error = errno;
        releaseOutput(out);
        return failSystem(target, "cannot create a temporary file in its folder", error);
    }
    return kExitOk;
}

/* Flushes and closes the output; a temporary file goes to the disk and then
   over the destination, and the folder's entry to the disk after it (where
   the system allows). On any failure the temporary file is removed and the
   destination is as it was. */
static int commitOutput(Output *out) {
    int error = 0;
    int failed = closeOutputFile(out, &error);
    if (!failed && out->temporary != NULL && rename(out->temporary, out->destination) != 0) {
        failed = 1;
        error = errno;
    }
    if (failed && out->temporary != NULL) unlink(out->temporary);
    if (!failed && out->temporary != NULL) {
        char *folder = besidePath(out->destination, ".");
        int fd = folder != NULL ? open(folder, O_RDONLY) : -1;
        if (fd >= 0) {
            if (fsync(fd) != 0) {
                /* the rename is done; a folder that cannot be synced is not an error */
            }
            close(fd);
        }
        free(folder);
    }
    releaseOutput(out);
    return failed ? failSystem(out->name, "cannot write", error) : kExitOk;
}

#else /* _WIN32 */

/* On Windows the name is taken as it is: a symbolic link itself is replaced. */
static int createTemporary(Output *out) {
    static unsigned long counter = 0;
    unsigned long seed = (unsigned long)time(NULL) ^ ((unsigned long)GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        seed = seed * 1103515245UL + 12345UL + ++counter;
        snprintf(name, sizeof name, ".blbtool-%08lx.tmp", seed & 0xFFFFFFFFUL);
        free(out->temporary);
        out->temporary = besidePath(out->destination, name);
        if (out->temporary == NULL) {
            errno = ENOMEM;
            return -1;
        }
        int fd = _open(out->temporary, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            out->file = _fdopen(fd, "wb");
            if (out->file != NULL) return 0;
            int error = errno;
            _close(fd);
            remove(out->temporary);
            errno = error;
            break;
        }
        if (errno != EEXIST) break;
    }
    int error = errno;
    free(out->temporary);
    out->temporary = NULL;
    errno = error;
    return -1;
}

static int openOutput(Output *out, const char *target) {
    memset(out, 0, sizeof *out);
    out->name = target;
    out->destination = copyString(target);
    if (out->destination == NULL) return failSystem(target, "cannot open", ENOMEM);
    struct stat info;
    int exists = stat(out->destination, &info) == 0;
    if (exists && !(info.st_mode & _S_IFREG)) {
        out->file = fopen(out->destination, "wb");
        if (out->file == NULL) {
            int error = errno;
            releaseOutput(out);
            return failSystem(target, "cannot open", error);
        }
        return kExitOk;
    }
    if (exists && _access(out->destination, 2) != 0) {
        int error = errno;
        releaseOutput(out);
        return failSystem(target, "cannot write", error);
    }
    if (createTemporary(out) != 0) {
        int error = errno;
        releaseOutput(out);
        return failSystem(target, "cannot create a temporary file in its folder", error);
    }
    return kExitOk;
}

static int commitOutput(Output *out) {
    int error = 0;
    int failed = closeOutputFile(out, &error);
    unsigned long moveError = 0;
    if (!failed && out->temporary != NULL &&
        !MoveFileExA(out->temporary, out->destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        moveError = GetLastError();
    if ((failed || moveError != 0) && out->temporary != NULL) remove(out->temporary);
    releaseOutput(out);
    if (moveError != 0) {
        fprintf(stderr, "blbtool: %s: cannot replace the file: Windows error %lu\n", out->name, moveError);
        return kExitFailed;
    }
    return failed ? failSystem(out->name, "cannot write", error) : kExitOk;
}

#endif

static int writeStream(BlbBlob *blob, const char *source, const char *target) {
    unsigned char *stream = NULL;
    uint32_t length = blbConvertToStream(blob, &stream);
    if (length == 0) {
        free(stream);
        return failCode(source, "cannot be written as a stream", blbLastError);
    }
    Output out;
    int exitCode = openOutput(&out, target);
    if (exitCode == kExitOk) {
        errno = 0;
        fwrite(stream, 1, length, out.file); /* a short write leaves the error mark for commitOutput */
        exitCode = commitOutput(&out);
    }
    free(stream);
    return exitCode;
}

static int writeText(BlbBlob *blob, int width, const char *target) {
    Output out;
    int exitCode = openOutput(&out, target);
    if (exitCode != kExitOk) return exitCode;
    errno = 0;
    blbBlobToFile(blob, out.file, width);
    return commitOutput(&out);
}

/* ---- text that reads back ------------------------------------------------ */

/*
 * Why a node, written as text, would not come back as it was. The writer
 * itself takes care of the rest: a space that would begin a continuation line
 * and a data type that is not a visible character go as escapes the reader
 * decodes. A text value's appended zero byte is the form's own way and is not
 * counted here.
 */
typedef enum { kReadsBack, kSlashInLabel, kZeroSize } Unreadable;

static Unreadable unreadableReason(const BlbNode *node) {
    if (strchr(node->label, '/') != NULL) return kSlashInLabel;
    if (node->type != 'f' && node->size == 0) return kZeroSize;
    return kReadsBack;
}

/* The node's path from the root frame, labels shown as in listings; a frame's ends with "/". */
static void putShownPath(FILE *out, const BlbNode *node) {
    size_t depth = 0;
    for (const BlbNode *up = node; up->parent != NULL; up = up->parent) ++depth;
    const BlbNode **chain = malloc(depth * sizeof *chain);
    if (chain == NULL) {
        fputs(".../", out);
        putShownLabel(out, node->label);
    } else {
        size_t i = depth;
        for (const BlbNode *up = node; up->parent != NULL; up = up->parent) chain[--i] = up;
        for (i = 0; i < depth; ++i) {
            putc('/', out);
            putShownLabel(out, chain[i]->label);
        }
        free(chain);
    }
    if (node->type == 'f') putc('/', out);
}

/*
 * Walks the whole tree (without recursion, however deep) for nodes that the
 * text form would not give back as they are, and refuses the write with one
 * line naming the first of them and the reason, or, forced, lets it go with
 * the same line as a warning.
 */
static int checkReadsBack(const BlbBlob *blob, const char *source, int force) {
    const BlbNode *root = blob->root, *first = NULL;
    Unreadable firstReason = kReadsBack;
    unsigned long more = 0;
    for (const BlbNode *node = root->firstChild; node != NULL;) {
        Unreadable reason = unreadableReason(node);
        if (reason != kReadsBack && first == NULL) {
            first = node;
            firstReason = reason;
        } else if (reason != kReadsBack) {
            ++more;
        }
        if (node->type == 'f' && node->firstChild != NULL) {
            node = node->firstChild;
            continue;
        }
        while (node != NULL && node->next == NULL) {
            node = node->parent;
            if (node == root) node = NULL;
        }
        if (node != NULL) node = node->next;
    }
    if (first == NULL) return kExitOk;
    fprintf(stderr, "blbtool: %s%s: ", force ? "warning: " : "", source);
    putShownPath(stderr, first);
    fputs(firstReason == kSlashInLabel ? ": its label holds \"/\", which reads back as a label path"
                                       : ": a slot of size 0 does not read back (BLB_ERR_ZERO_SIZE)",
          stderr);
    if (more > 0) fprintf(stderr, " (and %lu more node%s)", more, more == 1 ? "" : "s");
    fputs(force ? "; written anyway\n" : "; not written (--force writes it anyway)\n", stderr);
    return force ? kExitOk : kExitFailed;
}

/* ---- the commands -------------------------------------------------------- */

typedef struct {
    const char *positional[3];
    int positionalCount;
    int width;
    int widthGiven;
    const char *to;
    int hex;
    int force;
} Arguments;

static int commandCat(const Arguments *args) {
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    exitCode = checkReadsBack(blob, args->positional[0], args->force);
    if (exitCode != kExitOk) {
        blbDestroy(blob);
        return exitCode;
    }
    makeStdoutBinary();
    errno = 0;
    blbBlobToFile(blob, stdout, args->width);
    blbDestroy(blob);
    return finishStandardOutput();
}

static int commandConvert(const Arguments *args) {
    const char *source = args->positional[0], *target = args->positional[1];
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(source, &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    Form wanted = form == kFormText ? kFormStream : kFormText;
    if (args->to != NULL) wanted = strcmp(args->to, "text") == 0 ? kFormText : kFormStream;
    if (wanted == kFormStream)
        exitCode = writeStream(blob, source, target);
    else if ((exitCode = checkReadsBack(blob, source, args->force)) == kExitOk)
        exitCode = writeText(blob, args->width, target);
    blbDestroy(blob);
    return exitCode;
}

static int commandLs(const Arguments *args) {
    const char *path = args->positionalCount > 1 ? args->positional[1] : "/";
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    if (blbOpenFrameByName(blob, path) != 0) {
        exitCode = failCode(args->positional[0], path, blbLastError);
        blbDestroy(blob);
        return exitCode;
    }
    for (BlbNode *node = blbGetFirstNode(blob); node != NULL;) {
        char type = blbGetNodeType(node);
        printf("%c\t", type);
        putShownLabel(stdout, blbGetLabel(node));
        printf("\t%lu\t", (unsigned long)blbGetSize(node));
        if (type == 's')
            putShownByte(stdout, blbGetDataType(node), 1);
        else
            putchar('-');
        putchar('\n');
        if (blbGetNextNode(&node) != 0) break;
    }
    blbDestroy(blob);
    return finishStandardOutput();
}

static int commandGet(const Arguments *args) {
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    void *data = NULL;
    unsigned char dataType = 0;
    uint32_t size = blbGetDataByName(blob, args->positional[1], &data, &dataType, 0);
    if (blbLastError != BLB_OK) {
        exitCode = failCode(args->positional[0], args->positional[1], blbLastError);
        blbDestroy(blob);
        return exitCode;
    }
    const unsigned char *bytes = data;
    if (args->hex) {
        for (uint32_t i = 0; i < size; ++i) printf("%02x", (unsigned)bytes[i]);
        putchar('\n');
    } else if (size > 0) {
        makeStdoutBinary();
        fwrite(bytes, 1, size, stdout);
    }
    blbDestroy(blob);
    return finishStandardOutput();
}

static void printTotals(uint32_t frames, uint32_t slots, uint32_t labelBytes, uint32_t dataBytes) {
    printf("frames: %lu\nslots: %lu\nlabel bytes: %lu\ndata bytes: %lu\n", (unsigned long)frames,
           (unsigned long)slots, (unsigned long)labelBytes, (unsigned long)dataBytes);
}

static int commandStat(const Arguments *args) {
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    if (args->positionalCount < 2) {
        /* The blob's own counters: the root frame is not counted. */
        printTotals(blob->frameCount, blob->slotCount, blob->labelBytes, blob->dataBytes);
    } else {
        uint32_t frames = 0, slots = 0, labelBytes = 0, dataBytes = 0;
        if (blbNodeStatisticsByName(blob, args->positional[1], &frames, &slots, &labelBytes, &dataBytes) != 0) {
            exitCode = failCode(args->positional[0], args->positional[1], blbLastError);
            blbDestroy(blob);
            return exitCode;
        }
        printTotals(frames, slots, labelBytes, dataBytes);
    }
    blbDestroy(blob);
    return finishStandardOutput();
}

static int commandCheck(const Arguments *args) {
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    if (form == kFormText && blob->frameCount == 0 && blob->slotCount == 0) {
        /* Only a text without a single significant character reads completely to nothing. */
        printf("%s: an empty text: no entries, only blank bytes or none (an empty blob)\n", args->positional[0]);
        blbDestroy(blob);
        return finishStandardOutput();
    }
    printf("%s: %s, complete: %lu frames, %lu slots, %lu label bytes, %lu data bytes\n", args->positional[0],
           form == kFormText ? "text" : "stream", (unsigned long)blob->frameCount,
           (unsigned long)blob->slotCount, (unsigned long)blob->labelBytes, (unsigned long)blob->dataBytes);
    blbDestroy(blob);
    return finishStandardOutput();
}

/* ---- the command line ---------------------------------------------------- */

static const char kHelp[] =
    "usage: blbtool COMMAND ARGUMENTS\n"
    "\n"
    "  cat FILE [--width N] [--force] print the blob as text (wrap width N, default 0)\n"
    "  convert IN OUT [--to text|stream] [--width N] [--force]\n"
    "                                convert between the two forms (default: to the other)\n"
    "  ls FILE [PATH]                list a frame's children: type, label, size, data type\n"
    "  get FILE PATH [--hex]         write one slot's data to standard output\n"
    "  stat FILE [PATH]              frames, slots, label bytes and data bytes\n"
    "  check FILE                    exit 0 when the file reads completely, 1 otherwise\n"
    "  --help, --version\n"
    "\n"
    "A file whose first byte is 0x00 is read as a binary stream, any other as text.\n"
    "Paths start at the root frame. N is a decimal number, 0 or more. Text that\n"
    "would not read back as the same tree is refused unless --force is given.\n"
    "OUT is replaced only once complete; a device or a FIFO is written in place.\n"
    "Exit status: 0 success, 1 the file or the operation failed, 2 bad command line.\n";

typedef struct {
    const char *name;
    int minPositional, maxPositional;
    int takesWidth, takesTo, takesHex, takesForce;
    int (*run)(const Arguments *);
} Command;

static const Command kCommands[] = {
    {"cat", 1, 1, 1, 0, 0, 1, commandCat},   {"convert", 2, 2, 1, 1, 0, 1, commandConvert},
    {"ls", 1, 2, 0, 0, 0, 0, commandLs},     {"get", 2, 2, 0, 0, 1, 0, commandGet},
    {"stat", 1, 2, 0, 0, 0, 0, commandStat}, {"check", 1, 1, 0, 0, 0, 0, commandCheck},
};

/* A width is decimal digits only, at most INT_MAX: no sign, no blanks, nothing after. */
static int parseWidth(const char *text, int *width) {
    long long value = 0;
    if (*text == 0) return -1;
    for (const char *p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return -1;
    }
    *width = (int)value;
    return 0;
}

/* Takes the option's value from "--name=value" or from the next argument. */
static const char *optionValue(int argc, char **argv, int *i, const char *name) {
    size_t length = strlen(name);
    if (argv[*i][length] == '=') return argv[*i] + length + 1;
    if (*i + 1 >= argc) return NULL;
    return argv[++*i];
}

static int startsOption(const char *arg, const char *name) {
    size_t length = strlen(name);
    return strncmp(arg, name, length) == 0 && (arg[length] == 0 || arg[length] == '=');
}

int main(int argc, char **argv) {
#ifdef SIGXFSZ
    /* A write beyond the file-size limit then fails with EFBIG and is
       reported, and the temporary file is removed, instead of the tool
       being killed halfway. */
    signal(SIGXFSZ, SIG_IGN);
#endif
    if (argc < 2) return failUsage("no command given", NULL);
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fputs(kHelp, stdout);
        return finishStandardOutput();
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("blbtool %s\n", BLBTOOL_VERSION);
        return finishStandardOutput();
    }
    const Command *command = NULL;
    for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
        if (strcmp(argv[1], kCommands[i].name) == 0) command = &kCommands[i];
    if (command == NULL) return failUsage("unknown command", argv[1]);

    Arguments args;
    memset(&args, 0, sizeof args);
    int optionsEnded = 0;
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        if (!optionsEnded && strcmp(arg, "--") == 0) {
            optionsEnded = 1;
        } else if (!optionsEnded && command->takesWidth && startsOption(arg, "--width")) {
            const char *value = optionValue(argc, argv, &i, "--width");
            if (value == NULL) return failUsage("--width needs a value", NULL);
            if (parseWidth(value, &args.width) != 0) {
                fprintf(stderr, "blbtool: --width needs a decimal number from 0 to %d, not '%s' (see blbtool --help)\n",
                        INT_MAX, value);
                return kExitUsage;
            }
            args.widthGiven = 1;
        } else if (!optionsEnded && command->takesTo && startsOption(arg, "--to")) {
            const char *value = optionValue(argc, argv, &i, "--to");
            if (value == NULL || (strcmp(value, "text") != 0 && strcmp(value, "stream") != 0))
                return failUsage("--to needs text or stream, not", value ? value : "nothing");
            args.to = value;
        } else if (!optionsEnded && command->takesHex && strcmp(arg, "--hex") == 0) {
            args.hex = 1;
        } else if (!optionsEnded && command->takesForce && strcmp(arg, "--force") == 0) {
            args.force = 1;
        } else if (!optionsEnded && arg[0] == '-' && arg[1] == '-') {
            return failUsage("unknown option for this command:", arg);
        } else {
            if (args.positionalCount == command->maxPositional) return failUsage("too many arguments:", arg);
            args.positional[args.positionalCount++] = arg;
        }
    }
    if (args.positionalCount < command->minPositional) return failUsage("missing arguments for", command->name);
    return command->run(&args);
}
