/*
 * The typical road of a blob: build a tree by label path and show what the
 * library did. Written against the public header only.
 */
#include "vodov32.h"

#include <stdio.h>

static void onError(const char *file, int line, const char *message) {
    fprintf(stderr, "vodov32: %s (%s:%d)\n", message, file, line);
}

static void printCounters(const char *what, const BlbBlob *blob) {
    printf("%s: %u frames, %u slots, %u label bytes, %u data bytes\n", what, (unsigned)blob->frameCount,
           (unsigned)blob->slotCount, (unsigned)blob->labelBytes, (unsigned)blob->dataBytes);
}

int main(void) {
    static unsigned char port[4] = {0x00, 0x00, 0x1f, 0x90}; /* 8080, big-endian */

    BlbBlob *blob = blbInitialize(onError);
    if (blob == NULL) return 1;
    printCounters("new blob", blob);

    if (blbAddSlot(blob, "config/net/port", port, sizeof port, 'i', NULL) != 0) {
        fprintf(stderr, "blbAddSlot failed with status %d\n", blbLastError);
        blbDestroy(blob);
        return 1;
    }
    printf("added slot config/net/port (4 bytes), status %d\n", blbLastError);
    printCounters("after the add", blob);

    BlbNode *slot = blbFindNode(blob, "/config/net/port");
    if (slot == NULL) {
        fprintf(stderr, "lookup failed with status %d\n", blbLastError);
        blbDestroy(blob);
        return 1;
    }
    const unsigned char *bytes = (const unsigned char *)slot->data;
    printf("found /config/net/port: type '%c', %u bytes: %02x %02x %02x %02x\n", slot->type, (unsigned)slot->size,
           bytes[0], bytes[1], bytes[2], bytes[3]);

    blbDestroy(blob);
    printf("destroyed, status %d\n", blbLastError);
    return 0;
}
