/* The public header compiled as C11: builds a small tree and reads it back,
   and checks the version macros against the project version the build
   passes in. */
#include "vodov32.h"

#include <stdio.h>
#include <string.h>

static void handler(const char *file, int line, const char *message) {
    fprintf(stderr, "%s:%d: %s\n", file, line, message);
}

#define CHECK(cond)                                            \
    do {                                                       \
        if (!(cond)) {                                         \
            fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
            return 1;                                          \
        }                                                      \
    } while (0)

/* The version macros work in #if, as a caller's compatibility test uses them. */
#if !defined(VODOV32_VERSION_NUMBER) || VODOV32_VERSION_NUMBER < 10000
#error "vodov32.h gives no usable VODOV32_VERSION_NUMBER"
#endif

int main(void) {
    CHECK(VODOV32_VERSION_MAJOR == EXPECTED_VERSION_MAJOR);
    CHECK(VODOV32_VERSION_MINOR == EXPECTED_VERSION_MINOR);
    CHECK(VODOV32_VERSION_PATCH == EXPECTED_VERSION_PATCH);
    CHECK(VODOV32_VERSION_NUMBER ==
          EXPECTED_VERSION_MAJOR * 10000 + EXPECTED_VERSION_MINOR * 100 + EXPECTED_VERSION_PATCH);
    CHECK(strcmp(VODOV32_VERSION_STRING, EXPECTED_VERSION_STRING) == 0);

    unsigned char port[4] = {0, 0, 0x1f, 0x90};
    BlbBlob *blob = blbInitialize(handler);
    CHECK(blob != NULL && blbLastError == BLB_OK);
    CHECK(blbAddSlot(blob, "config/net/port", port, 4, 'i', NULL) == 0);
    CHECK(blob->frameCount == 2 && blob->slotCount == 1);
    CHECK(blob->labelBytes == 13 && blob->dataBytes == 4);

    BlbNode *slot = blbFindNode(blob, "/config/net/port");
    CHECK(slot != NULL && slot->type == 's' && slot->data == port && slot->size == 4);
    CHECK(strcmp(slot->label, "port") == 0);
    CHECK(blbFindNode(blob, "config/missing") == NULL && blbLastError == BLB_ERR_NOT_FOUND);
    CHECK(blbAddFrame(blob, "x", 2) == -1 && blbLastError == BLB_ERR_BAD_ARGUMENT);

    CHECK(blbDestroy(blob) == 0);
    CHECK(blbDestroy(NULL) == -1 && blbLastError == BLB_ERR_NO_BLOB);
    puts("C11 header: ok");
    return 0;
}
