/* Writes the two examples of docs/formats.md as the library makes them: the
 * typical road's stream (the slot config/net/port, the bytes 00 00 1f 90 of
 * data type 'i'), one hex byte a line, to stream.out, and the text example
 * (config/port as above and config/name "vodov32" of data type 's') to
 * text.out, both in the current folder. readme_c.sh compares them with the
 * page. */
#include <vodov32.h>

#include <stdio.h>
#include <stdlib.h>

static void onError(const char *file, int line, const char *message) {
    fprintf(stderr, "%s:%d: %s\n", file, line, message);
}

static int writeStream(BlbBlob *blob, const char *path) {
    unsigned char *stream = NULL;
    uint32_t length = blbConvertToStream(blob, &stream);
    if (length == 0) return -1;
    FILE *out = fopen(path, "w");
    int failed = out == NULL;
    for (uint32_t i = 0; !failed && i < length; i++) failed = fprintf(out, "%02x\n", stream[i]) < 0;
    blbFree(stream);
    if (out != NULL && fclose(out) != 0) failed = 1;
    return failed ? -1 : 0;
}

static int writeText(BlbBlob *blob, const char *path) {
    char *text = NULL;
    size_t size = 0;
    if (blbWriteText(blob, 0, &text, &size) != 0) return -1;
    FILE *out = fopen(path, "wb");
    int failed = out == NULL || fwrite(text, 1, size, out) != size;
    blbFree(text);
    if (out != NULL && fclose(out) != 0) failed = 1;
    return failed ? -1 : 0;
}

int main(void) {
    static unsigned char port[4] = {0x00, 0x00, 0x1f, 0x90};
    static char name[] = "vodov32";
    BlbBlob *road = blbInitialize(onError);
    BlbBlob *config = blbInitialize(onError);
    int failed = road == NULL || config == NULL ||
                 blbAddSlot(road, "config/net/port", port, sizeof port, 'i', NULL) != 0 ||
                 blbAddSlot(config, "config/port", port, sizeof port, 'i', NULL) != 0 ||
                 blbAddSlot(config, "config/name", name, sizeof name - 1, 's', NULL) != 0 ||
                 writeStream(road, "stream.out") != 0 || writeText(config, "text.out") != 0;
    if (config != NULL) blbDestroy(config);
    if (road != NULL) blbDestroy(road);
    if (failed) fprintf(stderr, "formats_examples: the examples could not be written\n");
    return failed ? 1 : 0;
}
