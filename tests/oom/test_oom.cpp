// Allocation-failure injection. This program links its own static copy of the
// library built with the allocation route's hooks, so that every allocation
// the library makes passes through this file, with the place in the library
// that asked, and the Nth allocation made while a scenario is armed can be
// made to fail: once only, or from the Nth on. Each scenario is run with
// N = 1, 2, ... until it completes without reaching the Nth allocation, and
// every run must end with the documented result for a memory failure, sound
// trees, usable and releasable blobs, and as many live allocations as before.
//
// Live allocations are counted by address: what the library allocated and
// has not given back, through its own release or through the release
// function its slots and buffers are released with. Test data is allocated
// before a scenario is armed and is never counted.

#include <gtest/gtest.h>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "allocation_hooks.h"
#include "blob_check.h"
#include "vodov32.h"

namespace {

enum class Mode { Once, FromThenOn };

struct Injector {
    bool armed = false;
    Mode mode = Mode::Once;
    long failAt = 0;
    long seen = 0;       // allocations asked for since arming
    bool injected = false;
};
Injector injector;

// What the library allocated and has not released, by address.
std::unordered_set<void *> *liveBlocks = nullptr;
size_t liveCount() { return liveBlocks == nullptr ? 0 : liveBlocks->size(); }

// Distinct places in the library whose allocation was made to fail, as
// offsets into the program.
std::set<uintptr_t> *failedSites = nullptr;

void recordSite(void *site) {
    auto at = reinterpret_cast<uintptr_t>(site);
#if defined(__unix__) || defined(__APPLE__)
    Dl_info info;
    if (dladdr(site, &info) != 0 && info.dli_fbase != nullptr) at -= reinterpret_cast<uintptr_t>(info.dli_fbase);
#endif
    if (failedSites == nullptr) failedSites = new std::set<uintptr_t>;
    failedSites->insert(at);
}

// Whether this allocation, asked for from site, is to fail.
bool refuse(void *site) {
    if (!injector.armed) return false;
    long k = ++injector.seen;
    bool fail = injector.mode == Mode::Once ? k == injector.failAt : k >= injector.failAt;
    if (fail && !injector.injected) {
        injector.injected = true;
        recordSite(site);
    }
    return fail;
}

void arm(long n, Mode mode) {
    injector.failAt = n;
    injector.mode = mode;
    injector.seen = 0;
    injector.injected = false;
    injector.armed = true;
}
void disarm() { injector.armed = false; }

void track(void *p) {
    if (liveBlocks == nullptr) liveBlocks = new std::unordered_set<void *>;
    liveBlocks->insert(p);
}

// Zeroed allocations so far, armed or not: the frame index asks for its
// tables so, and nodes and their blocks never are.
long zeroedAllocations = 0;

void *hookAllocate(size_t size, bool zeroed, void *site) {
    if (zeroed) zeroedAllocations++;
    if (refuse(site)) return nullptr;
    void *p = zeroed ? std::calloc(1, size) : std::malloc(size);
    if (p != nullptr) track(p);
    return p;
}
void *hookReallocate(void *p, size_t size, void *site) {
    if (refuse(site)) return nullptr;
    void *q = std::realloc(p, size);
    if (q != nullptr) {
        if (p != nullptr) liveBlocks->erase(p);
        track(q);
    }
    return q;
}

// The release of the library's memory and of the buffers and slot data it
// hands out; also fine for memory this file allocated itself.
void releaseData(void *p) {
    if (p != nullptr && liveBlocks != nullptr) liveBlocks->erase(p);
    std::free(p);
}

const bool hooksSet = [] {
    vodov32::allocationHooks = {hookAllocate, hookReallocate, releaseData};
    return true;
}();

}  // namespace

namespace {

using blbtest::BlobIsConsistent;
using blbtest::RecordingHandler;

// Heap data for a slot, made before arming.
void *heapBytes(const char *text, size_t n) {
    void *p = std::malloc(n);
    std::memcpy(p, text, n);
    return p;
}

// Runs body(n, mode) for N = 1, 2, ... in both modes until a run no longer
// reaches the Nth allocation. The body arms and disarms the injector itself.
template <class Body>
long exhaust(Body body) {
    long most = 0, runs = 0;
    for (Mode mode : {Mode::Once, Mode::FromThenOn}) {
        for (long n = 1;; n++) {
            SCOPED_TRACE((mode == Mode::Once ? "allocation " : "allocations from ") + std::to_string(n) + " failing");
            size_t before = liveCount();
            body(n, mode);
            runs++;
            EXPECT_FALSE(injector.armed);
            EXPECT_EQ(liveCount(), before) << "allocations leaked";
            if (::testing::Test::HasFailure()) return runs;
            if (!injector.injected) break;
            most = std::max(most, n);
            if (n > 100000) {
                ADD_FAILURE() << "the scenario does not end";
                return runs;
            }
        }
    }
    EXPECT_GT(most, 0) << "the scenario allocates nothing";
    ::testing::Test::RecordProperty("runs", static_cast<int>(runs));
    ::testing::Test::RecordProperty("allocations", static_cast<int>(most));
    return runs;
}

// blbInitialize under a memory failure: null, the handler told, the status
// cell untouched. The blob otherwise.
BlbBlob *initialize() {
    size_t calls = blbtest::handlerCalls.size();
    blbLastError = 777;
    BlbBlob *b = blbInitialize(RecordingHandler);
    if (b == nullptr) {
        EXPECT_EQ(blbLastError, 777);
        EXPECT_EQ(blbtest::handlerCalls.size(), calls + 1);
        if (blbtest::handlerCalls.size() == calls + 1) {
            EXPECT_EQ(blbtest::handlerCalls.back().line, 65);
            EXPECT_EQ(blbtest::handlerCalls.back().message, "Unable to initialize");
        }
    }
    return b;
}

// An int-status call that may run out of memory: 0, or -1 with 12.
void expectDoneOrFailed(int result) {
    if (result != 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
    } else {
        EXPECT_EQ(blbLastError, BLB_OK);
    }
}

// After a run: the blob is sound, still takes a node, and is then destroyed.
void checkUsableThenDestroy(BlbBlob *b) {
    ASSERT_TRUE(BlobIsConsistent(b));
    EXPECT_EQ(blbAddFrame(b, "/after/the/failure", 0), 0);
    EXPECT_NE(blbFindNode(b, "/after/the/failure"), nullptr);
    EXPECT_TRUE(BlobIsConsistent(b));
    EXPECT_EQ(blbDestroy(b), 0);
}

// A source tree for the copy, stream and text scenarios: frames, slots that
// release their data with free, a frame nested depth levels deep.
BlbBlob *sourceTree(int depth) {
    BlbBlob *b = blbInitialize(RecordingHandler);
    blbAddSlot(b, "config/net/port", heapBytes("\x1f\x90", 2), 2, 'n', &releaseData);
    blbAddSlot(b, "config/name", heapBytes("vodov32 \"quoted\"\n", 17), 17, 't', &releaseData);
    blbAddFrame(b, "config/empty", 0);
    blbAddSlot(b, "top", heapBytes("\x80\x81\x00z", 4), 4, 0x00, &releaseData);
    std::string path = "/deep";
    for (int i = 0; i < depth; i++) path += "/d";
    blbAddSlot(b, (path + "/leaf").c_str(), heapBytes("leaf", 4), 4, 'l', &releaseData);
    return b;
}

long totalRuns = 0;

TEST(AllocationFailure, AddingFramesAndSlots) {
    totalRuns += exhaust([](long n, Mode mode) {
        struct Add {
            const char *path;
            char kind;  // 'f' frame, 's' slot
            int makeCurrent;
        };
        static const Add adds[] = {{"config/net/port", 's', 0}, {"a/b/c", 'f', 1}, {"x", 's', 0},
                                   {"/y/z", 'f', 0},            {"d/e", 's', 0},  {"/a/b/c/s", 's', 0}};
        void *data[6];
        for (void *&d : data) d = heapBytes("data", 4);
        arm(n, mode);
        BlbBlob *b = initialize();
        if (b == nullptr) {
            disarm();
            for (void *d : data) releaseData(d);
            return;
        }
        std::vector<std::string> added;  // absolute paths of what was reported added
        std::string base = "/";           // where relative paths start
        for (size_t i = 0; i < 6; i++) {
            BlbNode *before = b->current;
            int r = adds[i].kind == 'f' ? blbAddFrame(b, adds[i].path, adds[i].makeCurrent)
                                        : blbAddSlot(b, adds[i].path, data[i], 4, 'd', &releaseData);
            expectDoneOrFailed(r);
            if (r != 0 || adds[i].makeCurrent == 0) {
                EXPECT_EQ(b->current, before);
            }
            if (r != 0 || adds[i].kind == 'f') releaseData(data[i]);  // a refused slot does not adopt its data
            if (r != 0) continue;
            std::string absolute = adds[i].path[0] == '/' ? adds[i].path : base + adds[i].path;
            added.push_back(absolute);
            if (adds[i].makeCurrent == 1) base = absolute + "/";
        }
        disarm();
        EXPECT_TRUE(BlobIsConsistent(b));
        blbCloseFrame(b);
        blbCloseFrame(b);
        blbCloseFrame(b);
        // Nothing that was reported added is lost.
        EXPECT_TRUE(b->current == b->root);
        for (const std::string &p : added) EXPECT_NE(blbFindNode(b, p.c_str()), nullptr) << p;
        checkUsableThenDestroy(b);
    });
}

TEST(AllocationFailure, CopyingWithinAndBetweenBlobs) {
    totalRuns += exhaust([](long n, Mode mode) {
        BlbBlob *s = sourceTree(3);
        BlbBlob *t = blbInitialize(RecordingHandler);
        blbAddFrame(t, "dst", 1);
        blbOpenFrameByName(s, "/config/net");
        BlbNode *const sourceCurrent = s->current;
        BlbNode *const targetCurrent = t->current;
        arm(n, mode);
        expectDoneOrFailed(blbCopyNode(s, blbFindNode(s, "/config"), t, blbFindNode(t, "/dst")));
        expectDoneOrFailed(blbCopyNodeByName(s, "/", t, "/dst"));
        expectDoneOrFailed(blbCopyNodeByName(s, "/deep", s, "/config/empty"));
        disarm();
        EXPECT_EQ(s->current, sourceCurrent);
        EXPECT_EQ(t->current, targetCurrent);
        EXPECT_TRUE(BlobIsConsistent(s));
        EXPECT_TRUE(BlobIsConsistent(t));
        checkUsableThenDestroy(s);
        checkUsableThenDestroy(t);
    });
}

TEST(AllocationFailure, CopyingADeepChain) {
    // Deeper than the copy walk's first room for the frames it has entered.
    totalRuns += exhaust([](long n, Mode mode) {
        BlbBlob *s = sourceTree(140);
        BlbBlob *t = blbInitialize(RecordingHandler);
        arm(n, mode);
        expectDoneOrFailed(blbCopyNodeByName(s, "/deep", t, "/"));
        disarm();
        EXPECT_EQ(t->current, t->root);
        EXPECT_TRUE(BlobIsConsistent(t));
        checkUsableThenDestroy(s);
        checkUsableThenDestroy(t);
    });
}

TEST(AllocationFailure, LocationStringsAndDataCopies) {
    totalRuns += exhaust([](long n, Mode mode) {
        BlbBlob *b = sourceTree(2);
        blbOpenFrameByName(b, "/deep/d/d");
        BlbNode *slot = blbFindNode(b, "/config/name");
        arm(n, mode);
        char *loc = blbCurrentLocationByName(b);
        if (loc == nullptr) {
            EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
        } else {
            EXPECT_STREQ(loc, "/deep/d/d/");
        }
        releaseData(loc);
        void *copy = reinterpret_cast<void *>(0x5a5a);
        unsigned char type = 0xA5;
        uint32_t size = blbGetData(slot, &copy, &type, 1);
        if (size == 0) {
            EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
            EXPECT_EQ(copy, reinterpret_cast<void *>(0x5a5a));
            EXPECT_EQ(type, 0xA5);
        } else {
            EXPECT_EQ(size, 17u);
            EXPECT_EQ(std::memcmp(copy, slot->data, 17), 0);
            releaseData(copy);
        }
        copy = reinterpret_cast<void *>(0x5a5a);
        size = blbGetDataByName(b, "/top", &copy, &type, 1);
        if (size == 0) {
            EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
            EXPECT_EQ(copy, reinterpret_cast<void *>(0x5a5a));
        } else {
            EXPECT_EQ(size, 4u);
            releaseData(copy);
        }
        disarm();
        checkUsableThenDestroy(b);
    });
}

TEST(AllocationFailure, BinaryStreamBothWays) {
    // Deep enough that the reader's record of open frames must grow.
    BlbBlob *source = sourceTree(140);
    unsigned char *stream = nullptr;
    const uint32_t length = blbConvertToStream(source, &stream);
    ASSERT_NE(stream, nullptr);
    totalRuns += exhaust([&](long n, Mode mode) {
        size_t calls = blbtest::handlerCalls.size();
        arm(n, mode);
        unsigned char *out = reinterpret_cast<unsigned char *>(0x5a5a);
        uint32_t written = blbConvertToStream(source, &out);
        if (written == 0) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(blbLastError, BLB_ERR_FAILED);
        } else {
            EXPECT_EQ(written, length);
            EXPECT_EQ(std::memcmp(out, stream, length), 0);
        }
        BlbBlob *read = blbConvertFromStream(stream, length, RecordingHandler);
        disarm();
        releaseData(written == 0 ? nullptr : out);
        if (read == nullptr) {
            // Out of memory while reading, or the blob itself could not be made.
            EXPECT_TRUE(blbLastError == BLB_ERR_BAD_STREAM || blbtest::handlerCalls.size() == calls + 1)
                << blbLastError;
            return;
        }
        EXPECT_EQ(blbLastError, BLB_OK);
        EXPECT_EQ(read->frameCount, source->frameCount);
        EXPECT_EQ(read->slotCount, source->slotCount);
        EXPECT_EQ(read->labelBytes, source->labelBytes);
        EXPECT_EQ(read->dataBytes, source->dataBytes);
        checkUsableThenDestroy(read);
    });
    releaseData(stream);
    blbDestroy(source);
}

// A stream file read by path, by either reader: the file's buffer that
// cannot be had fails with 12 (errno ENOMEM), the stream reader with its 21,
// the blob that cannot be made through the handler; nothing is kept.
TEST(AllocationFailure, StreamFileByPath) {
    BlbBlob *source = sourceTree(140);
    unsigned char *stream = nullptr;
    const uint32_t length = blbConvertToStream(source, &stream);
    ASSERT_NE(stream, nullptr);
    const std::string path = ::testing::TempDir() + "vodov32_oom_stream_" +
                             std::to_string(reinterpret_cast<uintptr_t>(&path)) + ".blb";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(stream, 1, length, f), length);
    std::fclose(f);
    releaseData(stream);
    for (int either = 0; either < 2; ++either) {
        totalRuns += exhaust([&](long n, Mode mode) {
            size_t calls = blbtest::handlerCalls.size();
            BlbBlob *read = reinterpret_cast<BlbBlob *>(0x5a5a);
            arm(n, mode);
            errno = 0;
            const int result = either != 0 ? blbReadFile(path.c_str(), &read, RecordingHandler, nullptr)
                                           : blbReadStreamFile(path.c_str(), &read, RecordingHandler);
            const int error = errno;
            disarm();
            if (read == nullptr) {
                EXPECT_EQ(result, -1);
                EXPECT_TRUE((blbLastError == BLB_ERR_FAILED && error == ENOMEM) ||
                            blbLastError == BLB_ERR_BAD_STREAM || blbtest::handlerCalls.size() == calls + 1)
                    << blbLastError;
                return;
            }
            EXPECT_EQ(result, either != 0 ? BLB_PARSE_EOF : 0);
            EXPECT_EQ(blbLastError, BLB_OK);
            EXPECT_EQ(read->slotCount, source->slotCount);
            EXPECT_EQ(read->dataBytes, source->dataBytes);
            checkUsableThenDestroy(read);
        });
    }
    std::remove(path.c_str());
    blbDestroy(source);
}

TEST(AllocationFailure, TextWriterAndReader) {
    // A value and a label longer than the reader's first buffers, escapes,
    // and nesting deeper than any first capacity.
    BlbBlob *source = sourceTree(140);
    std::string longValue(3000, 'v');
    std::string longLabel(1500, 'L');
    blbAddSlot(source, "long", heapBytes(longValue.c_str(), 3000), 3000, 'v', &releaseData);
    blbAddSlot(source, longLabel.c_str(), heapBytes("\\\"\t", 3), 3, '\\', &releaseData);
    const std::string path = ::testing::TempDir() + "vodov32_oom_" + std::to_string(reinterpret_cast<uintptr_t>(&path)) + ".txt";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(blbBlobToFile(source, f, 40), 0);
    std::fclose(f);
    totalRuns += exhaust([&](long n, Mode mode) {
        FILE *out = std::tmpfile();
        arm(n, mode);
        const long seenBefore = injector.seen;
        EXPECT_EQ(blbBlobToFile(source, out, 8), 0);
        EXPECT_EQ(injector.seen, seenBefore) << "the text writer allocates";
        BlbBlob *read = reinterpret_cast<BlbBlob *>(0x5a5a);
        int result = blbFileToBlob(path.c_str(), &read, RecordingHandler);
        int status = blbLastError;
        disarm();
        std::fclose(out);
        ASSERT_NE(read, reinterpret_cast<BlbBlob *>(0x5a5a));
        if (read == nullptr) {
            // No blob could be made: the first entry fails with 2, unless its
            // string buffer could not be had either (34).
            if (result != BLB_PARSE_NO_MEMORY) {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(status, BLB_ERR_NO_BLOB);
            }
            return;
        }
        if (result == -1) {
            EXPECT_EQ(status, BLB_ERR_FAILED);
        } else if (result != BLB_PARSE_EOF) {
            EXPECT_EQ(result, BLB_PARSE_NO_MEMORY);
        }
        if (result == BLB_PARSE_EOF) {
            EXPECT_EQ(read->frameCount, source->frameCount);
            EXPECT_EQ(read->slotCount, source->slotCount);
        }
        checkUsableThenDestroy(read);
    });
    std::remove(path.c_str());
    blbDestroy(source);
}

// The text written into memory and read from memory: the writer fails with
// 12 and hands out nothing, or gives the whole text; the reader fails as it
// does from a file, its report telling the same result.
TEST(AllocationFailure, TextInMemoryBothWays) {
    BlbBlob *source = sourceTree(140);
    std::string longValue(10000, 'v');
    blbAddSlot(source, "long", heapBytes(longValue.c_str(), longValue.size()),
               static_cast<uint32_t>(longValue.size()), 'v', &releaseData);
    char *whole = nullptr;
    size_t wholeSize = 0;
    ASSERT_EQ(blbWriteText(source, 8, &whole, &wholeSize), 0);
    totalRuns += exhaust([&](long n, Mode mode) {
        char *text = reinterpret_cast<char *>(0x5a5a);
        size_t size = 99;
        arm(n, mode);
        const int written = blbWriteText(source, 8, &text, &size);
        const int writeStatus = blbStatus();
        BlbBlob *read = reinterpret_cast<BlbBlob *>(0x5a5a);
        BlbTextReport report{};
        report.size = sizeof report;
        const int result = blbReadText(whole, wholeSize, &read, RecordingHandler, &report);
        const int status = blbStatus();
        disarm();
        if (written == 0) {
            EXPECT_EQ(writeStatus, BLB_OK);
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(std::string(text, size) == std::string(whole, wholeSize));
            releaseData(text);
        } else {
            EXPECT_EQ(written, -1);
            EXPECT_EQ(writeStatus, BLB_ERR_FAILED);
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(size, 0u);
        }
        EXPECT_EQ(report.result, result);
        ASSERT_NE(read, reinterpret_cast<BlbBlob *>(0x5a5a));
        if (read == nullptr) {
            if (result != BLB_PARSE_NO_MEMORY) {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(status, BLB_ERR_NO_BLOB);
            }
            return;
        }
        if (result == -1) {
            EXPECT_EQ(status, BLB_ERR_FAILED);
        } else if (result != BLB_PARSE_EOF) {
            EXPECT_EQ(result, BLB_PARSE_NO_MEMORY);
        } else {
            EXPECT_EQ(report.complete, 1);
            EXPECT_EQ(report.offset, wholeSize);
            EXPECT_EQ(read->frameCount, source->frameCount);
            EXPECT_EQ(read->slotCount, source->slotCount);
        }
        checkUsableThenDestroy(read);
    });
    releaseData(whole);
    blbDestroy(source);
}

// A save that runs out of memory, wherever it does, fails with 12 and
// leaves the old file byte for byte, with no temporary file beside it.
TEST(AllocationFailure, SavingAFile) {
    namespace fs = std::filesystem;
    BlbBlob *source = sourceTree(20);
    const fs::path folder = fs::path(::testing::TempDir()) /
                            ("vodov32_oom_save_" + std::to_string(reinterpret_cast<uintptr_t>(&folder)));
    fs::create_directories(folder);
    const fs::path path = folder / "old.txt";
    auto contents = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto entries = [&folder] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
    totalRuns += exhaust([&](long n, Mode mode) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << "the old bytes";
        }
        arm(n, mode);
        const int text = blbSaveText(source, path.string().c_str(), 8);
        const int textStatus = blbStatus();
        disarm();
        if (text == 0) {
            EXPECT_EQ(textStatus, BLB_OK);
            EXPECT_NE(contents(), "the old bytes");
        } else {
            EXPECT_EQ(text, -1);
            EXPECT_EQ(textStatus, BLB_ERR_FAILED);
            EXPECT_EQ(contents(), "the old bytes");
        }
        EXPECT_EQ(entries(), 1);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << "the old bytes";
        }
        arm(n, mode);
        const int stream = blbSaveStream(source, path.string().c_str());
        const int streamStatus = blbStatus();
        disarm();
        if (stream == 0) {
            EXPECT_EQ(streamStatus, BLB_OK);
        } else {
            EXPECT_EQ(stream, -1);
            EXPECT_EQ(streamStatus, BLB_ERR_FAILED);
            EXPECT_EQ(contents(), "the old bytes");
        }
        EXPECT_EQ(entries(), 1);
    });
    fs::remove_all(folder);
    blbDestroy(source);
}

// The first child of frame labelled label, by walking the list.
const BlbNode *firstByScan(const BlbNode *frame, const std::string &label) {
    for (const BlbNode *c = frame->firstChild; c != nullptr; c = c->next)
        if (label == c->label) return c;
    return nullptr;
}

// A frame wide enough for a lookup index, with duplicate labels: when the
// index cannot be made, grown or shrunk, lookups scan or use the old one, and
// every result is the one the scan gives; adds fail only for want of their
// own node.
TEST(AllocationFailure, IndexOfAWideFrame) {
    totalRuns += exhaust([](long n, Mode mode) {
        BlbBlob *b = blbInitialize(RecordingHandler);
        for (int i = 0; i < 40; i++) blbAddFrame(b, ("/w/l" + std::to_string(i % 7)).c_str(), 0);
        const BlbNode *const w = blbFindNode(b, "/w");
        auto lookupsMatchTheScan = [&](const char *when) {
            for (int i = 0; i < 9; i++) {
                const std::string label = "l" + std::to_string(i);
                EXPECT_EQ(blbFindNode(b, ("/w/" + label).c_str()), firstByScan(w, label)) << label << " " << when;
            }
        };
        arm(n, mode);
        lookupsMatchTheScan("after building");
        // Distinct labels enough to grow the index, and more duplicates.
        for (int i = 0; i < 60; i++) expectDoneOrFailed(blbAddFrame(b, ("/w/x" + std::to_string(i)).c_str(), 0));
        for (int i = 0; i < 9; i++) expectDoneOrFailed(blbAddFrame(b, ("/w/l" + std::to_string(i)).c_str(), 0));
        lookupsMatchTheScan("after adding");
        expectDoneOrFailed(blbAddFrame(b, "/w/l3/inner", 0));
        EXPECT_EQ(blbDeleteNodeByName(b, "/w/l2"), 0);
        EXPECT_EQ(blbMoveNodeByName(b, "/w/l4", b, "/w"), 0);
        lookupsMatchTheScan("after deleting and moving");
        // Most children go: the index shrinks (or, without memory for a
        // smaller table, stays as it was) and still agrees with the scan.
        while (w->childCount > 10) {
            BlbNode *first = w->firstChild;
            EXPECT_EQ(blbDeleteCurrentNode(b, &first), 0);
        }
        lookupsMatchTheScan("after most children went");
        disarm();
        lookupsMatchTheScan("after the failures");
        checkUsableThenDestroy(b);
    });
}

// A wide frame used as a queue (delete the first child, add one with a new
// label) at the widths around each power of two from 2^5 to 2^14, once
// built at that width and once come down to it from eight times as wide.
// The index's table is rebuilt (one zeroed allocation, as the hooks see it)
// when it fills with removed entries; a rebuilt table lies a quarter of its
// slots from that, so 4w rounds at width w rebuild it about eight times, at
// every width: never every other round.
TEST(IndexRebuilds, AQueueAtAnyWidthRebuildsRarely) {
    static uint32_t payload = 0x5eed;
    for (int power = 5; power <= 14; power++) {
        const int p = 1 << power;
        for (const int width : {p / 8 - 1, p / 8, p / 4 - 1, p / 4, p / 4 + 1, p / 2 - 1, p / 2, p / 2 + 1,
                                3 * p / 8 - 1, 3 * p / 8, 3 * p / 4 - 2, 3 * p / 4 - 1, 3 * p / 4, 3 * p / 4 + 1,
                                p - 1, p, p + 1}) {
            if (width < 8) continue;
            for (const bool cameDown : {false, true}) {
                SCOPED_TRACE("width " + std::to_string(width) + (cameDown ? ", come down from 8x" : ""));
                BlbBlob *b = blbInitialize(RecordingHandler);
                ASSERT_EQ(blbAddFrame(b, "/w", 1), 0);
                long label = 0;
                auto add = [&] {
                    ASSERT_EQ(blbAddSlot(b, ("c" + std::to_string(label++)).c_str(), &payload, 4, 'u', nullptr), 0);
                };
                BlbNode *const w = b->current;
                auto dropFirst = [&] {
                    BlbNode *first = w->firstChild;
                    ASSERT_EQ(blbDeleteCurrentNode(b, &first), 0);
                };
                for (int i = 0; i < (cameDown ? 8 * width : width); i++) add();
                ASSERT_NE(blbFindNode(b, "c0"), nullptr);  // builds the index
                while (w->childCount > static_cast<uint32_t>(width)) dropFirst();
                const long before = zeroedAllocations;
                const int rounds = 4 * width;
                for (int i = 0; i < rounds; i++) {
                    dropFirst();
                    add();
                }
                const long rebuilds = zeroedAllocations - before;
                EXPECT_LE(rebuilds, 10) << rounds << " rounds";
                ASSERT_EQ(blbFindNode(b, ("c" + std::to_string(label - 1)).c_str()), w->lastChild);
                ASSERT_EQ(blbFindNode(b, ("c" + std::to_string(label - width)).c_str()), w->firstChild);
                ASSERT_EQ(blbFindNode(b, ("c" + std::to_string(label - width - 1)).c_str()), nullptr);
                ASSERT_EQ(blbDestroy(b), 0);
            }
        }
    }
}

// Not a test of its own: prints how many allocation points were made to fail.
class Figures : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("allocation-failure injection: %ld runs, %zu distinct allocation points failed\n", totalRuns,
                    failedSites == nullptr ? size_t{0} : failedSites->size());
        if (std::getenv("VODOV32_OOM_SITES") != nullptr && failedSites != nullptr)
            for (uintptr_t site : *failedSites) std::printf("  site +0x%lx\n", static_cast<unsigned long>(site));
    }
};
const auto *const figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
