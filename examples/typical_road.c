/*
 * The typical road of a blob, and a tour of the four families: build a tree
 * by label path, walk it with the cursor, copy, move and delete subtrees
 * between two blobs, carry the tree through the binary stream and through the
 * text form. Every result printed is the library's own. Written against the
 * public header only; an optional argument names the text file to write
 * (by default typical_road.txt in the current directory, removed at the end).
 */
#include "vodov32.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void onError(const char *file, int line, const char *message) {
    fprintf(stderr, "vodov32: %s (%s:%d)\n", message, file, line);
}

/* Prints what failed and the status code, and ends the program. */
static void require(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "typical_road: %s failed, status %d\n", what, blbLastError);
        exit(1);
    }
}

static void printCounters(const char *what, const BlbBlob *blob) {
    printf("%-22s %u frames, %u slots, %u label bytes, %u data bytes\n", what, (unsigned)blob->frameCount,
           (unsigned)blob->slotCount, (unsigned)blob->labelBytes, (unsigned)blob->dataBytes);
}

static void printStatistics(BlbBlob *blob, const char *path) {
    uint32_t frames = 0, slots = 0, labelBytes = 0, dataBytes = 0;
    require(blbNodeStatisticsByName(blob, path, &frames, &slots, &labelBytes, &dataBytes) == 0, "statistics");
    printf("  statistics of %-9s%u frames, %u slots, %u label bytes, %u data bytes\n", path, (unsigned)frames,
           (unsigned)slots, (unsigned)labelBytes, (unsigned)dataBytes);
}

static void printBytes(const char *what, const void *data, uint32_t size, unsigned char dataType) {
    const unsigned char *bytes = data;
    printf("%s: type '%c', %u bytes:", what, dataType, (unsigned)size);
    for (uint32_t i = 0; i < size; ++i) printf(" %02x", bytes[i]);
    printf("\n");
}

/*
 * Visits every node under the root frame in document order with the cursor:
 * a frame is opened to reach its first child, a list's end closes the frame
 * again, and the walk goes on with the closed frame's next sibling.
 */
static void walk(BlbBlob *blob) {
    BlbNode *node = blbGetFirstNode(blob);
    while (node != NULL) {
        char *where = blbCurrentLocationByName(blob);
        require(where != NULL, "location string");
        printf("  %-14s %-6s %c %u\n", where, blbGetLabel(node), blbGetNodeType(node), (unsigned)blbGetSize(node));
        free(where);
        if (blbGetNodeType(node) == 'f') {
            BlbNode *frame = node;
            require(blbOpenCurrentFrame(blob, &node) == 0, "open");
            if (node != NULL) continue; /* on to the first child */
            blbCloseFrame(blob);        /* an empty frame: straight out again */
            node = frame;
        }
        while (blbGetNextNode(&node) != 0) {
            /* The end of a list: close its frame, which node then holds. At
               the root frame the close fails and the walk is over. */
            if (blbCloseCurrentFrame(blob, &node) != 0) {
                node = NULL;
                break;
            }
        }
    }
}

int main(int argc, char **argv) {
    static unsigned char port[4] = {0x00, 0x00, 0x1f, 0x90}; /* 8080, big-endian */
    const char *textPath = argc > 1 ? argv[1] : "typical_road.txt";

    /* ---- the typical road ---- */
    printf("== the typical road\n");
    BlbBlob *blob = blbInitialize(onError);
    require(blob != NULL, "blbInitialize");
    printCounters("new blob:", blob);
    require(blbAddSlot(blob, "config/net/port", port, sizeof port, 'i', NULL) == 0, "blbAddSlot");
    printf("added config/net/port (4 bytes), status %d\n", blbLastError);
    printCounters("after the add:", blob);
    BlbNode *slot = blbFindNode(blob, "/config/net/port");
    require(slot != NULL, "blbFindNode");
    printBytes("found /config/net/port", slot->data, slot->size, slot->dataType);

    /* ---- the binary stream ---- */
    printf("\n== the binary stream\n");
    unsigned char *stream = NULL;
    uint32_t length = blbConvertToStream(blob, &stream);
    require(length != 0, "blbConvertToStream");
    printf("stream of %u bytes, header words:", (unsigned)length);
    for (int i = 0; i < 7; ++i) printf(" %u", (unsigned)blbNetToHostOrder(stream + 4 * i));
    printf("\n");
    BlbBlob *rebuilt = blbConvertFromStream(stream, length, onError);
    free(stream); /* the rebuilt blob shares nothing with the buffer */
    require(rebuilt != NULL, "blbConvertFromStream");
    printCounters("rebuilt:", rebuilt);
    void *data = NULL;
    unsigned char dataType = 0;
    uint32_t size = blbGetDataByName(rebuilt, "/config/net/port", &data, &dataType, 0);
    require(blbLastError == BLB_OK, "blbGetDataByName");
    printBytes("read back /config/net/port", data, size, dataType);
    printf("its own copy: %s\n", data != port ? "yes" : "no");
    blbDestroy(rebuilt); /* releases the copy through the slot's destructor, free */

    /* ---- the cursor ---- */
    printf("\n== a cursor walk (location, label, type, size)\n");
    char *host = malloc(11);
    require(host != NULL, "malloc");
    memcpy(host, "example.org", 11); /* eleven bytes, no terminating zero */
    require(blbAddSlot(blob, "config/net/host", host, 11, 's', free) == 0, "blbAddSlot");
    require(blbAddFrame(blob, "config/disk", 0) == 0, "blbAddFrame");
    walk(blob);
    char *where = blbCurrentLocationByName(blob);
    printf("the cursor is back at %s\n", where);
    free(where);

    /* ---- restructuring ---- */
    printf("\n== copy, move, delete\n");
    BlbBlob *other = blbInitialize(onError);
    require(other != NULL, "blbInitialize");
    require(blbCopyNodeByName(blob, "/config/net", other, "/") == 0, "blbCopyNodeByName");
    /* The copies have fresh data buffers but the source's destructors: the
       copy of port had none, so hand its buffer to free now. */
    require(blbSetDestructorByName(other, "/net/port", free) == 0, "blbSetDestructorByName");
    printf("copied /config/net into a second blob\n");
    printCounters("  first blob:", blob);
    printCounters("  second blob:", other);
    printStatistics(other, "/net");

    require(blbMoveNodeByName(other, "/net/port", blob, "/config/disk") == 0, "blbMoveNodeByName");
    printf("moved the copy of port back, into /config/disk\n");
    printCounters("  first blob:", blob);
    printCounters("  second blob:", other);
    printStatistics(blob, "/config");

    require(blbDeleteNodeByName(blob, "/config/net") == 0, "blbDeleteNodeByName");
    printf("deleted /config/net from the first blob\n");
    printCounters("  first blob:", blob);
    printStatistics(blob, "/config");
    BlbNode *gone = blbFindNode(blob, "/config/net/port");
    printf("  looking up /config/net/port: %s, status %d\n", gone != NULL ? "found" : "nothing", blbLastError);
    require(blbDestroy(other) == 0, "blbDestroy");

    /* ---- the text form ---- */
    printf("\n== the text form\n");
    static char name[] = "vodov32";
    require(blbAddSlot(blob, "config/name", name, 7, 's', NULL) == 0, "blbAddSlot");
    FILE *out = fopen(textPath, "wb");
    require(out != NULL, "opening the text file");
    blbBlobToFile(blob, out, 0);
    require(fclose(out) == 0, "writing the text file");
    blbBlobToFile(blob, stdout, 0);
    BlbBlob *read = NULL;
    int result = blbFileToBlob(textPath, &read, onError);
    require(read != NULL, "blbFileToBlob");
    printf("read back: result %d (BLB_PARSE_EOF is %d), cursor at the root frame: %s\n", result, BLB_PARSE_EOF,
           blbCurrentLocation(read) == read->root ? "yes" : "no");
    printCounters("  read back:", read);
    /* Binary data (a byte of 0x80 or above) reads back as it was written;
       text gains a terminating zero byte. */
    size = blbGetDataByName(read, "/config/disk/port", &data, &dataType, 0);
    printBytes("  /config/disk/port", data, size, dataType);
    size = blbGetDataByName(read, "/config/name", &data, &dataType, 0);
    printBytes("  /config/name", data, size, dataType);
    blbDestroy(read);
    if (argc <= 1) remove(textPath);

    require(blbDestroy(blob) == 0, "blbDestroy");
    printf("\ndestroyed, status %d\n", blbLastError);
    return 0;
}
