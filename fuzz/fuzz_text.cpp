/*
 * Fuzz target: blbReadText on arbitrary bytes in memory. Every result must be
 * one the reader documents, its report must place where reading stopped,
 * the blob handed out must be consistent whatever the result, and what it
 * holds must survive the text round trip: written, read back and written
 * again, a further trip changes nothing. It must also go through the binary
 * stream and come back equal.
 */
#include "fuzz_support.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    int result = 0;
    BlbBlob *blob = readText(text, &result);
    FUZZ_CHECK(result == -1 || result == 0 || result == BLB_PARSE_EOF ||
               (result >= BLB_PARSE_NO_MEMORY && result <= BLB_PARSE_BAD_TOKEN));
    /* A handler is given, so a blob is always made. */
    FUZZ_CHECK(blob != nullptr);
    TreeFacts facts = checkBlob(blob);
    /* Labels are split as paths and empty data is refused. */
    FUZZ_CHECK(!facts.slashLabel && !facts.zeroSlot);
    if (facts.nodes < 2000) {
        static const int widths[] = {0, -1, 3, 8, 20};
        checkTextRoundTrip(blob, widths[size % 5]);
        checkStreamRoundTrip(blob, facts);
    }
    FUZZ_CHECK(blbDestroy(blob) == 0);
    return 0;
}
