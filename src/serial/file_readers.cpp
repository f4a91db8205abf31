/*
 * The readers that know the binary stream and the text alike: a stream
 * file, a file of either form, and bytes of either form in memory, the form
 * told apart by the first word (one rule, isStreamStart). Each opens the file
 * once and reads it once, front to back, so a FIFO, a pipe or a device
 * reads as a regular file does; nothing is read twice and nothing seeks.
 *
 * A stream is read whole into one buffer and rebuilt from memory by the
 * stream reader, so the blob and status are those of the bytes in memory.
 * A stream is at most 2^32 - 1 bytes: a regular file is refused from its
 * size before any byte is read, anything else once it gives more.
 *
 * The form is the first four bytes' to decide: 0, 0, 0, 1 is the stream's
 * first word, and no text begins with it that means anything (zero bytes
 * are blank in the text form). A text is handed to the text reader with the
 * bytes already read in its first block, so nothing read is lost, however
 * few bytes a pipe gives at a time.
 */
/* Sizes past 2 GiB are told on 32-bit hosts too. */
#define _FILE_OFFSET_BITS 64
#include "stream.h"
#include "text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vodov32 {
namespace {

/* The most bytes a stream can have: its length is one 32-bit word. */
constexpr uint64_t kMostStream = UINT32_MAX;

/* The first block, on the caller's stack as the text reader's is: what
   decides the form, and a text's first block. */
constexpr size_t kFirstBlock = 16384;

/* Bytes read from a file that is not regular grow by doubling from here. */
constexpr size_t kGrowFrom = 65536;

constexpr unsigned char kStreamWord[4] = {0, 0, 0, 1};

/* Whether bytes begin as a stream: with the stream's first word. */
bool isStreamStart(const unsigned char *bytes, size_t count) noexcept {
    return count >= sizeof kStreamWord && memcmp(bytes, kStreamWord, sizeof kStreamWord) == 0;
}

/* A file opened for reading, unbuffered (the readers' own buffers do that),
   closed when it goes; saves errno across its own close. */
struct OpenFile {
    FILE *file = nullptr;
    explicit OpenFile(const char *path) noexcept : file(openShared(path)) {
        if (file != nullptr) setvbuf(file, nullptr, _IONBF, 0);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() { close(); }
    void close() noexcept {
        if (file == nullptr) return;
        const int saved = errno;
        fclose(file);
        errno = saved;
        file = nullptr;
    }
    /* Hands the file to whoever closes it now. */
    FILE *release() noexcept {
        FILE *f = file;
        file = nullptr;
        return f;
    }
};

/* The size of a regular file in *size, 0 for anything else (its size is
   only known once it is read). False, with errno, when the system cannot
   say. */
bool regularSize(FILE *file, uint64_t *size) noexcept {
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) return false;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
#endif
    *size = (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

/* Reads up to count bytes at to: the bytes given (fewer only at the end of
   the file), or -1 with errno after a read error. */
long long readSome(FILE *file, unsigned char *to, size_t count) noexcept {
    const int before = errno;
    errno = 0;
    const size_t got = fread(to, 1, count, file);
    if (got < count && ferror(file) != 0) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    errno = before;
    return static_cast<long long>(got);
}

/* How reading a whole stream ended. */
enum class Whole { read, tooLong, failed };

/* The stream's bytes, in one buffer of the allocation route. */
struct StreamBytes {
    unsigned char *bytes = nullptr;
    uint32_t length = 0;
    StreamBytes() = default;
    StreamBytes(const StreamBytes &) = delete;
    StreamBytes &operator=(const StreamBytes &) = delete;
    ~StreamBytes() { deallocate(bytes); }
};

/* Grows out to hold at least want bytes (want <= kMostStream), by doubling
   from the current capacity. False with errno ENOMEM. */
bool growTo(StreamBytes *out, size_t *capacity, uint64_t want) noexcept {
    uint64_t grown = *capacity < kGrowFrom ? kGrowFrom : uint64_t{*capacity} * 2;
    if (grown < want) grown = want;
    if (grown > kMostStream) grown = kMostStream;
    if (grown > SIZE_MAX) {
        errno = ENOMEM;
        return false;
    }
    void *bigger = reallocate(out->bytes, static_cast<size_t>(grown));
    if (bigger == nullptr) {
        errno = ENOMEM;
        return false;
    }
    out->bytes = static_cast<unsigned char *>(bigger);
    *capacity = static_cast<size_t>(grown);
    return true;
}

/* Reads the whole stream: the given bytes already read, then the rest of
   file. known is a regular file's size (0 when not known), so that such a
   file takes one allocation of its size; one that grows meanwhile is read on
   to its end all the same. */
Whole readWhole(FILE *file, const unsigned char *given, size_t givenCount, uint64_t known, StreamBytes *out) noexcept {
    size_t capacity = 0;
    size_t length = 0;
    /* One byte past a known size, so that its end is seen without a second
       allocation. */
    const uint64_t first = known != 0 ? known + 1 : givenCount;
    if (!growTo(out, &capacity, first > kMostStream ? kMostStream : first)) return Whole::failed;
    if (givenCount != 0) memcpy(out->bytes, given, givenCount);
    length = givenCount;
    for (;;) {
        if (length == capacity) {
            if (capacity == kMostStream) {
                /* Full to the most a stream holds: one byte more is too much. */
                unsigned char extra = 0;
                const long long got = readSome(file, &extra, 1);
                if (got < 0) return Whole::failed;
                if (got > 0) return Whole::tooLong;
                break;
            }
            if (!growTo(out, &capacity, uint64_t{capacity} + 1)) return Whole::failed;
        }
        const long long got = readSome(file, out->bytes + length, capacity - length);
        if (got < 0) return Whole::failed;
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    out->length = static_cast<uint32_t>(length);
    return Whole::read;
}

/* A system failure: BLB_ERR_FAILED, with errno as the failed call left it. */
int failedSystem() noexcept {
    const int saved = errno;
    setStatus(BLB_ERR_FAILED);
    errno = saved;
    return -1;
}

/* Reads the stream whose first givenCount bytes are at given from the rest
   of file, and rebuilds its blob in *blob (null on failure). Its length, or
   -1 with the stream reader's status or BLB_ERR_FAILED. */
long long readStream(FILE *file, const unsigned char *given, size_t givenCount, uint64_t known, BlbBlob **blob,
                     BlbErrorHandler handler) noexcept {
    StreamBytes whole;
    switch (readWhole(file, given, givenCount, known, &whole)) {
        case Whole::failed: return failedSystem();
        case Whole::tooLong: return fail(BLB_ERR_BAD_STREAM);
        case Whole::read: break;
    }
    *blob = convertFromStream(whole.bytes, whole.length, handler);
    return *blob != nullptr ? static_cast<long long>(whole.length) : -1;
}

bool reportTooSmall(const BlbTextReport *report) noexcept {
    return report != nullptr && report->size < sizeof(BlbTextReport);
}

/* A report with these fields; line and column 0 say a stream. */
void fillReport(BlbTextReport *report, int result, bool complete, uint64_t offset, uint64_t line,
                uint64_t column) noexcept {
    if (report == nullptr) return;
    report->result = result;
    report->complete = complete ? 1 : 0;
    report->offset = offset;
    report->line = line;
    report->column = column;
}

/* Nothing could be read: the start of a text, as the text reader says it. */
int nothingRead(BlbTextReport *report) noexcept {
    fillReport(report, -1, false, 0, 1, 1);
    return -1;
}

/* The checks of a reader of either form before it reads: a report too
   small is left as it was, a null blob address gets the report of nothing
   read; both fail with BLB_ERR_BAD_ARGUMENT, *blob null where blob is not.
   0 when they pass, *blob null then. */
int checkEitherArguments(BlbBlob **blob, BlbTextReport *report) noexcept {
    if (reportTooSmall(report)) {
        if (blob != nullptr) *blob = nullptr;
        return fail(BLB_ERR_BAD_ARGUMENT);
    }
    if (blob == nullptr) {
        nothingRead(report);
        return fail(BLB_ERR_BAD_ARGUMENT);
    }
    *blob = nullptr;
    return 0;
}

/* What a reader of either form gives for a stream of length bytes, or for
   one that did not read (length -1, its status stored): 32 or -1, with the
   report of a stream (line 0, which no text has). */
int streamOutcome(BlbTextReport *report, long long length) noexcept {
    if (length < 0) {
        fillReport(report, -1, false, 0, 0, 0);
        return -1;
    }
    fillReport(report, BLB_PARSE_EOF, true, static_cast<uint64_t>(length), 0, 0);
    return BLB_PARSE_EOF;
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API int blbReadStreamFile(const char *path, BlbBlob **blob, BlbErrorHandler handler) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_BAD_ARGUMENT);
    *blob = nullptr;
    if (path == nullptr) return fail(BLB_ERR_BAD_ARGUMENT);
    OpenFile in(path);
    if (in.file == nullptr) return failedSystem();
    uint64_t known = 0;
    if (!regularSize(in.file, &known)) return failedSystem();
    if (known > kMostStream) return fail(BLB_ERR_BAD_STREAM);
    return readStream(in.file, nullptr, 0, known, blob, handler) < 0 ? -1 : 0;
}

extern "C" BLB_API int blbReadFile(const char *path, BlbBlob **blob, BlbErrorHandler handler,
                                   BlbTextReport *report) noexcept {
    if (checkEitherArguments(blob, report) != 0) return -1;
    if (path == nullptr) {
        nothingRead(report);
        return fail(BLB_ERR_BAD_ARGUMENT);
    }
    OpenFile in(path);
    uint64_t known = 0;
    if (in.file == nullptr || !regularSize(in.file, &known)) {
        nothingRead(report);
        return failedSystem();
    }

    /* The first block decides; fread gives fewer bytes only at the end of
       the file, so a pipe that gives one byte at a time decides as a file
       does. */
    unsigned char block[kFirstBlock];
    const long long got = readSome(in.file, block, sizeof block);
    if (got < 0) {
        nothingRead(report);
        return failedSystem();
    }
    const size_t count = static_cast<size_t>(got);

    if (isStreamStart(block, count)) {
        if (known > kMostStream) return streamOutcome(report, fail(BLB_ERR_BAD_STREAM));
        return streamOutcome(report, readStream(in.file, block, count, known, blob, handler));
    }

    TextSource source;
    fileSource(&source, in.release(), block, sizeof block, count, report != nullptr);
    const int result = readFromSource(&source, blob, handler, report);
    /* A read error after the first block: the text reader stores no status
       there, this reader says the system failed. */
    if (source.failed) return failedSystem();
    return result;
}

extern "C" BLB_API int blbReadBytes(const void *bytes, size_t size, BlbBlob **blob, BlbErrorHandler handler,
                                    BlbTextReport *report) noexcept {
    const auto *start = static_cast<const unsigned char *>(bytes);
    if (start == nullptr || !isStreamStart(start, size)) return readText(bytes, size, blob, handler, report);
    if (checkEitherArguments(blob, report) != 0) return -1;
    if (size > kMostStream) return streamOutcome(report, fail(BLB_ERR_BAD_STREAM));
    *blob = convertFromStream(start, static_cast<uint32_t>(size), handler);
    return streamOutcome(report, *blob != nullptr ? static_cast<long long>(size) : -1);
}
