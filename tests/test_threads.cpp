// Blobs that exchanged nodes by moves, then each used on a thread of its own.
// A moved node stays in a block of the blob that made it, so two threads then
// release, and cut, pieces of the same blocks: the blobs must still share
// nothing that the two threads could spoil (the sanitizer runs of the suite
// see every byte), and nothing may be lost or given back twice, whichever
// blob goes first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "blob_check.h"
#include "text_file.h"
#include "vodov32.h"

namespace {

void quietHandler(const char *, int, const char *) {}

// A slot of x at path holding a copy of value, released with free.
bool addCopy(BlbBlob *x, const std::string &path, uint32_t value) {
    void *data = malloc(sizeof value);
    if (data == nullptr) return false;
    memcpy(data, &value, sizeof value);
    if (blbAddSlot(x, path.c_str(), data, sizeof value, 'u', free) == 0) return true;
    free(data);
    return false;
}

// The tree the readers make their blobs from: /in with slots and a nested
// frame, and /keep, which stays where it was read.
BlbBlob *sourceTree() {
    BlbBlob *b = blbInitialize(quietHandler);
    if (b == nullptr) return nullptr;
    for (uint32_t i = 0; i < 40; i++) addCopy(b, "/in/s" + std::to_string(i), i);
    for (uint32_t i = 0; i < 10; i++) addCopy(b, "/in/deep/d/e" + std::to_string(i), i);
    for (uint32_t i = 0; i < 20; i++) addCopy(b, "/keep/k" + std::to_string(i), i);
    return b;
}

// One blob of a pair and what its thread does with it. home is the blob's
// own frame, foreign the frame that came from the other blob.
struct Side {
    BlbBlob *blob = nullptr;
    const char *home = nullptr;
    const char *foreign = nullptr;
    int failures = 0;  // calls that did not do what they should
};

void expect(Side &side, bool ok) {
    if (!ok) side.failures++;
}

// One round of work on the side's blob: adds, deletes of its own nodes and
// of the other blob's, moves back and forth within the blob, copies and
// stream writes.
void round(Side &side, int i) {
    BlbBlob *const x = side.blob;
    BlbNode *const home = blbFindNode(x, side.home);
    BlbNode *const foreign = blbFindNode(x, side.foreign);
    expect(side, home != nullptr && foreign != nullptr);
    if (home == nullptr || foreign == nullptr) return;
    switch (i % 6) {
    case 0:
        expect(side, addCopy(x, std::string(side.home) + "/n" + std::to_string(i), static_cast<uint32_t>(i)));
        break;
    case 1:
        if (BlbNode *victim = foreign->firstChild; victim != nullptr)
            expect(side, blbDeleteCurrentNode(x, &victim) == 0);
        break;
    case 2:
        if (foreign->lastChild != nullptr) expect(side, blbMoveNode(x, foreign->lastChild, x, home) == 0);
        if (home->firstChild != nullptr) expect(side, blbMoveNode(x, home->firstChild, x, foreign) == 0);
        break;
    case 3:
        if (home->lastChild != nullptr) expect(side, blbCopyNode(x, home->lastChild, x, foreign) == 0);
        break;
    case 4: {
        unsigned char *bytes = nullptr;
        expect(side, blbConvertToStream(x, &bytes) != 0 && bytes != nullptr);
        free(bytes);
        break;
    }
    default:
        if (home->childCount > 30) {
            BlbNode *victim = home->firstChild;
            expect(side, blbDeleteCurrentNode(x, &victim) == 0);
        }
        break;
    }
}

// Rounds of work, then the blob goes: either at once, or after waiting for
// the other side's blob to go (and a few more rounds with nodes whose block's
// maker is gone).
void work(Side &side, int rounds, std::atomic<bool> *waitFor, std::atomic<bool> *signal) {
    for (int i = 0; i < rounds; i++) round(side, i);
    if (waitFor != nullptr) {
        while (!waitFor->load(std::memory_order_acquire)) std::this_thread::yield();
        for (int i = 0; i < rounds / 4; i++) round(side, i);
    }
    expect(side, blbtest::BlobFault(side.blob).empty());
    expect(side, blbDestroy(side.blob) == 0);
    side.blob = nullptr;
    if (signal != nullptr) signal->store(true, std::memory_order_release);
}

TEST(Threads, BlobsThatExchangedNodesByMovesWorkOnTwoThreads) {
    constexpr int kPairs = 240;
    constexpr int kRounds = 250;  // 120,000 rounds over both threads of all pairs

    // The readers' blobs come from this stream and this text file.
    BlbBlob *source = sourceTree();
    ASSERT_NE(source, nullptr);
    unsigned char *bytes = nullptr;
    const uint32_t length = blbConvertToStream(source, &bytes);
    ASSERT_NE(bytes, nullptr);
    const std::vector<unsigned char> stream(bytes, bytes + length);
    free(bytes);
    // A scratch file of this run's own: suites of two builds may run at once.
    const blbtest::TextFile scratch;
    const std::string &textPath = scratch.path;
    FILE *out = fopen(textPath.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(blbBlobToFile(source, out, 0), 0);
    ASSERT_EQ(fclose(out), 0);
    ASSERT_EQ(blbDestroy(source), 0);

    int failures = 0;
    for (int pair = 0; pair < kPairs; pair++) {
        Side a{blbInitialize(quietHandler), "/own", "/in"};
        Side r{nullptr, "/keep", "/give"};
        if (pair % 2 == 0) {
            r.blob = blbConvertFromStream(stream.data(), static_cast<uint32_t>(stream.size()), quietHandler);
        } else {
            ASSERT_EQ(blbFileToBlob(textPath.c_str(), &r.blob, quietHandler), BLB_PARSE_EOF);
        }
        ASSERT_NE(a.blob, nullptr);
        ASSERT_NE(r.blob, nullptr);
        for (uint32_t i = 0; i < 20; i++) ASSERT_TRUE(addCopy(a.blob, "/own/o" + std::to_string(i), i));
        for (uint32_t i = 0; i < 30; i++) ASSERT_TRUE(addCopy(a.blob, "/give/g" + std::to_string(i), i));
        for (uint32_t i = 0; i < 5; i++) ASSERT_TRUE(addCopy(a.blob, "/give/sub/x" + std::to_string(i), i));
        // Both ways: a's nodes (its current block among theirs) into r, and
        // r's nodes, cut from the readers' small blocks, into a; then one
        // more slot each way, into the other's own frame.
        ASSERT_EQ(blbMoveNodeByName(a.blob, "/give", r.blob, "/"), 0);
        ASSERT_EQ(blbMoveNodeByName(r.blob, "/in", a.blob, "/"), 0);
        ASSERT_EQ(blbMoveNodeByName(a.blob, "/own/o0", r.blob, "/keep"), 0);
        ASSERT_EQ(blbMoveNodeByName(r.blob, "/keep/k0", a.blob, "/own"), 0);

        // Pair by pair: both go when done, a goes first, r goes first.
        std::atomic<bool> aGone{false}, rGone{false};
        const int order = pair % 3;
        std::thread ta(work, std::ref(a), kRounds, order == 2 ? &rGone : nullptr, order == 1 ? &aGone : nullptr);
        std::thread tr(work, std::ref(r), kRounds, order == 1 ? &aGone : nullptr, order == 2 ? &rGone : nullptr);
        ta.join();
        tr.join();
        failures += a.failures + r.failures;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
