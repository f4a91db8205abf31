// The frame index under hostile labels. This program links its own static
// copy of the library built with VODOV32_INDEX_CHECKS, which lets it see how
// long a frame's longest probe run is and give the index a weak hash of its
// own choosing.
//
// Labels that collide under a plain 32-bit FNV-1a in their low 22 bits (the
// generator below makes them) and the sequential labels k0..k99999 must each
// leave short probe runs, whether the frame was read from a text (the reader
// links them all and the first lookup indexes them) or grown child by child
// under an index. A weak hash makes a long run; the index must rebuild itself
// out of it.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "blob_check.h"
#include "index_checks.h"
#include "label_hash.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;

namespace {

constexpr size_t kLabels = 100000;

uint32_t fnv1a(const char *p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}
uint32_t fnv1aFrom(uint32_t h, const std::string &s) {
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Labels whose FNV-1a hashes agree in their low 22 bits, made as the bits of
// FNV-1a allow: the low bits of its state depend only on the low bits of the
// state before, so two blocks of six letters or digits that lead from one
// state to the same low 22 bits can stand for each other. Seventeen such
// pairs, each found by a birthday search from where the one before leads,
// give 2^17 labels of 102 characters.
std::vector<std::string> collidingLabels(size_t count) {
    constexpr uint32_t kLow = (uint32_t{1} << 22) - 1;
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::mt19937_64 random(20270105);
    std::vector<std::pair<std::string, std::string>> pairs;
    uint32_t state = 2166136261u;
    while ((size_t{1} << pairs.size()) < count) {
        std::unordered_map<uint32_t, std::string> seen;
        for (;;) {
            std::string block;
            for (int i = 0; i < 6; i++) block += kAlphabet[random() % (sizeof kAlphabet - 1)];
            const auto [at, fresh] = seen.emplace(fnv1aFrom(state, block) & kLow, block);
            if (fresh || at->second == block) continue;
            pairs.emplace_back(at->second, block);
            state = fnv1aFrom(state, block);  // the next pair starts where both lead
            break;
        }
    }
    std::vector<std::string> labels;
    for (size_t i = 0; i < count; i++) {
        std::string label;
        for (size_t p = 0; p < pairs.size(); p++) label += (i >> p & 1) ? pairs[p].second : pairs[p].first;
        labels.push_back(label);
    }
    return labels;
}

std::vector<std::string> sequentialLabels(size_t count) {
    std::vector<std::string> labels;
    for (size_t i = 0; i < count; i++) labels.push_back("k" + std::to_string(i));
    return labels;
}

// The text of one frame "w" holding a slot for each label, then the label
// path "x/y", which the reader resolves by a lookup in w.
std::string frameText(const std::vector<std::string> &labels) {
    std::string text = "(\"w\"\n";
    for (const std::string &label : labels) text += " \"" + label + "\":s::\"v\"\n";
    text += " \"x/y\":s::\"v\"\n)\n";
    return text;
}

BlbBlob *readFrame(const std::vector<std::string> &labels) {
    const std::string text = frameText(labels);
    BlbBlob *blob = nullptr;
    const int rc = blbReadText(text.data(), text.size(), &blob, blbtest::RecordingHandler, nullptr);
    EXPECT_EQ(rc, BLB_PARSE_EOF);
    return blob;
}

// The same frame grown by adds into w, an index being there from its eighth
// child on.
BlbBlob *growFrame(const std::vector<std::string> &labels) {
    static const char value[] = "v";
    BlbBlob *blob = blbInitialize(blbtest::RecordingHandler);
    EXPECT_EQ(blbAddFrame(blob, "w", 1), 0);
    for (size_t i = 0; i < labels.size(); i++) {
        EXPECT_EQ(blbAddSlot(blob, labels[i].c_str(), const_cast<char *>(value), 1, 's', nullptr), 0);
        if (i == 8) {
            EXPECT_NE(blbFindNode(blob, labels[0].c_str()), nullptr);  // builds the index
        }
    }
    EXPECT_EQ(blbAddSlot(blob, "x/y", const_cast<char *>(value), 1, 's', nullptr), 0);
    return blob;
}

// w holds the labels in their order, then x; every label finds its own
// child; x/y is found.
::testing::AssertionResult FrameHolds(BlbBlob *b, const std::vector<std::string> &labels) {
    const BlbNode *w = blbFindNode(b, "/w");
    if (w == nullptr) return ::testing::AssertionFailure() << "no /w";
    const BlbNode *child = w->firstChild;
    for (const std::string &label : labels) {
        if (child == nullptr || label != child->label)
            return ::testing::AssertionFailure() << "child order differs at " << label;
        const BlbNode *found = blbFindNode(b, ("/w/" + label).c_str());
        if (found != child) return ::testing::AssertionFailure() << label << " finds another node";
        child = child->next;
    }
    if (child == nullptr || strcmp(child->label, "x") != 0 || child->next != nullptr)
        return ::testing::AssertionFailure() << "x is not the last child";
    if (blbFindNode(b, "/w/x/y") == nullptr) return ::testing::AssertionFailure() << "no /w/x/y";
    if (blbFindNode(b, "/w/absent") != nullptr) return ::testing::AssertionFailure() << "an absent label found";
    return BlobIsConsistent(b);
}

// Under a random hash a table of 2^18 slots holding 10^5 labels has runs of
// 20 to 40 slots; under an unkeyed FNV-1a the labels below make one run of 10^5.
constexpr uint32_t kShortRun = 100;

TEST(FrameIndex, HostileAndSequentialLabelsLeaveShortRuns) {
    const std::vector<std::string> colliding = collidingLabels(kLabels);
    for (size_t i = 1; i < colliding.size(); i++) {
        ASSERT_EQ(fnv1a(colliding[i].data(), colliding[i].size()) & 0x3FFFFF,
                  fnv1a(colliding[0].data(), colliding[0].size()) & 0x3FFFFF)
            << "the generator made a label that does not collide: " << colliding[i];
        ASSERT_NE(colliding[i], colliding[i - 1]);
    }
    struct LabelSet {
        const char *name;
        const std::vector<std::string> labels;
    };
    const LabelSet sets[] = {{"colliding under FNV-1a", colliding}, {"k0 to k99999", sequentialLabels(kLabels)}};
    struct Way {
        const char *name;
        BlbBlob *(*make)(const std::vector<std::string> &);
    };
    const Way ways[] = {{"read from a text", readFrame}, {"grown under its index", growFrame}};
    for (const LabelSet &set : sets) {
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(set.name) + ", " + way.name);
            BlobGuard b(way.make(set.labels));
            ASSERT_NE(b.get(), nullptr);
            EXPECT_TRUE(FrameHolds(b.get(), set.labels));
            const vodov32::IndexShape shape = vodov32::indexShape(blbFindNode(b.get(), "/w"));
            EXPECT_EQ(shape.labels, kLabels + 1);
            EXPECT_GT(shape.slots, 0u);
            EXPECT_LE(shape.longestRun, kShortRun) << "in a table of " << shape.slots << " slots";
        }
    }
}

// A weak hash for the labels while the test runs, put back at its end.
struct WeakHash {
    explicit WeakHash(uint32_t (*hash)(uint64_t, const char *, size_t) noexcept) {
        vodov32::labelHashForChecks = hash;
    }
    ~WeakHash() { vodov32::labelHashForChecks = nullptr; }
};

// The seed of the first table hashed while a weak hash is set.
std::atomic<uint64_t> firstSeed{0};
std::atomic<bool> seedTaken{false};

// FNV-1a under the first table's seed, and a sound hash under any other: a
// key that went wrong, which a rebuild under a new seed leaves behind.
uint32_t weakForTheFirstSeed(uint64_t seed, const char *name, size_t len) noexcept {
    bool expected = false;
    if (seedTaken.compare_exchange_strong(expected, true)) firstSeed = seed;
    if (seed == firstSeed) return fnv1a(name, len);
    return static_cast<uint32_t>(vodov32::hashLabelBytes({seed, ~seed}, name, len));
}

// FNV-1a whatever the seed: nothing a rebuild can mend.
uint32_t weakForEverySeed(uint64_t, const char *name, size_t len) noexcept { return fnv1a(name, len); }

TEST(FrameIndex, ALongRunIsRebuiltUnderANewSeed) {
    const std::vector<std::string> labels = collidingLabels(20000);
    for (const auto way : {readFrame, growFrame}) {
        seedTaken = false;
        WeakHash weak(weakForTheFirstSeed);
        BlobGuard b(way(labels));
        ASSERT_NE(b.get(), nullptr);
        EXPECT_TRUE(FrameHolds(b.get(), labels));
        // The weak hash would leave one run of 20,000 slots. A sound one may
        // fill this table up to three quarters, where runs past 100 slots
        // happen now and then; the index's own bound is 16 slots per
        // doubling of the table.
        const vodov32::IndexShape shape = vodov32::indexShape(blbFindNode(b.get(), "/w"));
        EXPECT_LE(shape.longestRun, 16u * static_cast<uint32_t>(std::bit_width(shape.slots - 1)))
            << "in a table of " << shape.slots << " slots";
    }
}

// When no seed helps, the index stays true: every lookup finds what a scan
// would, and the children keep their order.
TEST(FrameIndex, AHashThatNoSeedMendsStillFindsEveryLabel) {
    const std::vector<std::string> labels = collidingLabels(3000);
    WeakHash weak(weakForEverySeed);
    for (const auto way : {readFrame, growFrame}) {
        BlobGuard b(way(labels));
        ASSERT_NE(b.get(), nullptr);
        EXPECT_TRUE(FrameHolds(b.get(), labels));
        EXPECT_GT(vodov32::indexShape(blbFindNode(b.get(), "/w")).longestRun, 2000u);
    }
}

// The rounds, the finish and the reading of the message as little-endian
// words, on any machine: SipHash-2-4's published vectors (key 00..0f,
// message 00..len-1) run through the same code as the index's 1-3.
TEST(LabelHash, SipHashGivesThePublishedVectors) {
    const vodov32::HashKey key = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    unsigned char message[16];
    for (unsigned i = 0; i < sizeof message; i++) message[i] = static_cast<unsigned char>(i);
    struct Vector {
        size_t length;
        uint64_t hash;
    };
    // The published vectors for messages of 0 to 16 bytes: every length of
    // the last partial word, and a whole word before it.
    const Vector vectors[] = {
        {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull},
        {2, 0x0d6c8009d9a94f5aull}, {3, 0x85676696d7fb7e2dull},
        {4, 0xcf2794e0277187b7ull}, {5, 0x18765564cd99a68dull},
        {6, 0xcbc9466e58fee3ceull}, {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull}, {9, 0x9e0082df0ba9e4b0ull},
        {10, 0x7a5dbbc594ddb9f3ull}, {11, 0xf4b32f46226bada7ull},
        {12, 0x751e8fbc860ee5fbull}, {13, 0x14ea5627c0843d90ull},
        {14, 0xf723ca908e7af2eeull}, {15, 0xa129ca6149be45e5ull},
        {16, 0x3f2acc7f57c29bdbull}};
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.length);
        EXPECT_EQ((vodov32::sipHash<2, 4>(key, message, v.length)), v.hash);
    }
}

// Threads whose first lookups come at once draw the process's key without
// a lock: each blob's lookups work, and every thread sees one key (the
// ThreadSanitizer build runs this too). Each test runs in a process of its
// own under ctest, so these are the process's first lookups there.
// Without the system's random source the key is still one of its own: made
// from the clocks and the process's addresses, it differs from one moment to
// the next and is never the zero key.
TEST(LabelHash, AKeyWithoutTheSystemsRandomSourceIsNeverFixed) {
    const vodov32::HashKey first = vodov32::keyWithoutSystemRandom();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const vodov32::HashKey second = vodov32::keyWithoutSystemRandom();
    EXPECT_FALSE(first.k0 == 0 && first.k1 == 0);
    EXPECT_FALSE(first.k0 == second.k0 && first.k1 == second.k1);
}

void quietHandler(const char *, int, const char *) {}

TEST(LabelHash, FirstLookupsOnThreadsAtOnceShareOneKey) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<vodov32::HashKey> keys(kThreads);
    std::vector<int> found(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            BlbBlob *b = blbInitialize(quietHandler);
            static const char value[] = "v";
            blbAddFrame(b, "w", 1);
            for (int i = 0; i < 64; i++)
                blbAddSlot(b, ("c" + std::to_string(i)).c_str(), const_cast<char *>(value), 1, 's', nullptr);
            ready++;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < 64; i++) found[t] += blbFindNode(b, ("/w/c" + std::to_string(i)).c_str()) != nullptr;
            keys[t] = vodov32::tableKey(0);
            blbDestroy(b);
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(found[t], 64);
        EXPECT_EQ(keys[t].k0, keys[0].k0);
        EXPECT_EQ(keys[t].k1, keys[0].k1);
    }
    EXPECT_FALSE(keys[0].k0 == 0 && keys[0].k1 == 0);
}

}  // namespace
