// Byte order and the binary stream: exact streams both ways, round trips,
// every refusal of the reader with its status, and the writer's refusals.
// Streams are read from heap copies of exactly their given length, so that
// the sanitizer build catches any read past the end; every read also checks
// that the stream was left unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "blob_check.h"
#include "stream_builder.h"
#include "vodov32.h"

using blbstream::StreamBuilder;
using blbstream::Word;
using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;
using blbtest::ChildLabels;
using blbtest::RecordingHandler;

namespace {

using Bytes = std::vector<unsigned char>;

unsigned char *const kPoison = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(0x5A5A5A5A));

// The worked example, byte for byte: root > a > b (type 'x', data 01 02 03).
const Bytes kWorkedExample = {
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x03, 0x5F, 0x5F, 0x5F, 0x42,
    0x4C, 0x4F, 0x42, 0x52, 0x4F, 0x4F, 0x54, 0x5F, 0x5F, 0x5F, 0x80, 0x66, 0x00, 0x00, 0x00, 0x01,
    0x61, 0x80, 0x66, 0x00, 0x00, 0x00, 0x01, 0x62, 0x80, 0x73, 0x00, 0x00, 0x00, 0x03, 0x78, 0x01,
    0x02, 0x03};

unsigned char workedData[3] = {1, 2, 3};
unsigned char portData[4] = {0x00, 0x00, 0x1f, 0x90};

void buildEmpty(BlbBlob *) {}
void buildWorkedExample(BlbBlob *blob) { ASSERT_EQ(blbAddSlot(blob, "a/b", workedData, 3, 'x', nullptr), 0); }
void buildTypicalRoad(BlbBlob *blob) { ASSERT_EQ(blbAddSlot(blob, "config/net/port", portData, 4, 'i', nullptr), 0); }

Bytes typicalRoadStream() {
    return StreamBuilder().frame("config", 1).frame("net", 1).slot("port", 'i', Bytes(portData, portData + 4)).bytes();
}

// Converts and checks the buffer's shape: the returned length, a trailing
// zero byte, status 0. Yields the stream without that byte.
Bytes toStream(BlbBlob *blob) {
    unsigned char *buffer = kPoison;
    blbLastError = blbtest::kNoStatus;
    const uint32_t length = blbConvertToStream(blob, &buffer);
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_NE(buffer, kPoison);
    if (buffer == kPoison || buffer == nullptr) return {};
    EXPECT_EQ(buffer[length], 0) << "no trailing zero byte";
    Bytes out(buffer, buffer + length);
    free(buffer);
    return out;
}

// Reads the first n bytes of s from a heap copy of exactly n bytes.
BlbBlob *readPrefix(const Bytes &s, size_t n, BlbErrorHandler handler = RecordingHandler) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[n == 0 ? 1 : n]);
    if (n != 0) memcpy(copy.get(), s.data(), n);
    blbLastError = blbtest::kNoStatus;
    BlbBlob *blob = blbConvertFromStream(copy.get(), static_cast<uint32_t>(n), handler);
    EXPECT_EQ(n == 0 ? 0 : memcmp(copy.get(), s.data(), n), 0) << "the stream was written";
    return blob;
}
BlbBlob *readAll(const Bytes &s, BlbErrorHandler handler = RecordingHandler) { return readPrefix(s, s.size(), handler); }

void patchWord(Bytes &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Two trees are equal: same shape, labels, types, sizes, data types, data.
// Walked in lockstep without recursion.
::testing::AssertionResult sameTree(const BlbNode *a, const BlbNode *b) {
    const BlbNode *const topA = a;
    for (;;) {
        auto where = [a] { return std::string("at '") + a->label + "'"; };
        if (strcmp(a->label, b->label) != 0 || a->type != b->type)
            return ::testing::AssertionFailure() << where() << ": label or type differs from '" << b->label << "'";
        if (a->type == 'f') {
            if (a->childCount != b->childCount) return ::testing::AssertionFailure() << where() << ": child count";
            if (a->firstChild != nullptr) {
                a = a->firstChild;
                b = b->firstChild;
                continue;
            }
        } else if (a->size != b->size || a->dataType != b->dataType ||
                   (a->size != 0 && memcmp(a->data, b->data, a->size) != 0)) {
            return ::testing::AssertionFailure() << where() << ": size, data type or data";
        }
        while (a != topA && a->next == nullptr) {
            if (b->next != nullptr) return ::testing::AssertionFailure() << where() << ": extra sibling";
            a = a->parent;
            b = b->parent;
        }
        if (a == topA) return ::testing::AssertionSuccess();
        if (b->next == nullptr) return ::testing::AssertionFailure() << where() << ": missing sibling";
        a = a->next;
        b = b->next;
    }
}

// A freshly read blob: root current, nothing saved, tree consistent.
void expectFreshlyRead(const BlbBlob *blob) {
    EXPECT_EQ(blbLastError, BLB_OK);
    EXPECT_EQ(blob->current, blob->root);
    EXPECT_EQ(blob->saved, nullptr);
    EXPECT_STREQ(blob->root->label, "___BLOBROOT___");
    EXPECT_TRUE(BlobIsConsistent(blob));
}

// ---- byte order ----------------------------------------------------------

TEST(StreamByteOrder, WordsAreBigEndianAtAnyAlignment) {
    struct Case {
        uint32_t value;
        unsigned char bytes[4];
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {0, 0, 0, 1}},
        {0x01020304, {1, 2, 3, 4}},
        {0x80000000, {0x80, 0, 0, 0}},
        {0xDEADBEEF, {0xDE, 0xAD, 0xBE, 0xEF}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        for (size_t offset = 0; offset < 4; offset++) {
            SCOPED_TRACE(std::to_string(c.value) + " at offset " + std::to_string(offset));
            unsigned char buffer[12];
            memset(buffer, 0xA5, sizeof buffer);
            blbHostToNetOrder(buffer + 4 + offset, c.value);
            EXPECT_EQ(memcmp(buffer + 4 + offset, c.bytes, 4), 0);
            for (size_t i = 0; i < sizeof buffer; i++) {
                if (i >= 4 + offset && i < 8 + offset) continue;
                EXPECT_EQ(buffer[i], 0xA5) << "byte " << i << " was written";
            }
            EXPECT_EQ(blbNetToHostOrder(buffer + 4 + offset), c.value);
        }
    }
}

// ---- exact streams, both ways ---------------------------------------------

struct ExactCase {
    const char *name;
    void (*build)(BlbBlob *);
    Bytes stream;
    size_t length;  // as documented, to pin the fixture itself
};

std::vector<ExactCase> exactCases() {
    return {
        {"new blob", buildEmpty, StreamBuilder().bytes(), 48},
        {"worked example", buildWorkedExample, kWorkedExample, 66},
        {"typical road", buildTypicalRoad, typicalRoadStream(), 84},
    };
}

TEST(StreamWriter, WritesTheExactStreams) {
    for (const ExactCase &c : exactCases()) {
        SCOPED_TRACE(c.name);
        BlobGuard blob;
        c.build(blob.get());
        const BlbNode *const current = blob->current;
        const blbtest::Totals counters = blbtest::CountersOf(blob.get());
        const Bytes first = toStream(blob.get());
        EXPECT_EQ(c.stream.size(), c.length);
        EXPECT_EQ(first, c.stream);
        EXPECT_EQ(toStream(blob.get()), first) << "a second conversion differs";
        EXPECT_EQ(blob->current, current);
        EXPECT_EQ(blbtest::CountersOf(blob.get()), counters);
        EXPECT_TRUE(BlobIsConsistent(blob.get()));
    }
}

TEST(StreamWriter, LeavesCursorAndBookmarkAlone) {
    BlobGuard blob;
    ASSERT_EQ(blbAddFrame(blob.get(), "a", 1), 0);
    ASSERT_EQ(blbPushFrame(blob.get()), 0);
    ASSERT_EQ(blbAddFrame(blob.get(), "b", 1), 0);
    BlbNode *const a = blob->root->firstChild;
    BlbNode *const b = a->firstChild;
    toStream(blob.get());
    EXPECT_EQ(blob->current, b);
    EXPECT_EQ(blob->saved, a);
}

TEST(StreamReader, ReadsTheExactStreams) {
    for (const ExactCase &c : exactCases()) {
        SCOPED_TRACE(c.name);
        BlobGuard expected;
        c.build(expected.get());
        BlobGuard blob(readAll(c.stream));
        ASSERT_NE(blob.get(), nullptr);
        expectFreshlyRead(blob.get());
        EXPECT_TRUE(sameTree(blob->root, expected->root));
        EXPECT_EQ(blbtest::CountersOf(blob.get()), blbtest::CountersOf(expected.get()));
    }
}

TEST(StreamReader, TypicalRoadSlotReadsBack) {
    const Bytes stream = typicalRoadStream();
    BlobGuard blob(readAll(stream));
    ASSERT_NE(blob.get(), nullptr);
    BlbNode *port = blbFindNode(blob.get(), "/config/net/port");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->size, 4u);
    EXPECT_EQ(port->dataType, 'i');
    EXPECT_EQ(memcmp(port->data, portData, 4), 0);
    EXPECT_NE(port->data, static_cast<void *>(portData));
    EXPECT_NE(port->destructor, nullptr);
}

// ---- round trips -----------------------------------------------------------

TEST(StreamRoundTrip, GivesAnEqualTreeWithItsOwnDataCopies) {
    static unsigned char mixed[] = {0x00, 0x80, 0xFF, 0x7F, 0x00};
    static unsigned char one[] = {0x80};
    BlobGuard source;
    BlbBlob *s = source.get();
    ASSERT_EQ(blbAddSlot(s, "top", mixed, sizeof mixed, 0x80, blbtest::RecordingDestructor), 0);
    ASSERT_EQ(blbAddFrame(s, "empty", 0), 0);
    ASSERT_EQ(blbAddSlot(s, "dup/x", one, 1, 0x00, nullptr), 0);
    ASSERT_EQ(blbAddSlot(s, "dup/x", mixed, 3, 0xFF, nullptr), 0);
    ASSERT_EQ(blbAddFrame(s, "dup", 0), 0);  // a second sibling of the same label
    ASSERT_EQ(blbAddSlot(s, "deep/er/\x81\xFF label with spaces", mixed, 2, 's', nullptr), 0);
    ASSERT_EQ(blbAddFrame(s, "deep/er/f", 0), 0);
    ASSERT_EQ(blbAddSlot(s, "last", one, 1, 'f', nullptr), 0);

    const Bytes stream = toStream(s);
    ASSERT_FALSE(stream.empty());
    BlobGuard copy(readAll(stream));
    ASSERT_NE(copy.get(), nullptr);
    expectFreshlyRead(copy.get());
    EXPECT_TRUE(sameTree(copy->root, s->root));
    EXPECT_EQ(blbtest::CountersOf(copy.get()), blbtest::CountersOf(s));
    EXPECT_EQ(ChildLabels(copy->root), (std::vector<std::string>{"top", "empty", "dup", "dup", "deep", "last"}));
    EXPECT_EQ(toStream(copy.get()), stream);

    // The new slots own copies released by the standard release function,
    // whatever the destructors of the source slots were.
    const BlbNode *top = copy->root->firstChild;
    EXPECT_NE(top->data, static_cast<void *>(mixed));
    EXPECT_NE(top->destructor, nullptr);
    EXPECT_NE(top->destructor, &blbtest::RecordingDestructor);
    blbtest::destroyed.clear();
    BlbBlob *c = copy.release();
    EXPECT_EQ(blbDestroy(c), 0);
    EXPECT_TRUE(blbtest::destroyed.empty());
}

// A chain of a million frames, a slot at its foot and one more frame under
// the root after it: both walks must descend and climb the whole chain.
TEST(StreamRoundTrip, MillionFramesDeep) {
    constexpr uint32_t kDepth = 1000000;
    StreamBuilder chain;
    for (uint32_t i = 0; i < kDepth; i++) chain.frame("d", 1);
    const Bytes s = chain.slot("leaf", 'b', Bytes{7}).frame("after", 0).bytes();

    BlobGuard blob(readAll(s));
    ASSERT_NE(blob.get(), nullptr);
    expectFreshlyRead(blob.get());
    EXPECT_EQ(blbtest::CountersOf(blob.get()), (blbtest::Totals{kDepth + 1, 1, kDepth + 4 + 5, 1}));
    EXPECT_EQ(ChildLabels(blob->root), (std::vector<std::string>{"d", "after"}));
    EXPECT_EQ(toStream(blob.get()), s);
}

// ---- refusals of the reader -------------------------------------------------

TEST(StreamReader, RefusesMissingOrEmptyStream) {
    blbLastError = 0;
    EXPECT_EQ(blbConvertFromStream(nullptr, 66, RecordingHandler), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
    EXPECT_EQ(readPrefix(kWorkedExample, 0), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
}

// Cut the worked example at every length. With the header as written, a cut
// inside the header is short (22) and any later cut disagrees with the
// header (21); the stream with its trailing zero byte counted disagrees too.
TEST(StreamReader, RefusesEveryTruncation) {
    Bytes padded = kWorkedExample;
    padded.push_back(0);
    for (size_t n = 0; n <= padded.size(); n++) {
        SCOPED_TRACE("length " + std::to_string(n));
        BlbBlob *blob = readPrefix(padded, n);
        if (n == kWorkedExample.size()) {
            ASSERT_NE(blob, nullptr);
            blbDestroy(blob);
            continue;
        }
        EXPECT_EQ(blob, nullptr);
        EXPECT_EQ(blbLastError, n == 0 || n >= 28 ? BLB_ERR_BAD_STREAM : BLB_ERR_SHORT_STREAM);
    }
}

// The same cuts with the data total lowered so that the header (modulo 2^32)
// agrees with the cut length: the reader must then find the cut in the root
// record or in the records themselves, never reading past it.
TEST(StreamReader, RefusesEveryTruncationThatTheHeaderAgreesWith) {
    for (size_t n = 28; n < kWorkedExample.size(); n++) {
        SCOPED_TRACE("length " + std::to_string(n));
        Bytes cut(kWorkedExample.begin(), kWorkedExample.begin() + static_cast<std::ptrdiff_t>(n));
        patchWord(cut, 24, 3u - static_cast<uint32_t>(kWorkedExample.size() - n));
        EXPECT_EQ(readAll(cut), nullptr);
        EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
    }
}

TEST(StreamReader, ChecksTheHeaderInOrder) {
    auto withVersion = [](uint32_t a, uint32_t b, uint32_t c) {
        Bytes s = kWorkedExample;
        patchWord(s, 0, a);
        patchWord(s, 4, b);
        patchWord(s, 8, c);
        return s;
    };
    const Bytes badFirst = withVersion(2, 0, 1);
    struct Case {
        const char *name;
        Bytes stream;
        size_t length;
        int status;
    } cases[] = {
        // The three version words are all read before they are compared.
        {"bad version, cut at 5", badFirst, 5, BLB_ERR_SHORT_STREAM},
        {"bad version, cut at 11", badFirst, 11, BLB_ERR_SHORT_STREAM},
        {"bad version, cut at 12", badFirst, 12, BLB_ERR_STREAM_VERSION},
        {"bad version, cut at 27", badFirst, 27, BLB_ERR_STREAM_VERSION},
        {"good version, cut at 12", kWorkedExample, 12, BLB_ERR_SHORT_STREAM},
        {"version 1 0 2", withVersion(1, 0, 2), 66, BLB_ERR_STREAM_VERSION},
        {"version 1 1 1", withVersion(1, 1, 1), 66, BLB_ERR_STREAM_VERSION},
        {"version 2 0 1", badFirst, 66, BLB_ERR_STREAM_VERSION},
        {"version 0 0 0", withVersion(0, 0, 0), 66, BLB_ERR_STREAM_VERSION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPrefix(c.stream, c.length), nullptr);
        EXPECT_EQ(blbLastError, c.status);
    }
}

// Streams whose length agrees with their header but whose records do not.
TEST(StreamReader, RefusesInconsistentRecords) {
    auto patched = [](size_t at, std::initializer_list<unsigned char> bytes) {
        Bytes s = kWorkedExample;
        std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
        return s;
    };
    auto header = [](uint32_t f, uint32_t sl, uint32_t l, uint32_t d) {
        Bytes s = kWorkedExample;
        patchWord(s, 12, f);
        patchWord(s, 16, sl);
        patchWord(s, 20, l);
        patchWord(s, 24, d);
        return s;
    };
    struct Case {
        const char *name;
        Bytes stream;
    } cases[] = {
        {"root terminator not 0x80", patched(42, {0x81})},
        {"root type not 'f'", patched(43, {'s'})},
        {"root promises two children", patched(47, {2})},
        {"frame a promises two children", patched(54, {2})},
        {"type byte neither 'f' nor 's'", patched(50, {'F'})},
        {"slot type on a frame record", patched(50, {'s'})},
        {"label starting with 0x00", patched(48, {0x00})},
        {"label holding 0x00", StreamBuilder().frame(std::string_view("a\0b", 3), 0).bytes()},
        {"empty label", StreamBuilder().frame("", 0).bytes()},
        {"slot data runs past the end", patched(61, {4})},
        {"slot size near 2^32", patched(58, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"no label terminator before the end",
         StreamBuilder().raw("abcdef").set(Word::labelBytes, 20).set(Word::rootChildren, 1).bytes()},
        // The header still sums to the length, but its totals differ from
        // what the records hold; 6 * 2^31 vanishes modulo 2^32.
        {"label and data totals traded", header(2, 1, 17, 2)},
        {"frame total off by 2^31", header(2u + 0x80000000u, 1, 16, 3)},
        {"frames traded for slots", header(3, 0, 17, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.stream), nullptr);
        EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
    }
}

// Every single-byte change to the records of the worked example is either
// refused with 21 or read into a sound blob that writes the same bytes back.
TEST(StreamReader, SingleByteChangesAreRefusedOrReadSoundly) {
    for (size_t at = 42; at < kWorkedExample.size(); at++) {
        for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0x66, 0x73, 0xFF}) {
            if (v == kWorkedExample[at]) continue;
            SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(v));
            Bytes s = kWorkedExample;
            s[at] = v;
            BlbBlob *blob = readAll(s);
            if (blob == nullptr) {
                EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
                continue;
            }
            EXPECT_TRUE(BlobIsConsistent(blob));
            EXPECT_EQ(toStream(blob), s);
            blbDestroy(blob);
        }
    }
}

// Labels of 1 to 40 bytes, so that the reader's scan for a label's end
// meets it at every place within and across its steps: any byte with some
// of its low seven bits set stands in a label, a zero byte anywhere refuses
// it, and a stream cut anywhere inside a long label (its header agreeing) is
// refused without a read past the cut.
TEST(StreamReader, FindsTheEndOfLabelsOfEveryLength) {
    for (uint32_t length = 1; length <= 40; length++) {
        for (int fill : {0x61, 0x7F, 0x81, 0xC3, 0xFF}) {
            SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(fill));
            std::string label(length, static_cast<char>(fill));
            label[length / 2] = 'm';
            const Bytes s = StreamBuilder().frame(label, 0).bytes();
            BlbBlob *blob = readAll(s);
            ASSERT_NE(blob, nullptr);
            EXPECT_EQ(ChildLabels(blob->root), std::vector<std::string>{label});
            blbDestroy(blob);
        }
        for (uint32_t at = 0; at < length; at++) {
            SCOPED_TRACE("length " + std::to_string(length) + ", zero at " + std::to_string(at));
            std::string label(length, 'b');
            label[at] = '\0';
            EXPECT_EQ(readAll(StreamBuilder().frame(label, 0).bytes()), nullptr);
            EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
        }
    }
    const Bytes whole = StreamBuilder().frame(std::string(40, 'c'), 0).bytes();
    for (size_t n = whole.size() - 46; n < whole.size() - 6; n++) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        patchWord(cut, 20, 54u - static_cast<uint32_t>(whole.size() - n));
        EXPECT_EQ(readAll(cut), nullptr);
        EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
    }
}

// Slots of 0 to 40 bytes, so that every way a short copy is made (bytes,
// two words, two pieces of 16, one call) carries each byte both ways.
TEST(StreamRoundTrip, CarriesDataOfEveryShortSize) {
    BlobGuard b(blbInitialize(RecordingHandler));
    std::vector<Bytes> data;
    for (uint32_t size = 1; size <= 40; size++) {
        Bytes d(size);
        for (uint32_t i = 0; i < size; i++) d[i] = static_cast<unsigned char>(size * 7 + i * 13 + 1);
        data.push_back(d);
    }
    for (uint32_t size = 1; size <= 40; size++)
        ASSERT_EQ(blbAddSlot(b.get(), ("s" + std::to_string(size)).c_str(), data[size - 1].data(), size, 'd', nullptr), 0);
    const Bytes s = toStream(b.get());
    BlbBlob *read = readAll(s);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(sameTree(b->root, read->root));
    EXPECT_EQ(toStream(read), s);
    blbDestroy(read);
}

// ---- what the reader accepts ---------------------------------------------------

TEST(StreamReader, AcceptsEmptySlotsOddLabelsAndAnyRootLabel) {
    // A slot of size 0 gets its own (non-null) data copy, one zero byte,
    // released with it.
    {
        const Bytes s = StreamBuilder().slot("z", 'q', "").bytes();
        BlobGuard blob(readAll(s));
        ASSERT_NE(blob.get(), nullptr);
        const BlbNode *z = blob->root->firstChild;
        EXPECT_EQ(z->size, 0u);
        EXPECT_EQ(z->dataType, 'q');
        ASSERT_NE(z->data, nullptr);
        EXPECT_EQ(*static_cast<const unsigned char *>(z->data), 0);
        EXPECT_EQ(toStream(blob.get()), s);
    }
    // A label holding "/" is taken as it stands: reached by traversal, not by path.
    {
        const Bytes s = StreamBuilder().slot("a/b", 1, Bytes{9}).bytes();
        BlobGuard blob(readAll(s));
        ASSERT_NE(blob.get(), nullptr);
        EXPECT_STREQ(blob->root->firstChild->label, "a/b");
        EXPECT_EQ(blbFindNode(blob.get(), "a/b"), nullptr);
        EXPECT_EQ(toStream(blob.get()), s);
    }
    // The root record's label bytes are stepped over; the root keeps its own.
    {
        Bytes s = kWorkedExample;
        memset(s.data() + 28, 'X', 14);
        BlobGuard blob(readAll(s));
        ASSERT_NE(blob.get(), nullptr);
        EXPECT_STREQ(blob->root->label, "___BLOBROOT___");
        EXPECT_EQ(toStream(blob.get()), kWorkedExample);
    }
}

TEST(StreamReader, SharesNoMemoryWithTheStream) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kWorkedExample.size()]);
    memcpy(buffer.get(), kWorkedExample.data(), kWorkedExample.size());
    BlobGuard blob(blbConvertFromStream(buffer.get(), static_cast<uint32_t>(kWorkedExample.size()), RecordingHandler));
    ASSERT_NE(blob.get(), nullptr);
    buffer.reset();  // the blob must not point into the released stream
    const BlbNode *b = blob->root->firstChild->firstChild;
    EXPECT_STREQ(b->label, "b");
    EXPECT_EQ(memcmp(b->data, workedData, 3), 0);
}

TEST(StreamReader, NullHandler) {
    // Refused before the blob is made: the stream's own status.
    EXPECT_EQ(readPrefix(kWorkedExample, 0, nullptr), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_BAD_STREAM);
    EXPECT_EQ(readPrefix(kWorkedExample, 20, nullptr), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_SHORT_STREAM);
    Bytes badVersion = kWorkedExample;
    badVersion[11] = 2;
    EXPECT_EQ(readAll(badVersion, nullptr), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_STREAM_VERSION);
    // A well-formed stream: no blob can be made, and 20 is left.
    EXPECT_EQ(readAll(kWorkedExample, nullptr), nullptr);
    EXPECT_EQ(blbLastError, BLB_ERR_BAD_ARGUMENT);
}

// ---- refusals of the writer -------------------------------------------------

TEST(StreamWriter, NullBlobLeavesThePointerAlone) {
    unsigned char *buffer = kPoison;
    blbLastError = 0;
    EXPECT_EQ(blbConvertToStream(nullptr, &buffer), 0u);
    EXPECT_EQ(blbLastError, BLB_ERR_NO_BLOB);
    EXPECT_EQ(buffer, kPoison);
}

// Blobs whose stream could not be written or would not read back: 0, null,
// 12, nothing written past the buffer, the blob unchanged.
TEST(StreamWriter, RefusesStreamsThatCannotBeCarried) {
    static unsigned char small[1] = {0};
    struct Case {
        const char *name;
        void (*build)(BlbBlob *);
    } cases[] = {
        {"frame label holding 0x80", [](BlbBlob *b) { ASSERT_EQ(blbAddFrame(b, "a/x\x80y", 0), 0); }},
        {"slot label holding 0x80", [](BlbBlob *b) { ASSERT_EQ(blbAddSlot(b, "\x80", small, 1, 0, nullptr), 0); }},
        // The data total wraps to 0: the tree holds 2^32 bytes more than it says.
        {"data total wrapped",
         [](BlbBlob *b) {
             ASSERT_EQ(blbAddSlot(b, "x", small, 0x80000000u, 0, nullptr), 0);
             ASSERT_EQ(blbAddSlot(b, "y", small, 0x80000000u, 0, nullptr), 0);
         }},
        // 48 + 7 + 1 + size = 2^32 - 1: the trailing zero byte no longer fits.
        {"stream of 2^32 - 1 bytes",
         [](BlbBlob *b) { ASSERT_EQ(blbAddSlot(b, "x", small, 0xFFFFFFFFu - 56u, 0, nullptr), 0); }},
        {"label total lower than the tree holds", [](BlbBlob *b) {
             ASSERT_EQ(blbAddFrame(b, "abc", 0), 0);
             b->labelBytes -= 1;
         }},
        {"data total higher than the tree holds", [](BlbBlob *b) {
             ASSERT_EQ(blbAddSlot(b, "x", small, 1, 0, nullptr), 0);
             b->dataBytes += 1;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlobGuard blob;
        c.build(blob.get());
        const blbtest::Totals counters = blbtest::CountersOf(blob.get());
        unsigned char *buffer = kPoison;
        blbLastError = 0;
        EXPECT_EQ(blbConvertToStream(blob.get(), &buffer), 0u);
        EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(blbtest::CountersOf(blob.get()), counters);
        EXPECT_EQ(blob->current, blob->root);
        // Put the counters right again so that the blob is released cleanly.
        blbtest::Totals t;
        std::string fault;
        t = blbtest::Recount(blob->root, &fault);
        blob->labelBytes = t.labelBytes - 14;
        blob->dataBytes = t.dataBytes;
    }
}

}  // namespace
