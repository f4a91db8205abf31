/*
 * The benchmark against the peers: every workload (the JSON documents and the
 * generated shapes) is turned into the same tree in every system, and each
 * operation is timed side by side in one process; memory figures are the
 * counters of benchmarks of their own. Only the operation itself is timed:
 * building inputs and releasing results happen outside the clock unless the
 * operation includes them. The tables are made from the run's JSON output by
 * the summary program (summary.cpp).
 */
#include "heap.h"
#include "model.h"
#include "peers.h"
#include "stream_builder.h"
#include "vodov32.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#ifndef VODOV32_BENCH_JSON_DIR
#define VODOV32_BENCH_JSON_DIR "../shared/data/json"
#endif

namespace {

using bench::Kind;
using bench::Tree;
using Clock = std::chrono::steady_clock;

void quietHandler(const char *, int, const char *) {}

/* ---- options ----------------------------------------------------------------- */

struct Options {
    std::string jsonDir = VODOV32_BENCH_JSON_DIR;
    std::vector<size_t> sizes = {1000, 10000, 100000, 1000000};
    std::vector<size_t> readSizes = {1000, 10000, 100000, 1000000, 10000000};
    size_t dataNodes = 1000;
    size_t lookups = 1000;
    size_t churnPairs = 1000000;
    double budgetSeconds = 30; /* for one build of a wide frame by path */
    bool smoke = false;
};
Options options;

std::vector<size_t> parseSizes(const std::string &list) {
    std::vector<size_t> out;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const size_t n = strtoull(list.substr(at, end - at).c_str(), nullptr, 10);
        if (n > 0) out.push_back(n);
        at = end + 1;
    }
    return out;
}

/* ---- workloads ------------------------------------------------------------ */

struct Workload {
    std::string name;
    std::string jsonFile; /* the document, for JSON workloads */
    std::function<Tree()> make;
    bool isDocument = false;
    bool isDataHeavy = false;
};
std::vector<Workload> workloads;

std::string tempPath(const std::string &name, const char *suffix) {
    const char *dir = getenv("TMPDIR");
    std::string base = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
#if defined(__unix__) || defined(__APPLE__)
    base += "/vodov32-bench-" + std::to_string(getpid()) + "-";
#else
    base += "/vodov32-bench-";
#endif
    return base + name + suffix;
}

using bench::heapInUse;

BlbBlob *buildByCursor(const Tree &tree) {
    BlbBlob *blob = blbInitialize(quietHandler);
    int32_t open = 0;
    for (size_t i = 1; i < tree.nodes.size(); i++) {
        const bench::Node &node = tree.nodes[i];
        for (; open >= node.depth; open--) blbCloseFrame(blob);
        if (node.isContainer()) {
            blbAddFrame(blob, node.label.c_str(), 1);
            open = node.depth;
        } else {
            blbAddSlot(blob, node.label.c_str(), const_cast<void *>(tree.slotData(i)), tree.slotSize(i),
                       tree.slotType(i), nullptr);
        }
    }
    for (; open > 0; open--) blbCloseFrame(blob);
    return blob;
}

BlbBlob *buildByPath(const Tree &tree, const std::vector<std::string> &paths) {
    BlbBlob *blob = blbInitialize(quietHandler);
    for (size_t i = 1; i < tree.nodes.size(); i++) {
        if (tree.nodes[i].isContainer())
            blbAddFrame(blob, paths[i].c_str(), 0);
        else
            blbAddSlot(blob, paths[i].c_str(), const_cast<void *>(tree.slotData(i)), tree.slotSize(i),
                       tree.slotType(i), nullptr);
    }
    return blob;
}

/* Everything the operations of one workload need, made once when the first
   of its benchmarks runs and released when the next workload begins. */
struct Active {
    const Workload *work = nullptr;
    Tree tree;
    std::vector<std::string> paths;      /* absolute label paths, pre-order */
    std::vector<std::string> peerPaths;  /* the same without the leading "/" */
    std::vector<size_t> lookupTargets;
    std::vector<std::string> lookupPaths;
    BlbBlob *blob = nullptr;
    unsigned char *stream = nullptr;
    uint32_t streamLength = 0;
    std::string textFile;   /* this library's text form, width 0 */
    size_t textBytes = 0;
    std::string jsonFile;   /* the JSON text the peers parse */
    bool ownsJsonFile = false;
    std::string jsonText;
    size_t copySource = 0;  /* pre-order index of the subtree copied */
    void *cjsonTree = nullptr;
    void *cjsonPlan = nullptr;
    std::string packed;
    void *rapidDoc = nullptr;
    void *ptree = nullptr;
    void *ptreePlan = nullptr;
    std::vector<char> memBuffer; /* backing store of the memory stream */
    bool failed = false;
    std::string failure;

    ~Active() {
        if (blob != nullptr) blbDestroy(blob);
        free(stream);
        if (!textFile.empty()) remove(textFile.c_str());
        if (ownsJsonFile) remove(jsonFile.c_str());
        if (cjsonTree != nullptr) bench::cjson::destroy(cjsonTree);
        bench::cjson::freeLookupPlan(cjsonPlan);
        if (rapidDoc != nullptr) bench::rapidjson::destroy(rapidDoc);
        if (ptree != nullptr) bench::ptree::destroy(ptree);
        bench::ptree::freeLookupPlan(ptreePlan);
    }
};
std::unique_ptr<Active> active;

bool prepare(Active &a) {
    const Workload &work = *a.work;
    if (work.isDocument) {
        std::string text, error;
        if (!bench::readFile(work.jsonFile, text)) {
            a.failure = "cannot read " + work.jsonFile;
            return false;
        }
        if (!bench::parseJson(text, a.tree, error)) {
            a.failure = work.jsonFile + ": " + error;
            return false;
        }
        a.jsonFile = work.jsonFile;
        a.jsonText = std::move(text);
    } else {
        a.tree = work.make();
        a.jsonText = bench::toJson(a.tree);
        a.jsonFile = tempPath(work.name, ".json");
        FILE *f = fopen(a.jsonFile.c_str(), "wb");
        if (f == nullptr) {
            a.failure = "cannot write " + a.jsonFile;
            return false;
        }
        a.ownsJsonFile = true;
        fwrite(a.jsonText.data(), 1, a.jsonText.size(), f);
        fclose(f);
    }
    const Tree &tree = a.tree;
    a.paths.reserve(tree.nodes.size());
    a.peerPaths.reserve(tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); i++) {
        a.paths.push_back(tree.path(i));
        a.peerPaths.push_back(a.paths.back().substr(1));
    }
    const size_t n = tree.nodes.size() - 1;
    const size_t k = n < options.lookups ? n : options.lookups;
    for (size_t j = 0; j < k; j++) {
        const size_t index = 1 + j * n / k;
        a.lookupTargets.push_back(index);
        a.lookupPaths.push_back(a.paths[index]);
    }
    a.copySource = tree.largestSubtree();

    /* This library's tree, stream and text file. */
    a.blob = buildByCursor(tree);
    if (a.blob == nullptr || a.blob->slotCount + a.blob->frameCount != n) {
        a.failure = "the blob does not hold every node";
        return false;
    }
    a.streamLength = blbConvertToStream(a.blob, &a.stream);
    a.textFile = tempPath(work.name, ".txt");
    FILE *f = fopen(a.textFile.c_str(), "wb");
    if (f == nullptr) {
        a.failure = "cannot write " + a.textFile;
        return false;
    }
    blbBlobToFile(a.blob, f, 0);
    a.textBytes = static_cast<size_t>(ftell(f));
    fclose(f);
    a.memBuffer.resize(a.textBytes * 2 + (1u << 20));

    if (bench::cjson::available()) {
        a.cjsonTree = bench::cjson::build(tree);
        a.cjsonPlan = bench::cjson::lookupPlan(tree, a.lookupTargets);
    }
    if (bench::msgpack::available()) a.packed = bench::msgpack::packToString(tree);
    if (bench::rapidjson::available()) a.rapidDoc = bench::rapidjson::build(tree);
    if (bench::ptree::available()) {
        a.ptree = bench::ptree::buildByAppend(tree);
        std::vector<std::string> peerLookups;
        for (size_t index : a.lookupTargets) peerLookups.push_back(a.peerPaths[index]);
        a.ptreePlan = bench::ptree::lookupPlan(peerLookups);
    }
    return true;
}

Active *use(const Workload &work) {
    if (!active || active->work != &work) {
        active.reset();
        active = std::make_unique<Active>();
        active->work = &work;
        active->failed = !prepare(*active);
        if (active->failed) fprintf(stderr, "workload %s skipped: %s\n", work.name.c_str(), active->failure.c_str());
    }
    return active->failed ? nullptr : active.get();
}

/* Node i's record and its label copy, two allocations stored at blocks[k]
   and after; k moves past them. */
void allocateRecordAndLabel(const Tree &tree, size_t i, std::vector<void *> &blocks, size_t &k) {
    blocks[k++] = calloc(1, sizeof(BlbNode));
    const std::string &label = tree.nodes[i].label;
    auto *copy = static_cast<char *>(malloc(label.size() + 1));
    memcpy(copy, label.c_str(), label.size() + 1);
    blocks[k++] = copy;
}

/* A node record and a label copy for every node of the tree, in pre-order,
   as the blob allocates them; the number of blocks made. */
size_t allocateRecordsAndLabels(const Tree &tree, std::vector<void *> &blocks) {
    size_t k = 0;
    for (size_t i = 1; i < tree.nodes.size(); i++) allocateRecordAndLabel(tree, i, blocks, k);
    return k;
}

/* A copy of slot i's data in an allocation of its own, as a reader makes. */
void *copySlotData(const Tree &tree, size_t i) {
    const uint32_t size = tree.slotSize(i);
    void *data = malloc(size);
    memcpy(data, tree.slotData(i), size);
    return data;
}

/* A copied slot keeps its source's destructor, and the benchmark's slots have
   none, so the data copies the copy made are released here, before the blob. */
void releaseCopiedData(BlbBlob *blob) {
    BlbNode *node = blob->root->firstChild;
    while (node != nullptr) {
        if (node->type == 'f' && node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        if (node->type == 's' && node->destructor == nullptr) free(node->data);
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == blob->root) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
}

/* One timed run: setup and teardown stay outside the clock. */
template <class Body>
void timeOnce(benchmark::State &state, Body &&body) {
    const auto start = Clock::now();
    body();
    const auto stop = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
}

/* The nodes of a blob below its root, in pre-order: the tree's indexes 1..n
   (out[0] is the root). False when the count differs from the vector's. */
bool collectPreOrder(BlbBlob *blob, std::vector<BlbNode *> &out) {
    size_t k = 0;
    out[k++] = blob->root;
    BlbNode *node = blob->root->firstChild;
    while (node != nullptr) {
        if (k == out.size()) return false;
        out[k++] = node;
        if (node->type == 'f' && node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == blob->root) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return k == out.size();
}

/* Reads the workload's stream, then deletes 99 % of the blob's nodes in a
   random order (the same on every run): a node whose subtree still holds more
   living nodes than are left to delete is passed over until its children are
   gone. The heap in use before and after the deletions are its counters. */
void deleteMostOfReadBlob(benchmark::State &s, const Active &a) {
    const Tree &tree = a.tree;
    const size_t n = tree.nodes.size() - 1;
    std::vector<BlbNode *> nodes(n + 1);
    std::vector<size_t> subtreeEnd(n + 1);
    for (size_t i = n + 1; i-- > 0;) {
        const int32_t last = tree.nodes[i].lastChild;
        subtreeEnd[i] = last < 0 ? i : subtreeEnd[static_cast<size_t>(last)];
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = static_cast<uint32_t>(i + 1);
    std::mt19937 rng(0x5eed0099u);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<unsigned char> gone(n + 1, 0);
    const size_t keep = n / 100;

    const size_t base = heapInUse();
    BlbBlob *blob = nullptr;
    timeOnce(s, [&] { blob = blbConvertFromStream(a.stream, a.streamLength, quietHandler); });
    if (blob == nullptr || !collectPreOrder(blob, nodes)) {
        if (blob != nullptr) blbDestroy(blob);
        s.SkipWithError("the stream was not read back whole");
        return;
    }
    const size_t before = heapInUse() - base;
    size_t left = n - keep;
    bool progress = true;
    while (left > 0 && progress) {
        progress = false;
        for (uint32_t i : order) {
            if (gone[i] != 0) continue;
            size_t living = 0;
            for (size_t j = i; j <= subtreeEnd[i]; j++) living += gone[j] == 0 ? 1 : 0;
            if (living > left) continue;
            BlbNode *node = nodes[i];
            if (blbDeleteCurrentNode(blob, &node) != 0) {
                blbDestroy(blob);
                s.SkipWithError("a deletion was refused");
                return;
            }
            for (size_t j = i; j <= subtreeEnd[i]; j++) gone[j] = 1;
            left -= living;
            progress = true;
            if (left == 0) break;
        }
    }
    const size_t after = heapInUse() - base;
    const bool whole = blob->slotCount + blob->frameCount == keep;
    blbDestroy(blob);
    if (!whole || before == 0) {
        s.SkipWithError(before == 0 ? "no heap statistics on this platform" : "the wrong nodes survived");
        return;
    }
    s.counters["nodes"] = static_cast<double>(n);
    s.counters["surviving"] = static_cast<double>(keep);
    s.counters["held_before"] = static_cast<double>(before);
    s.counters["held_after"] = static_cast<double>(after);
    s.counters["held_after_ratio"] = static_cast<double>(after) / static_cast<double>(before);
}

/* ---- the operations ------------------------------------------------------ */

using Op = std::function<void(benchmark::State &, Active &)>;

struct Entry {
    std::string op;
    std::string system;
    Op run;
    bool (*available)();
    /* A memory figure, not a time: measured once (one iteration, one
       repetition), its result in the benchmark's counters. */
    bool once = false;
};

bool always() { return true; }

const char *kFloor = "floor";
const char *kOneBlockFloor = "one-block floor";

/* Heap in use by what build() makes, per blob node, as a counter of the
   benchmark (the build itself is the iteration's time). */
template <class Build, class Release>
void measureBytesPerNode(benchmark::State &s, const Active &a, Build &&build, Release &&release) {
    const size_t n = a.tree.nodes.size() - 1;
    for (auto _ : s) {
        const size_t before = heapInUse();
        void *made = nullptr;
        timeOnce(s, [&] { made = build(); });
        const size_t after = heapInUse();
        release(made);
        if (before == 0 || n == 0) {
            s.SkipWithError("no heap statistics on this platform");
            continue;
        }
        s.counters["bytes_per_node"] = static_cast<double>(after - before) / static_cast<double>(n);
        s.counters["nodes"] = static_cast<double>(n);
    }
}

std::vector<Entry> entries() {
    using namespace bench;
    std::vector<Entry> e;

    /* Building: by cursor (open frame, plain label, close) and by absolute path. */
    e.push_back({"build by cursor", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         BlbBlob *blob = nullptr;
                         timeOnce(s, [&] { blob = buildByCursor(a.tree); });
                         blbDestroy(blob);
                     }
                 }, always});
    e.push_back({"build by cursor", "cJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = nullptr;
                         timeOnce(s, [&] { root = cjson::build(a.tree); });
                         cjson::destroy(root);
                     }
                 }, cjson::available});
    e.push_back({"build by cursor", "cJSON copied", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = nullptr;
                         timeOnce(s, [&] { root = cjson::buildCopied(a.tree); });
                         cjson::destroy(root);
                     }
                 }, cjson::available});
    e.push_back({"build by cursor", "Boost.PT", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = nullptr;
                         timeOnce(s, [&] { root = ptree::buildByAppend(a.tree); });
                         ptree::destroy(root);
                     }
                 }, ptree::available});
    e.push_back({"build by cursor", kFloor, [](benchmark::State &s, Active &a) {
                     /* The allocations the ownership rules ask for: a record and a
                        label copy per node (slot data stays the caller's). */
                     std::vector<void *> blocks(2 * a.tree.nodes.size());
                     for (auto _ : s) {
                         size_t k = 0;
                         timeOnce(s, [&] { k = allocateRecordsAndLabels(a.tree, blocks); });
                         for (size_t j = 0; j < k; j++) free(blocks[j]);
                     }
                 }, always});
    e.push_back({"build by path", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         BlbBlob *blob = nullptr;
                         timeOnce(s, [&] { blob = buildByPath(a.tree, a.paths); });
                         blbDestroy(blob);
                     }
                 }, always});
    e.push_back({"build by path", "Boost.PT", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = nullptr;
                         timeOnce(s, [&] { root = ptree::buildByPath(a.tree, a.peerPaths); });
                         ptree::destroy(root);
                     }
                 }, ptree::available});

    /* Lookup of existing paths. */
    e.push_back({"lookup", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t found = 0;
                         timeOnce(s, [&] {
                             for (const std::string &p : a.lookupPaths)
                                 if (blbFindNode(a.blob, p.c_str()) != nullptr) found++;
                         });
                         benchmark::DoNotOptimize(found);
                         if (found != a.lookupPaths.size()) s.SkipWithError("a lookup failed");
                     }
                 }, always});
    e.push_back({"lookup", "cJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t found = 0;
                         timeOnce(s, [&] { found = cjson::lookup(a.cjsonTree, a.cjsonPlan); });
                         benchmark::DoNotOptimize(found);
                         if (found != a.lookupTargets.size()) s.SkipWithError("a lookup failed");
                     }
                 }, cjson::available});
    e.push_back({"lookup", "Boost.PT", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t found = 0;
                         timeOnce(s, [&] { found = ptree::lookup(a.ptree, a.ptreePlan); });
                         benchmark::DoNotOptimize(found);
                         if (found != a.lookupTargets.size()) s.SkipWithError("a lookup failed");
                     }
                 }, ptree::available});

    /* The binary stream, written and read back (with the release of the blob). */
    e.push_back({"stream write", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         unsigned char *stream = nullptr;
                         uint32_t length = 0;
                         timeOnce(s, [&] {
                             length = blbConvertToStream(a.blob, &stream);
                             free(stream);
                         });
                         if (length != a.streamLength) s.SkipWithError("the stream length differs");
                     }
                 }, always});
    e.push_back({"stream write", "msgpack-c", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t length = 0;
                         timeOnce(s, [&] { length = msgpack::pack(a.tree); });
                         benchmark::DoNotOptimize(length);
                     }
                 }, msgpack::available});
    e.push_back({"stream write", kFloor, [](benchmark::State &s, Active &a) {
                     /* memcpy of as many bytes as the stream has */
                     std::vector<unsigned char> target(a.streamLength);
                     for (auto _ : s) {
                         timeOnce(s, [&] { memcpy(target.data(), a.stream, a.streamLength); });
                         benchmark::DoNotOptimize(target.data());
                         benchmark::ClobberMemory();
                     }
                 }, always});
    e.push_back({"stream write", "floor-new", [](benchmark::State &s, Active &a) {
                     /* The same memcpy into a buffer allocated for the call, as the
                        writer's is: for large streams the fresh pages cost as much
                        as the copy. Shown in the targets, beside the memcpy floor. */
                     for (auto _ : s) {
                         timeOnce(s, [&] {
                             auto *target = static_cast<unsigned char *>(calloc(1, a.streamLength + 1));
                             memcpy(target, a.stream, a.streamLength);
                             benchmark::DoNotOptimize(target);
                             benchmark::ClobberMemory();
                             free(target);
                         });
                     }
                 }, always});
    e.push_back({"stream read", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         BlbBlob *blob = nullptr;
                         timeOnce(s, [&] {
                             blob = blbConvertFromStream(a.stream, a.streamLength, quietHandler);
                             if (blob != nullptr) blbDestroy(blob);
                         });
                         if (blob == nullptr) s.SkipWithError("the stream was refused");
                     }
                 }, always});
    e.push_back({"stream read", "msgpack-c", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t used = 0;
                         timeOnce(s, [&] { used = msgpack::unpack(a.packed); });
                         if (used != a.packed.size()) s.SkipWithError("unpack failed");
                     }
                 }, msgpack::available});
    e.push_back({"stream read", kFloor, [](benchmark::State &s, Active &a) {
                     /* The reader's allocations and nothing else: a record and a
                        label per node, a data copy per slot, then their release. */
                     const Tree &tree = a.tree;
                     std::vector<void *> blocks(3 * tree.nodes.size());
                     for (auto _ : s) {
                         timeOnce(s, [&] {
                             size_t k = 0;
                             for (size_t i = 1; i < tree.nodes.size(); i++) {
                                 allocateRecordAndLabel(tree, i, blocks, k);
                                 if (!tree.nodes[i].isContainer()) blocks[k++] = copySlotData(tree, i);
                             }
                             for (size_t j = 0; j < k; j++) free(blocks[j]);
                         });
                         benchmark::ClobberMemory();
                     }
                 }, always});
    e.push_back({"stream read", kOneBlockFloor, [](benchmark::State &s, Active &a) {
                     /* The same with one block per node, its record and its label
                        together, plus a data copy per slot: allocated in tree order
                        and released in the same order. */
                     const Tree &tree = a.tree;
                     std::vector<void *> blocks(2 * tree.nodes.size());
                     for (auto _ : s) {
                         timeOnce(s, [&] {
                             size_t k = 0;
                             for (size_t i = 1; i < tree.nodes.size(); i++) {
                                 const std::string &label = tree.nodes[i].label;
                                 auto *block = static_cast<char *>(malloc(sizeof(BlbNode) + label.size() + 1));
                                 memset(block, 0, sizeof(BlbNode));
                                 memcpy(block + sizeof(BlbNode), label.c_str(), label.size() + 1);
                                 blocks[k++] = block;
                                 if (!tree.nodes[i].isContainer()) blocks[k++] = copySlotData(tree, i);
                             }
                             for (size_t j = 0; j < k; j++) free(blocks[j]);
                         });
                         benchmark::ClobberMemory();
                     }
                 }, always});

    /* The text form: written at width 0 and 80 to a memory stream, read from a file. */
    for (int width : {0, 80}) {
        e.push_back({width == 0 ? "text write w0" : "text write w80", "vodov32", [width](benchmark::State &s, Active &a) {
                         for (auto _ : s) {
                             long written = 0;
                             timeOnce(s, [&] {
                                 FILE *out = fmemopen(a.memBuffer.data(), a.memBuffer.size(), "wb");
                                 blbBlobToFile(a.blob, out, width);
                                 written = ftell(out);
                                 fclose(out);
                             });
                             if (width == 0 && static_cast<size_t>(written) != a.textBytes)
                                 s.SkipWithError("the memory stream was too small");
                         }
                     }, always});
    }
    e.push_back({"text write w0", "cJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t length = 0;
                         timeOnce(s, [&] { length = cjson::printUnformatted(a.cjsonTree); });
                         benchmark::DoNotOptimize(length);
                     }
                 }, cjson::available});
    e.push_back({"text write w0", "RapidJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         size_t length = 0;
                         timeOnce(s, [&] { length = rapidjson::write(a.rapidDoc); });
                         benchmark::DoNotOptimize(length);
                     }
                 }, rapidjson::available});
    e.push_back({"text read", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         BlbBlob *blob = nullptr;
                         int result = 0;
                         timeOnce(s, [&] { result = blbFileToBlob(a.textFile.c_str(), &blob, quietHandler); });
                         if (blob == nullptr || result != BLB_PARSE_EOF) s.SkipWithError("the text was refused");
                         if (blob != nullptr) blbDestroy(blob);
                     }
                 }, always});
    e.push_back({"text read", "cJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = nullptr;
                         timeOnce(s, [&] {
                             std::string text;
                             bench::readFile(a.jsonFile, text);
                             root = cjson::parse(text);
                         });
                         if (root == nullptr) s.SkipWithError("cJSON refused the document");
                         cjson::destroy(root);
                     }
                 }, cjson::available});
    e.push_back({"text read", "RapidJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *doc = nullptr;
                         timeOnce(s, [&] {
                             std::string text;
                             bench::readFile(a.jsonFile, text);
                             doc = rapidjson::parse(text);
                         });
                         if (doc == nullptr) s.SkipWithError("RapidJSON refused the document");
                         rapidjson::destroy(doc);
                     }
                 }, rapidjson::available});

    /* Copy of the largest top-level subtree, into a fresh blob. */
    e.push_back({"copy subtree", "vodov32", [](benchmark::State &s, Active &a) {
                     BlbNode *source = blbFindNode(a.blob, a.paths[a.copySource].c_str());
                     for (auto _ : s) {
                         BlbBlob *target = blbInitialize(quietHandler);
                         int rc = 0;
                         timeOnce(s, [&] { rc = blbCopyNode(a.blob, source, target, target->root); });
                         if (rc != 0) s.SkipWithError("the copy failed");
                         releaseCopiedData(target);
                         blbDestroy(target);
                     }
                 }, always});
    e.push_back({"copy subtree", "cJSON", [](benchmark::State &s, Active &a) {
                     void *source = cjson::find(a.cjsonTree, a.tree, a.copySource);
                     for (auto _ : s) {
                         void *copy = nullptr;
                         timeOnce(s, [&] { copy = cjson::duplicate(source); });
                         cjson::destroy(copy);
                     }
                 }, cjson::available});

    /* Release of a whole tree. */
    e.push_back({"release", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         BlbBlob *blob = buildByCursor(a.tree);
                         timeOnce(s, [&] { blbDestroy(blob); });
                     }
                 }, always});
    e.push_back({"release", kFloor, [](benchmark::State &s, Active &a) {
                     /* Releasing a record and a label per node, nothing else. */
                     std::vector<void *> blocks(2 * a.tree.nodes.size());
                     for (auto _ : s) {
                         const size_t k = allocateRecordsAndLabels(a.tree, blocks);
                         timeOnce(s, [&] {
                             for (size_t j = 0; j < k; j++) free(blocks[j]);
                         });
                     }
                 }, always});
    e.push_back({"release", "cJSON", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = cjson::build(a.tree);
                         timeOnce(s, [&] { cjson::destroy(root); });
                     }
                 }, cjson::available});
    e.push_back({"release", "Boost.PT", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) {
                         void *root = ptree::buildByAppend(a.tree);
                         timeOnce(s, [&] { ptree::destroy(root); });
                     }
                 }, ptree::available});

    /* Bytes per node: the heap in use after building, over the blob's node
       count, for this library (by cursor) and every peer that holds a tree. */
    e.push_back({"bytes per node", "vodov32", [](benchmark::State &s, Active &a) {
                     measureBytesPerNode(
                         s, a, [&]() -> void * { return buildByCursor(a.tree); },
                         [](void *blob) { blbDestroy(static_cast<BlbBlob *>(blob)); });
                 }, always, true});
    e.push_back({"bytes per node", "cJSON", [](benchmark::State &s, Active &a) {
                     measureBytesPerNode(s, a, [&] { return cjson::build(a.tree); }, cjson::destroy);
                 }, cjson::available, true});
    e.push_back({"bytes per node", "cJSON copied", [](benchmark::State &s, Active &a) {
                     measureBytesPerNode(s, a, [&] { return cjson::buildCopied(a.tree); }, cjson::destroy);
                 }, cjson::available, true});
    e.push_back({"bytes per node", "msgpack-c", [](benchmark::State &s, Active &a) {
                     measureBytesPerNode(s, a, [&] { return msgpack::unpackKept(a.packed); },
                                         msgpack::releaseUnpacked);
                 }, msgpack::available, true});
    e.push_back({"bytes per node", "RapidJSON", [](benchmark::State &s, Active &a) {
                     measureBytesPerNode(s, a, [&] { return rapidjson::build(a.tree); }, rapidjson::destroy);
                 }, rapidjson::available, true});
    e.push_back({"bytes per node", "Boost.PT", [](benchmark::State &s, Active &a) {
                     measureBytesPerNode(s, a, [&] { return ptree::buildByAppend(a.tree); }, ptree::destroy);
                 }, ptree::available, true});

    /* What a read blob still holds once 99 % of its nodes are deleted in
       random order (a frame goes with its subtree, counted as that many). */
    e.push_back({"99 % deletion", "vodov32", [](benchmark::State &s, Active &a) {
                     for (auto _ : s) deleteMostOfReadBlob(s, a);
                 }, always, true});
    return e;
}

/* ---- figures of their own ------------------------------------------------------ */

/* Churn: a blob of 1,000 nodes read from its stream takes add/delete pairs
   (a slot added by path under a random frame, a random slot deleted), and the
   heap it holds afterwards is compared with a fresh build's by cursor. */
void churn(benchmark::State &s) {
    const Tree tree = bench::makeConfigTree(1000);
    const size_t n = tree.nodes.size() - 1;
    std::vector<size_t> frameIndexes;
    std::vector<std::string> framePaths;
    for (size_t i = 0; i < tree.nodes.size(); i++) {
        if (!tree.nodes[i].isContainer()) continue;
        frameIndexes.push_back(i);
        framePaths.push_back(i == 0 ? "/c" : tree.path(i) + "/c");
    }
    unsigned char *stream = nullptr;
    BlbBlob *source = buildByCursor(tree);
    const uint32_t length = blbConvertToStream(source, &stream);
    blbDestroy(source);
    static unsigned char value = 1;
    for (auto _ : s) {
        std::vector<BlbNode *> nodes(n + 1);
        std::vector<BlbNode *> frames(frameIndexes.size());
        std::vector<BlbNode *> slots;
        slots.reserve(n);
        std::mt19937 rng(0x5eed0042u);

        size_t base = heapInUse();
        BlbBlob *blob = buildByCursor(tree);
        const size_t fresh = heapInUse() - base;
        blbDestroy(blob);

        base = heapInUse();
        blob = blbConvertFromStream(stream, length, quietHandler);
        const size_t read = heapInUse() - base;
        if (blob == nullptr || !collectPreOrder(blob, nodes)) {
            if (blob != nullptr) blbDestroy(blob);
            s.SkipWithError("the stream was not read back whole");
            continue;
        }
        for (size_t k = 0; k < frameIndexes.size(); k++) frames[k] = nodes[frameIndexes[k]];
        for (size_t i = 1; i <= n; i++)
            if (!tree.nodes[i].isContainer()) slots.push_back(nodes[i]);
        bool failed = false;
        timeOnce(s, [&] {
            for (size_t pair = 0; pair < options.churnPairs && !failed; pair++) {
                const size_t f = rng() % frames.size();
                if (blbAddSlot(blob, framePaths[f].c_str(), &value, 1, 'b', nullptr) != 0) failed = true;
                const size_t r = rng() % slots.size();
                BlbNode *victim = slots[r];
                slots[r] = frames[f]->lastChild;
                if (blbDeleteCurrentNode(blob, &victim) != 0) failed = true;
            }
        });
        const size_t after = heapInUse() - base;
        const bool whole = blob->slotCount + blob->frameCount == n;
        blbDestroy(blob);
        if (failed || !whole) {
            s.SkipWithError("an add or a delete failed");
            continue;
        }
        if (base == 0) {
            s.SkipWithError("no heap statistics on this platform");
            continue;
        }
        s.counters["nodes"] = static_cast<double>(n);
        s.counters["pairs"] = static_cast<double>(options.churnPairs);
        s.counters["fresh_build_bytes"] = static_cast<double>(fresh);
        s.counters["read_bytes"] = static_cast<double>(read);
        s.counters["after_bytes"] = static_cast<double>(after);
        s.counters["after_vs_fresh_build"] = static_cast<double>(after) / static_cast<double>(fresh);
    }
    free(stream);
}

/* ---- stream read per node ------------------------------------------------ */

/* A stream written straight from its shape, and what its one-block floor
   allocates: read-wide-N is one frame of N - 1 slots (labels k1, k2, ...,
   data v1, v2, ...), read-deep-N a chain of N nested frames labelled c. Only
   one shape is kept at a time; the floor reads its labels and data from the
   stream itself, as the reader does. */
struct ReadShape {
    std::string name;
    std::vector<unsigned char> stream;
    struct Piece {
        uint32_t label, labelLength, data, size; /* data == 0: a frame */
    };
    std::vector<Piece> pieces;
};
std::unique_ptr<ReadShape> readShape;

const ReadShape &useReadShape(bool deep, size_t n) {
    const std::string name = (deep ? "read-deep-" : "read-wide-") + std::to_string(n);
    if (readShape && readShape->name == name) return *readShape;
    readShape.reset();
    auto shape = std::make_unique<ReadShape>();
    shape->name = name;
    blbstream::StreamBuilder stream;
    /* Where each record's label and data will stand in the stream: after
       the label, its 0x80 and type byte, the size and the data type. */
    auto place = [&](const std::string &label, const std::string &bytes, bool frame) {
        const auto at = static_cast<uint32_t>(stream.nextOffset());
        const auto dataAt = frame ? 0u : at + static_cast<uint32_t>(label.size()) + 2 + 4 + 1;
        shape->pieces.push_back({at, static_cast<uint32_t>(label.size()), dataAt, static_cast<uint32_t>(bytes.size())});
    };
    shape->pieces.reserve(n);
    if (deep) {
        for (size_t i = 0; i < n; i++) {
            place("c", {}, true);
            stream.frame("c", i + 1 < n ? 1 : 0);
        }
    } else {
        place("wide", {}, true);
        stream.frame("wide", static_cast<uint32_t>(n - 1));
        for (size_t i = 1; i < n; i++) {
            const std::string label = "k" + std::to_string(i), bytes = "v" + std::to_string(i);
            place(label, bytes, false);
            stream.slot(label, 's', bytes);
        }
    }
    shape->stream = stream.bytes();
    readShape = std::move(shape);
    return *readShape;
}

void readPerNode(benchmark::State &s, bool deep, size_t n) {
    const ReadShape &shape = useReadShape(deep, n);
    for (auto _ : s) {
        BlbBlob *blob = nullptr;
        timeOnce(s, [&] {
            blob = blbConvertFromStream(shape.stream.data(), static_cast<uint32_t>(shape.stream.size()), quietHandler);
            if (blob != nullptr) blbDestroy(blob);
        });
        if (blob == nullptr) s.SkipWithError("the stream was refused");
    }
    s.counters["nodes"] = static_cast<double>(n);
}

void readPerNodeFloor(benchmark::State &s, bool deep, size_t n) {
    const ReadShape &shape = useReadShape(deep, n);
    std::vector<void *> blocks(2 * n);
    const unsigned char *const stream = shape.stream.data();
    for (auto _ : s) {
        timeOnce(s, [&] {
            size_t k = 0;
            for (const ReadShape::Piece &piece : shape.pieces) {
                auto *block = static_cast<char *>(malloc(sizeof(BlbNode) + piece.labelLength + 1));
                memset(block, 0, sizeof(BlbNode));
                memcpy(block + sizeof(BlbNode), stream + piece.label, piece.labelLength);
                block[sizeof(BlbNode) + piece.labelLength] = 0;
                blocks[k++] = block;
                if (piece.data != 0) {
                    void *copy = malloc(piece.size);
                    memcpy(copy, stream + piece.data, piece.size);
                    blocks[k++] = copy;
                }
            }
            for (size_t j = 0; j < k; j++) free(blocks[j]);
        });
        benchmark::ClobberMemory();
    }
    s.counters["nodes"] = static_cast<double>(n);
}

/* One frame of N children built by absolute path, each child a frame holding
   one slot: adding the slot resolves its path through the wide frame, so the
   time per child shows how a lookup among N siblings grows. A build that
   passes the budget stops there; its partial figures are kept and shown for
   the remaining repetitions instead of building again. */
void buildWideFrameByPath(benchmark::State &s, size_t children) {
    struct Partial {
        double seconds;
        size_t built;
    };
    static std::map<size_t, Partial> overBudget;
    std::vector<std::string> framePaths(children), slotPaths(children);
    for (size_t i = 0; i < children; i++) {
        framePaths[i] = "/w/" + std::to_string(i);
        slotPaths[i] = framePaths[i] + "/v";
    }
    static unsigned char value = 1;
    s.counters["children"] = static_cast<double>(children);
    for (auto _ : s) {
        auto known = overBudget.find(children);
        if (known != overBudget.end()) {
            s.SetIterationTime(known->second.seconds);
            s.counters["over_budget"] = 1;
            s.counters["children_built"] = static_cast<double>(known->second.built);
            continue;
        }
        BlbBlob *blob = blbInitialize(quietHandler);
        bool failed = blbAddFrame(blob, "/w", 0) != 0;
        size_t built = 0;
        const auto start = Clock::now();
        for (; built < children && !failed; built++) {
            failed = blbAddFrame(blob, framePaths[built].c_str(), 0) != 0 ||
                     blbAddSlot(blob, slotPaths[built].c_str(), &value, 1, 'b', nullptr) != 0;
            if ((built & 1023) == 1023 &&
                std::chrono::duration<double>(Clock::now() - start).count() > options.budgetSeconds) {
                built++;
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        s.SetIterationTime(seconds);
        const bool whole = blob->frameCount == built + 1 && blob->slotCount == built;
        blbDestroy(blob);
        if (failed || !whole) {
            s.SkipWithError("an add by path failed");
            continue;
        }
        s.counters["over_budget"] = built < children ? 1 : 0;
        s.counters["children_built"] = static_cast<double>(built);
        if (built < children) {
            overBudget[children] = {seconds, built};
            fprintf(stderr, "wide-frame-%zu: over the budget of %.0f s after %zu children\n", children,
                    options.budgetSeconds, built);
        }
    }
}

/* ---- running ---------------------------------------------------------------------- */

/* The console reporter, counting the benchmarks that reported a wrong result. */
class CheckingReporter : public benchmark::ConsoleReporter {
public:
    explicit CheckingReporter(OutputOptions output) : ConsoleReporter(output) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (!run.error_occurred) continue;
            errors++;
            fprintf(stderr, "error in %s: %s\n", run.run_name.function_name.c_str(), run.error_message.c_str());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    int errors = 0;
};

/* The workloads of this run: the JSON documents found, the generated shapes
   at every size, the data-heavy blob. */
void addWorkloads() {
    const char *docs[][2] = {{"twitter", "twitter.json"}, {"citm_catalog", "citm_catalog.json"}, {"canada", "canada.json"}};
    bool anyMissing = false;
    for (const auto &doc : docs) {
        const std::string file = options.jsonDir + "/" + doc[1];
        FILE *probe = fopen(file.c_str(), "rb");
        if (probe == nullptr) {
            anyMissing = true;
            continue;
        }
        fclose(probe);
        workloads.push_back({doc[0], file, {}, true, false});
    }
    if (anyMissing)
        printf("JSON documents: some or all missing in %s, skipped (set the folder with --json-dir=DIR)\n",
               options.jsonDir.c_str());
    for (size_t n : options.sizes) workloads.push_back({"config-" + std::to_string(n), {}, [n] { return bench::makeConfigTree(n); }});
    for (size_t n : options.sizes) workloads.push_back({"wide-" + std::to_string(n), {}, [n] { return bench::makeWideTree(n); }});
    if (options.dataNodes > 0) {
        const size_t n = options.dataNodes;
        workloads.push_back({"data-" + std::to_string(n), {}, [n] { return bench::makeDataHeavyTree(n); }, false, true});
    }
}

/* Registers every operation on every workload, named "workload|operation|system",
   then the figures of their own. */
void registerBenchmarks() {
    const std::vector<Entry> all = entries();
    for (const Workload &work : workloads) {
        for (const Entry &entry : all) {
            if (!entry.available()) continue;
            /* Boost's trees copy every value: on the data-heavy blob its untimed
               set-up would dwarf what is measured, and it has no target there. */
            if (work.isDataHeavy && entry.system == "Boost.PT") continue;
            const std::string name = work.name + "|" + entry.op + "|" + entry.system;
            const Workload *sp = &work;
            Op run = entry.run;
            auto *b = benchmark::RegisterBenchmark(name.c_str(), [sp, run](benchmark::State &state) {
                Active *a = use(*sp);
                if (a == nullptr) {
                    state.SkipWithError("workload unavailable");
                    for (auto _ : state) {
                    }
                    return;
                }
                run(state, *a);
            });
            b->UseManualTime()->Unit(benchmark::kMicrosecond);
            if (entry.once) b->Iterations(1)->Repetitions(1);
        }
    }
    benchmark::RegisterBenchmark("churn-1000|churn|vodov32", churn)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1);
    for (bool deep : {false, true})
        for (size_t n : options.readSizes) {
            const std::string shape = (deep ? "read-deep-" : "read-wide-") + std::to_string(n);
            benchmark::RegisterBenchmark((shape + "|stream read|vodov32").c_str(),
                                         [deep, n](benchmark::State &state) { readPerNode(state, deep, n); })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((shape + "|stream read|" + kOneBlockFloor).c_str(),
                                         [deep, n](benchmark::State &state) { readPerNodeFloor(state, deep, n); })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    for (size_t n : options.sizes) {
        const std::string name = "wide-frame-" + std::to_string(n) + "|build by path|vodov32";
        benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State &state) { buildWideFrameByPath(state, n); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> args;
    args.push_back(argv[0]);
    static char defaultRepetitions[] = "--benchmark_repetitions=5";
    static char defaultAggregates[] = "--benchmark_report_aggregates_only=true";
    static char defaultMinTime[] = "--benchmark_min_time=0.2";
    static char smokeRepetitions[] = "--benchmark_repetitions=1";
    static char smokeMinTime[] = "--benchmark_min_time=0.000001";
    std::vector<char *> user;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.rfind("--json-dir=", 0) == 0)
            options.jsonDir = arg.substr(11);
        else if (arg.rfind("--sizes=", 0) == 0)
            options.sizes = parseSizes(arg.substr(8));
        else if (arg.rfind("--read-sizes=", 0) == 0)
            options.readSizes = parseSizes(arg.substr(13));
        else if (arg.rfind("--data-nodes=", 0) == 0)
            options.dataNodes = strtoull(arg.c_str() + 13, nullptr, 10);
        else if (arg.rfind("--lookups=", 0) == 0)
            options.lookups = strtoull(arg.c_str() + 10, nullptr, 10);
        else if (arg.rfind("--churn-pairs=", 0) == 0)
            options.churnPairs = strtoull(arg.c_str() + 14, nullptr, 10);
        else if (arg.rfind("--budget=", 0) == 0)
            options.budgetSeconds = strtod(arg.c_str() + 9, nullptr);
        else if (arg == "--smoke")
            options.smoke = true;
        else if (arg == "--help" || arg == "-h") {
            printf("usage: %s [--json-dir=DIR] [--sizes=N,N,...] [--read-sizes=N,N,...] [--data-nodes=N]\n"
                   "          [--lookups=N] [--churn-pairs=N] [--budget=SECONDS] [--smoke] [benchmark flags]\n"
                   "  --json-dir    folder of twitter.json, citm_catalog.json, canada.json (default %s)\n"
                   "  --sizes       node counts of the generated shapes, and child counts of the\n"
                   "                wide frame built by path (default 1000,10000,100000,1000000)\n"
                   "  --read-sizes  node counts of the wide frame and the chain read from their\n"
                   "                streams, per node (default 1000,...,10000000)\n"
                   "  --data-nodes  node count of the data-heavy blob (default 1000)\n"
                   "  --lookups     lookups per timed run (default 1000)\n"
                   "  --churn-pairs add/delete pairs of the churn figure (default 1000000)\n"
                   "  --budget      seconds one build of the wide frame may take (default 30)\n"
                   "  --smoke       one quick pass on small sizes, for CI\n"
                   "Tables: --benchmark_out=FILE --benchmark_out_format=json, then\n"
                   "vodov32_bench_summary FILE.\n",
                   argv[0], VODOV32_BENCH_JSON_DIR);
            return 0;
        } else
            user.push_back(argv[i]);
    }
    if (options.smoke) {
        options.sizes = {1000};
        options.readSizes = {1000};
        options.dataNodes = 16;
        options.lookups = 100;
        options.churnPairs = 10000;
        args.push_back(smokeRepetitions);
        args.push_back(smokeMinTime);
    } else {
        args.push_back(defaultRepetitions);
        args.push_back(defaultAggregates);
        args.push_back(defaultMinTime);
    }
    args.insert(args.end(), user.begin(), user.end());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    std::string skipped;
    if (!bench::cjson::available()) skipped += " cJSON (libcjson-dev)";
    if (!bench::msgpack::available()) skipped += " msgpack-c (libmsgpack-dev)";
    if (!bench::rapidjson::available()) skipped += " RapidJSON (rapidjson-dev)";
    if (!bench::ptree::available()) skipped += " Boost.PropertyTree (libboost-dev)";
    if (!skipped.empty()) printf("peers skipped, not installed when built:%s\n", skipped.c_str());

#if defined(__GLIBC__)
    /* glibc moves its trim and mmap thresholds as blocks come and go, so the
       same allocations would cost more or less depending on which benchmark
       ran before (a heap given back to the system after every iteration must
       be faulted in again). Fixed thresholds give every system, and the
       floors, the same allocator for the whole run. */
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    addWorkloads();
    registerBenchmarks();
    /* Colours only on a terminal, as the library's own reporter does. */
#if defined(__unix__) || defined(__APPLE__)
    const bool terminal = isatty(fileno(stdout)) != 0;
#else
    const bool terminal = false;
#endif
    CheckingReporter reporter(terminal ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    active.reset();
    readShape.reset();
    benchmark::Shutdown();

    /* A benchmark that reported a wrong result fails the run (the smoke test relies on it). */
    if (reporter.errors > 0) {
        fprintf(stderr, "%d benchmark(s) reported an error\n", reporter.errors);
        return 1;
    }
    return 0;
}
