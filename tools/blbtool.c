/*
 * blbtool: the command line for the two file forms of a blob. It reads a file
 * into a blob (a binary stream when the file begins with the stream's version
 * words 1, 0, 1, text otherwise) and prints, converts, lists, extracts or
 * counts what it holds. Only the public header is used. Every failure ends in
 * one line on standard error naming the file and the status code or text
 * result, and in a non-zero exit status; a file is used only when it read
 * completely.
 */
#include "vodov32.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

static const unsigned char kStreamStart[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};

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
    unsigned char head[sizeof kStreamStart];
    size_t headLength = fread(head, 1, sizeof head, in);
    if (ferror(in)) {
        int error = errno;
        fclose(in);
        return failSystem(path, "cannot read", error);
    }
    if (headLength < sizeof kStreamStart || memcmp(head, kStreamStart, sizeof head) != 0) {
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

/* Closes (or, for standard output, flushes) a written file and reports a
   write that did not reach it. */
static int finishOutput(FILE *out, const char *name) {
    int failed = fflush(out) != 0 || ferror(out);
    int error = errno;
    if (out != stdout && fclose(out) != 0 && !failed) {
        failed = 1;
        error = errno;
    }
    return failed ? failSystem(name, "cannot write", error) : kExitOk;
}

static int writeStream(BlbBlob *blob, const char *source, const char *target) {
    unsigned char *stream = NULL;
    uint32_t length = blbConvertToStream(blob, &stream);
    if (length == 0) return failCode(source, "cannot be written as a stream", blbLastError);
    errno = 0;
    FILE *out = fopen(target, "wb");
    if (out == NULL) {
        int error = errno;
        free(stream);
        return failSystem(target, "cannot create", error);
    }
    size_t written = fwrite(stream, 1, length, out);
    free(stream);
    int exitCode = finishOutput(out, target);
    if (exitCode == kExitOk && written != length) exitCode = failSystem(target, "cannot write", errno);
    if (exitCode != kExitOk) remove(target);
    return exitCode;
}

static int writeText(BlbBlob *blob, int width, const char *target) {
    errno = 0;
    FILE *out = fopen(target, "wb");
    if (out == NULL) return failSystem(target, "cannot create", errno);
    blbBlobToFile(blob, out, width);
    int exitCode = finishOutput(out, target);
    if (exitCode != kExitOk) remove(target);
    return exitCode;
}

/* ---- the commands -------------------------------------------------------- */

typedef struct {
    const char *positional[3];
    int positionalCount;
    int width;
    int widthGiven;
    const char *to;
    int hex;
} Arguments;

static int commandCat(const Arguments *args) {
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    makeStdoutBinary();
    blbBlobToFile(blob, stdout, args->width);
    blbDestroy(blob);
    return finishOutput(stdout, "standard output");
}

static int commandConvert(const Arguments *args) {
    const char *source = args->positional[0], *target = args->positional[1];
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(source, &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    Form wanted = form == kFormText ? kFormStream : kFormText;
    if (args->to != NULL) wanted = strcmp(args->to, "text") == 0 ? kFormText : kFormStream;
    exitCode = wanted == kFormStream ? writeStream(blob, source, target) : writeText(blob, args->width, target);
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
    return finishOutput(stdout, "standard output");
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
    return finishOutput(stdout, "standard output");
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
    return finishOutput(stdout, "standard output");
}

static int commandCheck(const Arguments *args) {
    BlbBlob *blob = NULL;
    Form form;
    int exitCode = loadBlob(args->positional[0], &blob, &form);
    if (exitCode != kExitOk) return exitCode;
    printf("%s: %s, complete: %lu frames, %lu slots, %lu label bytes, %lu data bytes\n", args->positional[0],
           form == kFormText ? "text" : "stream", (unsigned long)blob->frameCount,
           (unsigned long)blob->slotCount, (unsigned long)blob->labelBytes, (unsigned long)blob->dataBytes);
    blbDestroy(blob);
    return finishOutput(stdout, "standard output");
}

/* ---- the command line ---------------------------------------------------- */

static const char kHelp[] =
    "usage: blbtool COMMAND ARGUMENTS\n"
    "\n"
    "  cat FILE [--width N]          print the blob as text (wrap width N, default 0)\n"
    "  convert IN OUT [--to text|stream] [--width N]\n"
    "                                convert between the two forms (default: to the other)\n"
    "  ls FILE [PATH]                list a frame's children: type, label, size, data type\n"
    "  get FILE PATH [--hex]         write one slot's data to standard output\n"
    "  stat FILE [PATH]              frames, slots, label bytes and data bytes\n"
    "  check FILE                    exit 0 when the file reads completely, 1 otherwise\n"
    "  --help, --version\n"
    "\n"
    "A file that begins with the bytes 00 00 00 01 00 00 00 00 00 00 00 01 is read\n"
    "as a binary stream, any other as text. Paths start at the root frame.\n"
    "Exit status: 0 success, 1 the file or the operation failed, 2 bad command line.\n";

typedef struct {
    const char *name;
    int minPositional, maxPositional;
    int takesWidth, takesTo, takesHex;
    int (*run)(const Arguments *);
} Command;

static const Command kCommands[] = {
    {"cat", 1, 1, 1, 0, 0, commandCat},     {"convert", 2, 2, 1, 1, 0, commandConvert},
    {"ls", 1, 2, 0, 0, 0, commandLs},       {"get", 2, 2, 0, 0, 1, commandGet},
    {"stat", 1, 2, 0, 0, 0, commandStat},   {"check", 1, 1, 0, 0, 0, commandCheck},
};

static int parseWidth(const char *text, int *width) {
    char *end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || *end != 0 || errno != 0 || value < INT_MIN || value > INT_MAX) return -1;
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
    if (argc < 2) return failUsage("no command given", NULL);
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fputs(kHelp, stdout);
        return finishOutput(stdout, "standard output");
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("blbtool %s\n", BLBTOOL_VERSION);
        return finishOutput(stdout, "standard output");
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
            if (value == NULL || parseWidth(value, &args.width) != 0)
                return failUsage("--width needs a whole number, not", value ? value : "nothing");
            args.widthGiven = 1;
        } else if (!optionsEnded && command->takesTo && startsOption(arg, "--to")) {
            const char *value = optionValue(argc, argv, &i, "--to");
            if (value == NULL || (strcmp(value, "text") != 0 && strcmp(value, "stream") != 0))
                return failUsage("--to needs text or stream, not", value ? value : "nothing");
            args.to = value;
        } else if (!optionsEnded && command->takesHex && strcmp(arg, "--hex") == 0) {
            args.hex = 1;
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
