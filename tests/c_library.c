/* The library's own functions from C11, each with the arguments it must
   refuse: null pointers, a size of 0, a path that is a folder, a report too
   small, codes that name nothing; where the system allows, a read-only folder
   and a full disk. Prints one line per part and "ok" at the end. Takes the
   scratch folder as its argument. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include "vodov32.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

static void handler(const char *file, int line, const char *message) {
    fprintf(stderr, "%s:%d: %s\n", file, line, message);
}

static int failures = 0;

#define CHECK(cond)                                                           \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
            failures++;                                                       \
        }                                                                     \
    } while (0)

static BlbBlob *const kPoison = (BlbBlob *)(uintptr_t)0x5a5a;

static void poisonReport(BlbTextReport *report) {
    memset(report, 0xa5, sizeof *report);
    report->size = sizeof *report;
}

static void statusFunctions(void) {
    static const int unknown[] = {1, 26, 33, -1, 41, 1000, -1000};
    size_t i;
    CHECK(strcmp(blbStatusName(BLB_OK), "BLB_OK") == 0);
    CHECK(strcmp(blbStatusName(BLB_ERR_NOT_FOUND), "BLB_ERR_NOT_FOUND") == 0);
    CHECK(strcmp(blbStatusName(BLB_PARSE_EOF), "BLB_PARSE_EOF") == 0);
    CHECK(strcmp(blbStatusName(BLB_PARSE_BAD_TOKEN), "BLB_PARSE_BAD_TOKEN") == 0);
    CHECK(blbStatusMessage(BLB_ERR_MOVE_INTO_SELF) != NULL);
    for (i = 0; i < sizeof unknown / sizeof unknown[0]; i++) {
        CHECK(blbStatusName(unknown[i]) == NULL);
        CHECK(blbStatusMessage(unknown[i]) == NULL);
    }
    CHECK(strcmp(blbVersion(), VODOV32_VERSION_STRING) == 0);
    blbFree(NULL);
    CHECK(blbFindNode(NULL, "x") == NULL);
    CHECK(blbStatus() == BLB_ERR_NO_BLOB && blbLastError == BLB_ERR_NO_BLOB);
    puts("status, names, version, free: done");
}

static void readFromMemory(void) {
    BlbBlob *blob = kPoison;
    BlbTextReport report, before;
    const char text[] = "(\"a\" \"b\":x::\"v\")";

    /* No place for the blob; a null text with a size; a report too small. */
    poisonReport(&report);
    CHECK(blbReadText(text, sizeof text - 1, NULL, handler, &report) == -1);
    CHECK(blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(report.result == -1 && report.offset == 0 && report.line == 1 && report.column == 1);
    CHECK(blbReadText(NULL, 5, &blob, handler, NULL) == -1);
    CHECK(blob == NULL && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    blob = kPoison;
    poisonReport(&report);
    report.size = 0;
    memcpy(&before, &report, sizeof report);
    CHECK(blbReadText(text, sizeof text - 1, &blob, handler, &report) == -1);
    CHECK(blob == NULL && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(memcmp(&report, &before, sizeof report) == 0);

    /* A size of 0: an empty text, at a null pointer or not. */
    poisonReport(&report);
    CHECK(blbReadText(NULL, 0, &blob, handler, &report) == BLB_PARSE_EOF);
    CHECK(blob != NULL && report.complete == 1 && report.offset == 0);
    blbDestroy(blob);
    CHECK(blbReadText(text, 0, &blob, handler, NULL) == BLB_PARSE_EOF);
    CHECK(blob != NULL && blob->root->firstChild == NULL);
    blbDestroy(blob);

    /* No handler: no blob, the first entry cannot be added. */
    blob = kPoison;
    CHECK(blbReadText(text, sizeof text - 1, &blob, NULL, NULL) == -1);
    CHECK(blob == NULL && blbStatus() == BLB_ERR_NO_BLOB);

    /* A whole text, and the same text cut. */
    poisonReport(&report);
    CHECK(blbReadText(text, sizeof text - 1, &blob, handler, &report) == BLB_PARSE_EOF);
    CHECK(report.result == BLB_PARSE_EOF && report.complete == 1 && report.offset == sizeof text - 1);
    CHECK(blbFindNode(blob, "/a/b") != NULL);
    blbDestroy(blob);
    poisonReport(&report);
    CHECK(blbReadText(text, 5, &blob, handler, &report) == BLB_PARSE_EOF);
    CHECK(report.complete == 0 && report.offset == 5 && report.line == 1 && report.column == 6);
    blbDestroy(blob);
    puts("blbReadText: done");
}

static void readFromFile(const char *folder) {
    BlbBlob *blob = kPoison;
    BlbTextReport report;
    poisonReport(&report);
    CHECK(blbReadTextFile(NULL, &blob, handler, &report) == -1);
    CHECK(blob == NULL && report.result == -1 && report.line == 1 && report.column == 1);
    CHECK(blbReadTextFile(folder, NULL, handler, NULL) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    report.size = sizeof report - 1;
    blob = kPoison;
    CHECK(blbReadTextFile(folder, &blob, handler, &report) == -1);
    CHECK(blob == NULL && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    /* A folder is no text: it does not open, or does not read. */
    blob = kPoison;
    poisonReport(&report);
    CHECK(blbReadTextFile(folder, &blob, handler, &report) == -1);
    CHECK(blob == NULL && report.result == -1);
    puts("blbReadTextFile: done");
}

/* The readers that know the stream: refused arguments, files that do not
   read, and a stream and a text read from a file as from memory. */
static void writeFile(const char *path, const void *bytes, size_t size) {
    FILE *f = fopen(path, "wb");
    CHECK(f != NULL);
    if (f == NULL) return;
    CHECK(fwrite(bytes, 1, size, f) == size);
    fclose(f);
}

static void readEitherForm(BlbBlob *source, const char *folder) {
    char path[4096], missing[4096];
    BlbBlob *blob = kPoison, *fromMemory;
    BlbTextReport report;
    unsigned char *stream = NULL;
    uint32_t length;
    const char text[] = "(\"a\" \"b\":x::\"v\")";

    CHECK(blbReadStreamFile(folder, NULL, handler) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(blbReadStreamFile(NULL, &blob, handler) == -1 && blob == NULL && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    blob = kPoison;
    poisonReport(&report);
    CHECK(blbReadFile(NULL, &blob, handler, &report) == -1 && blob == NULL);
    CHECK(blbStatus() == BLB_ERR_BAD_ARGUMENT && report.result == -1 && report.line == 1);
    CHECK(blbReadFile(folder, NULL, handler, NULL) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    /* A folder and a missing file: the system's failure. */
    snprintf(missing, sizeof missing, "%s/c_library_no_such_file", folder);
    blob = kPoison;
    errno = 0;
    CHECK(blbReadStreamFile(missing, &blob, handler) == -1 && blob == NULL);
    CHECK(blbStatus() == BLB_ERR_FAILED && errno == ENOENT);
    blob = kPoison;
    errno = 0;
    CHECK(blbReadFile(missing, &blob, handler, NULL) == -1 && blob == NULL);
    CHECK(blbStatus() == BLB_ERR_FAILED && errno == ENOENT);
    blob = kPoison;
    CHECK(blbReadStreamFile(folder, &blob, handler) == -1 && blob == NULL && blbStatus() == BLB_ERR_FAILED);
    blob = kPoison;
    CHECK(blbReadFile(folder, &blob, handler, NULL) == -1 && blob == NULL && blbStatus() == BLB_ERR_FAILED);

    /* A stream, by either reader, and what memory gives. */
    snprintf(path, sizeof path, "%s/c_library_read.blb", folder);
    length = blbConvertToStream(source, &stream);
    CHECK(length > 0);
    writeFile(path, stream, length);
    fromMemory = blbConvertFromStream(stream, length, handler);
    CHECK(blbReadStreamFile(path, &blob, handler) == 0 && blbStatus() == BLB_OK);
    CHECK(blob != NULL && blob->slotCount == fromMemory->slotCount && blob->dataBytes == fromMemory->dataBytes);
    blbDestroy(blob);
    poisonReport(&report);
    CHECK(blbReadFile(path, &blob, handler, &report) == BLB_PARSE_EOF && blob != NULL);
    CHECK(report.complete == 1 && report.offset == length && report.line == 0 && report.column == 0);
    CHECK(blbGetSizeByName(blob, "/config/port") == 4);
    blbDestroy(blob);
    /* The same bytes in memory, either form: the stream, as from the file. */
    poisonReport(&report);
    CHECK(blbReadBytes(stream, length, &blob, handler, &report) == BLB_PARSE_EOF && blob != NULL);
    CHECK(report.complete == 1 && report.offset == length && report.line == 0 && report.column == 0);
    CHECK(blob->slotCount == fromMemory->slotCount && blob->dataBytes == fromMemory->dataBytes);
    blbDestroy(blob);
    blbDestroy(fromMemory);
    CHECK(blbReadBytes(stream, length, NULL, handler, NULL) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    blob = kPoison;
    CHECK(blbReadBytes(NULL, 4, &blob, handler, NULL) == -1 && blob == NULL && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    poisonReport(&report);
    CHECK(blbReadBytes(text, sizeof text - 1, &blob, handler, &report) == BLB_PARSE_EOF && blob != NULL);
    CHECK(report.complete == 1 && report.line == 1 && blbFindNode(blob, "/a/b") != NULL);
    blbDestroy(blob);
    /* Another version: the stream's code, not a text. */
    stream[11] = 2;
    blob = kPoison;
    CHECK(blbReadBytes(stream, length, &blob, handler, NULL) == -1 && blob == NULL &&
          blbStatus() == BLB_ERR_STREAM_VERSION);
    writeFile(path, stream, length);
    blob = kPoison;
    CHECK(blbReadFile(path, &blob, handler, NULL) == -1 && blob == NULL && blbStatus() == BLB_ERR_STREAM_VERSION);
    blbFree(stream);

    /* A text, and a file of three zero bytes (an empty text). */
    writeFile(path, text, sizeof text - 1);
    poisonReport(&report);
    CHECK(blbReadFile(path, &blob, handler, &report) == BLB_PARSE_EOF && blob != NULL);
    CHECK(report.complete == 1 && report.line == 1 && report.offset == sizeof text - 1);
    CHECK(blbFindNode(blob, "/a/b") != NULL);
    blbDestroy(blob);
    writeFile(path, "\0\0\0", 3);
    CHECK(blbReadFile(path, &blob, handler, NULL) == BLB_PARSE_EOF && blob != NULL && blob->root->firstChild == NULL);
    blbDestroy(blob);
    remove(path);
    puts("blbReadStreamFile, blbReadFile: done");
}

/* A whole-tree walk, and a slot's value replaced with its old destructor
   called once. */
static int released = 0;
static void countRelease(void *data) {
    released++;
    free(data);
}

static void walkAndReplace(BlbBlob *blob) {
    BlbNode *n;
    BlbNode *slot = blbFindNode(blob, "/config/port");
    int nodes = 0;
    char *value = (char *)malloc(2);
    for (n = blob->root; n != NULL; n = blbNextInTree(blob->root, n)) nodes++;
    CHECK(nodes == 3 && blbStatus() == BLB_OK);
    CHECK(blbNextInTree(NULL, blob->root) == NULL && blbStatus() == BLB_ERR_NO_NODE);
    CHECK(blbNextInTree(blob->root, NULL) == NULL && blbStatus() == BLB_ERR_NO_NODE);

    CHECK(value != NULL);
    if (value == NULL) return;
    value[0] = 'x';
    value[1] = '\0';
    CHECK(blbReplaceData(NULL, slot, value, 2, 's', countRelease) == -1 && blbStatus() == BLB_ERR_NO_BLOB);
    CHECK(blbReplaceData(blob, slot, value, 0, 's', countRelease) == -1 && blbStatus() == BLB_ERR_NO_DATA);
    CHECK(blbReplaceData(blob, blob->root->firstChild, value, 2, 's', countRelease) == -1);
    CHECK(blbStatus() == BLB_ERR_NOT_SLOT && released == 0);
    CHECK(blbReplaceData(blob, slot, value, 2, 's', countRelease) == 0 && released == 0);
    value = (char *)malloc(1);
    CHECK(value != NULL);
    if (value == NULL) return;
    value[0] = '\0';
    CHECK(blbReplaceData(blob, slot, value, 1, 's', countRelease) == 0 && released == 1);
    CHECK(blbGetSize(slot) == 1 && blob->dataBytes == 1);
    puts("blbNextInTree, blbReplaceData: done");
}

static void writeToMemory(BlbBlob *blob) {
    char *text = (char *)kPoison;
    size_t size = 7;
    CHECK(blbWriteText(NULL, 0, &text, &size) == -1);
    CHECK(text == NULL && size == 0 && blbStatus() == BLB_ERR_NO_BLOB);
    size = 7;
    CHECK(blbWriteText(blob, 0, NULL, &size) == -1);
    CHECK(size == 0 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    text = (char *)kPoison;
    CHECK(blbWriteText(blob, 0, &text, NULL) == -1);
    CHECK(text == NULL && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(blbWriteText(blob, -1, &text, &size) == 0 && blbStatus() == BLB_OK);
    CHECK(text != NULL && size > 0 && text[size] == '\0');
    blbFree(text);
    puts("blbWriteText: done");
}

static void saveFiles(BlbBlob *blob, const char *folder) {
    char path[4096];
    BlbBlob *read = NULL;
    CHECK(blbSaveText(NULL, "x", 0) == -1 && blbStatus() == BLB_ERR_NO_BLOB);
    CHECK(blbSaveStream(NULL, "x") == -1 && blbStatus() == BLB_ERR_NO_BLOB);
    CHECK(blbSaveText(blob, NULL, 0) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(blbSaveText(blob, "", 0) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(blbSaveStream(blob, NULL) == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    CHECK(blbSaveStream(blob, "") == -1 && blbStatus() == BLB_ERR_BAD_ARGUMENT);
    /* A path that is a folder. */
    CHECK(blbSaveText(blob, folder, 0) == -1 && blbStatus() == BLB_ERR_FAILED);
    CHECK(blbSaveStream(blob, folder) == -1 && blbStatus() == BLB_ERR_FAILED);

    snprintf(path, sizeof path, "%s/c_library_save.txt", folder);
    CHECK(blbSaveText(blob, path, 4) == 0 && blbStatus() == BLB_OK);
    CHECK(blbReadTextFile(path, &read, handler, NULL) == BLB_PARSE_EOF);
    CHECK(read != NULL && blbFindNode(read, "/config/port") != NULL);
    blbDestroy(read);
    remove(path);

#if !defined(_WIN32)
    /* A full disk, where the system has one to offer. */
    if (access("/dev/full", W_OK) == 0) {
        errno = 0;
        CHECK(blbSaveText(blob, "/dev/full", 0) == -1 && errno == ENOSPC && blbStatus() == BLB_ERR_FAILED);
        errno = 0;
        CHECK(blbSaveStream(blob, "/dev/full") == -1 && errno == ENOSPC);
        puts("full disk: done");
    }
    /* A read-only folder, for a caller the system holds to it. */
    if (geteuid() != 0) {
        char locked[4096];
        snprintf(locked, sizeof locked, "%s/c_library_locked", folder);
        snprintf(path, sizeof path, "%s/c_library_locked/x.txt", folder);
        if (mkdir(locked, 0755) == 0) {
            FILE *f = fopen(path, "wb");
            if (f != NULL) {
                fputs("old", f);
                fclose(f);
            }
            CHECK(chmod(locked, 0555) == 0);
            errno = 0;
            CHECK(blbSaveText(blob, path, 0) == -1 && errno == EACCES && blbStatus() == BLB_ERR_FAILED);
            chmod(locked, 0755);
            remove(path);
            rmdir(locked);
            puts("read-only folder: done");
        }
    }
#endif
    puts("blbSaveText, blbSaveStream: done");
}

int main(int argc, char **argv) {
    unsigned char port[4] = {0, 0, 0x1f, 0x90};
    BlbBlob *blob;
    if (argc < 2) {
        fprintf(stderr, "usage: %s scratch-folder\n", argv[0]);
        return 2;
    }
    statusFunctions();
    readFromMemory();
    readFromFile(argv[1]);
    blob = blbInitialize(handler);
    CHECK(blob != NULL);
    if (blob == NULL) return 1;
    CHECK(blbAddSlot(blob, "config/port", port, 4, 'i', NULL) == 0);
    writeToMemory(blob);
    saveFiles(blob, argv[1]);
    readEitherForm(blob, argv[1]);
    walkAndReplace(blob);
    blbDestroy(blob);
    CHECK(released == 2);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    puts("C11 library functions: ok");
    return 0;
}
