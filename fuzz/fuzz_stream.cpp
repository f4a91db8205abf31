/*
 * Fuzz target: blbConvertFromStream on arbitrary bytes. A refused stream must
 * leave a status of the stream range and no blob; an accepted one must give a
 * consistent blob that writes back the very same bytes (the root record's 14
 * label bytes aside, which the reader steps over) and, where its labels and
 * sizes allow, survives a text round trip.
 */
#include "fuzz_support.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const auto length = static_cast<uint32_t>(size);
    /* A copy of exactly the input size, so that a read past its end is caught. */
    std::vector<unsigned char> input(data, data + size);
    const unsigned char *stream = size != 0 ? input.data() : data;
    BlbBlob *blob = blbConvertFromStream(stream, length, quietHandler);
    FUZZ_CHECK(size == 0 || std::memcmp(input.data(), data, size) == 0);
    if (blob == nullptr) {
        FUZZ_CHECK(blbLastError == BLB_ERR_BAD_STREAM || blbLastError == BLB_ERR_SHORT_STREAM ||
                   blbLastError == BLB_ERR_STREAM_VERSION);
        return 0;
    }
    FUZZ_CHECK(blbLastError == BLB_OK);
    TreeFacts facts = checkBlob(blob);
    FUZZ_CHECK(blob->current == blob->root && blob->saved == nullptr);
    FUZZ_CHECK(!facts.highLabel);

    unsigned char *out = nullptr;
    uint32_t written = blbConvertToStream(blob, &out);
    FUZZ_CHECK(blbLastError == BLB_OK && out != nullptr);
    FUZZ_CHECK(written == length);
    FUZZ_CHECK(out[written] == 0);
    FUZZ_CHECK(std::memcmp(out, data, 28) == 0);
    FUZZ_CHECK(std::memcmp(out + 28, "___BLOBROOT___", 14) == 0);
    FUZZ_CHECK(std::memcmp(out + 42, data + 42, size - 42) == 0);
    std::free(out);

    if (!facts.slashLabel && !facts.zeroSlot && facts.nodes < 2000) checkTextRoundTrip(blob, size % 3 == 0 ? 0 : 7);
    FUZZ_CHECK(blbDestroy(blob) == 0);
    return 0;
}
