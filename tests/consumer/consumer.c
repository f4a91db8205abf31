/*
 * A consumer of vodov32: builds the typical road, carries it through a
 * binary stream and reads the slot back. Built by the install test through
 * the installed CMake package and pkg-config (over the shared and the static
 * library) and through add_subdirectory and FetchContent; exits 0 only when
 * every result is the documented one and the header's version is the one
 * the package or the source tree reports (EXPECTED_VERSION, given by the
 * build; the README's own build commands give none, and skip that check).
 */
#include <vodov32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void onError(const char *file, int line, const char *message) {
    fprintf(stderr, "consumer: %s (%s:%d)\n", message, file, line);
}

#define REQUIRE(condition)                                                  \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "consumer: failed: %s (status %d)\n", #condition, blbLastError); \
            return 1;                                                       \
        }                                                                   \
    } while (0)

int main(void) {
    static unsigned char port[4] = {0x00, 0x00, 0x1f, 0x90};
#ifdef EXPECTED_VERSION
    REQUIRE(strcmp(VODOV32_VERSION_STRING, EXPECTED_VERSION) == 0);
#endif
    BlbBlob *blob = blbInitialize(onError);
    REQUIRE(blob != NULL);
    REQUIRE(blbAddSlot(blob, "config/net/port", port, sizeof port, 'i', NULL) == 0);

    unsigned char *stream = NULL;
    uint32_t length = blbConvertToStream(blob, &stream);
    REQUIRE(length == 84 && stream != NULL);
    BlbBlob *copy = blbConvertFromStream(stream, length, onError);
    free(stream);
    REQUIRE(copy != NULL);

    void *data = NULL;
    unsigned char dataType = 0;
    REQUIRE(blbGetDataByName(copy, "/config/net/port", &data, &dataType, 0) == 4);
    REQUIRE(dataType == 'i' && memcmp(data, port, 4) == 0);
    REQUIRE(blbDestroy(copy) == 0 && blbDestroy(blob) == 0);
    printf("consumer: typical road through an 84-byte stream and back\n");
    return 0;
}
