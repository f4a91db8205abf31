/*
 * Fuzz target: the C++ face's text check against the library's text reader
 * on the same bytes. The check must give the reader's result (and, for -1,
 * the status the reader's failing add or close stored), call a text complete
 * exactly when it ends between top-level entries, and place every failure at
 * the byte where the reader stops: the text before that byte reads without a
 * failure, and for a failure that one character decides, the text up to and
 * including it fails as the whole did. The stream form must agree with the
 * string form on everything.
 */
#include "fuzz_support.h"

#include "vodov32.hpp"

using namespace fuzzsupport;

namespace {

int readResult(const std::string &text, int *status) {
    int result = 0;
    blbLastError = 99;
    BlbBlob *blob = readText(text, &result);
    if (status != nullptr) *status = blbLastError;
    if (blob != nullptr) FUZZ_CHECK(blbDestroy(blob) == 0);
    return result;
}

bool sameVerdict(const vodov32::text_verdict &a, const vodov32::text_verdict &b) {
    return a.result == b.result && a.complete == b.complete && a.offset == b.offset && a.line == b.line &&
           a.column == b.column && a.reason == b.reason && a.status == b.status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    int status = 0;
    const int result = readResult(text, &status);
    const vodov32::text_verdict verdict = vodov32::check_text(text);

    FUZZ_CHECK(verdict.result == result);
    if (result == -1) FUZZ_CHECK(verdict.status == status);
    FUZZ_CHECK(static_cast<bool>(verdict) == verdict.complete);

    /* A text ends between top-level entries exactly when a ")" after a line
       break is then read where a top-level entry could begin (result 0). */
    if (result == BLB_PARSE_EOF) {
        const bool between = readResult(text + "\n)", nullptr) == 0;
        FUZZ_CHECK(verdict.complete == between);
    } else {
        FUZZ_CHECK(!verdict.complete);
    }

    if (verdict.complete) {
        FUZZ_CHECK(verdict.offset == 0 && verdict.line == 0 && verdict.column == 0 && verdict.reason.empty());
    } else {
        FUZZ_CHECK(!verdict.reason.empty());
        /* The line and column agree with the offset. */
        FUZZ_CHECK(verdict.offset <= size);
        const size_t lineStart = verdict.offset == 0 ? 0 : text.rfind('\n', verdict.offset - 1) + 1;
        size_t lines = 1;
        for (size_t i = 0; i < verdict.offset; ++i) lines += text[i] == '\n';
        FUZZ_CHECK(verdict.line == lines);
        FUZZ_CHECK(verdict.column == verdict.offset - lineStart + 1);
        if (result == BLB_PARSE_EOF) {
            FUZZ_CHECK(verdict.offset == size);
        } else {
            FUZZ_CHECK(verdict.offset < size);
            /* Nothing failed before that byte. */
            FUZZ_CHECK(readResult(text.substr(0, verdict.offset), nullptr) == BLB_PARSE_EOF);
            const unsigned char at = static_cast<unsigned char>(text[verdict.offset]);
            if (result == BLB_PARSE_BAD_ESCAPE) {
                FUZZ_CHECK(at == '\\');
            } else if (result != -1) {
                /* A character that begins nothing, or stands where a colon,
                   a label's quote or an entry must: it alone decides. */
                FUZZ_CHECK(at >= 0x21 && at <= 0x7E);
                FUZZ_CHECK(readResult(text.substr(0, verdict.offset + 1), nullptr) == result);
            }
        }
    }

    /* The stream form reads in blocks; a text larger than one block crosses
       block boundaries everywhere. */
    std::FILE *file = size != 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
    FUZZ_CHECK(file != nullptr);
    const vodov32::text_verdict streamed = vodov32::check_text(file);
    std::fclose(file);
    FUZZ_CHECK(sameVerdict(streamed, verdict));
    return 0;
}
