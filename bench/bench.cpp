/*
 * The benchmark against the peers: every workload (the JSON documents and the
 * generated shapes) is turned into the same tree in every system, each
 * operation is timed side by side in one process, and a table per workload
 * gives the medians with this library's ratio to the best peer and to the
 * floor. Only the operation itself is timed: building inputs and releasing
 * results happen outside the clock unless the operation includes them.
 */
#include "model.h"
#include "peers.h"
#include "vodov32.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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
    size_t dataNodes = 1000;
    size_t lookups = 1000;
    std::string tableFile;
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

size_t heapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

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

/* Results: workload -> operation -> system -> median nanoseconds. */
std::map<std::string, std::map<std::string, std::map<std::string, double>>> results;
std::map<std::string, std::map<std::string, double>> memoryPerNode; /* workload -> system -> bytes */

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

    /* This library's tree, stream and text file, and its memory per node. */
    const size_t before = heapInUse();
    a.blob = buildByCursor(tree);
    const size_t after = heapInUse();
    if (a.blob == nullptr || a.blob->slotCount + a.blob->frameCount != n) {
        a.failure = "the blob does not hold every node";
        return false;
    }
    if (before != 0 && n > 0) memoryPerNode[work.name]["vodov32"] = static_cast<double>(after - before) / n;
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
        const size_t cbefore = heapInUse();
        a.cjsonTree = bench::cjson::build(tree);
        const size_t cafter = heapInUse();
        if (cbefore != 0 && n > 0) memoryPerNode[work.name]["cJSON"] = static_cast<double>(cafter - cbefore) / n;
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

/* A node record and a label copy for every node of the tree, in pre-order,
   as the blob allocates them; the number of blocks made. */
size_t allocateRecordsAndLabels(const Tree &tree, std::vector<void *> &blocks) {
    size_t k = 0;
    for (size_t i = 1; i < tree.nodes.size(); i++) {
        blocks[k++] = calloc(1, sizeof(BlbNode));
        const std::string &label = tree.nodes[i].label;
        auto *copy = static_cast<char *>(malloc(label.size() + 1));
        memcpy(copy, label.c_str(), label.size() + 1);
        blocks[k++] = copy;
    }
    return k;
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

/* ---- the operations ------------------------------------------------------ */

using Op = std::function<void(benchmark::State &, Active &)>;

struct Entry {
    std::string op;
    std::string system;
    Op run;
    bool (*available)();
};

bool always() { return true; }

const char *kFloor = "floor";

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
                                 blocks[k++] = calloc(1, sizeof(BlbNode));
                                 const std::string &label = tree.nodes[i].label;
                                 auto *copy = static_cast<char *>(malloc(label.size() + 1));
                                 memcpy(copy, label.c_str(), label.size() + 1);
                                 blocks[k++] = copy;
                                 if (!tree.nodes[i].isContainer()) {
                                     const uint32_t size = tree.slotSize(i);
                                     void *data = malloc(size);
                                     memcpy(data, tree.slotData(i), size);
                                     blocks[k++] = data;
                                 }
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
    return e;
}

/* ---- the table ------------------------------------------------------------------ */

class TableReporter : public benchmark::ConsoleReporter {
public:
    explicit TableReporter(OutputOptions output) : ConsoleReporter(output) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                errors++;
                fprintf(stderr, "error in %s: %s\n", run.run_name.function_name.c_str(), run.error_message.c_str());
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single)) continue;
            const std::string &name = run.run_name.function_name;
            const size_t a = name.find('|'), b = name.rfind('|');
            if (a == std::string::npos || a == b) continue;
            const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            results[name.substr(0, a)][name.substr(a + 1, b - a - 1)][name.substr(b + 1)] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    int errors = 0;
};

std::string formatTime(double ns) {
    char out[32];
    if (ns < 1e3)
        snprintf(out, sizeof out, "%.0f ns", ns);
    else if (ns < 1e6)
        snprintf(out, sizeof out, "%.1f µs", ns / 1e3);
    else if (ns < 1e9)
        snprintf(out, sizeof out, "%.2f ms", ns / 1e6);
    else
        snprintf(out, sizeof out, "%.2f s", ns / 1e9);
    return out;
}

std::string formatRatio(double r) {
    char out[32];
    snprintf(out, sizeof out, "%.2fx", r);
    return out;
}

const std::vector<std::string> kPeers = {"cJSON", "msgpack-c", "RapidJSON", "Boost.PT"};
const std::vector<std::string> kOps = {"build by cursor", "build by path", "lookup", "stream write", "stream read",
                                       "text write w0", "text write w80", "text read", "copy subtree", "release"};

double lookupResult(const std::string &workload, const std::string &op, const std::string &system) {
    auto w = results.find(workload);
    if (w == results.end()) return -1;
    auto o = w->second.find(op);
    if (o == w->second.end()) return -1;
    auto s = o->second.find(system);
    return s == o->second.end() ? -1 : s->second;
}

/* The tables, and the targets checked against them, as Markdown. */
std::string renderTables() {
    std::string out;
    for (const Workload &work : workloads) {
        if (results.find(work.name) == results.end()) continue;
        out += "\n### " + work.name + "\n\n";
        out += "| operation | vodov32 |";
        for (const std::string &p : kPeers) out += " " + p + " |";
        out += " floor | vs best peer | vs floor |\n|---|---:|";
        for (size_t i = 0; i < kPeers.size(); i++) out += "---:|";
        out += "---:|---:|---:|\n";
        for (const std::string &op : kOps) {
            const double ours = lookupResult(work.name, op, "vodov32");
            if (ours < 0) continue;
            out += "| " + op + " | " + formatTime(ours) + " |";
            double best = -1;
            for (const std::string &p : kPeers) {
                const double t = lookupResult(work.name, op, p);
                out += " " + (t < 0 ? std::string("–") : formatTime(t)) + " |";
                if (t >= 0 && (best < 0 || t < best)) best = t;
            }
            const double floor = lookupResult(work.name, op, kFloor);
            out += " " + (floor < 0 ? std::string("–") : formatTime(floor)) + " |";
            out += " " + (best < 0 ? std::string("–") : formatRatio(ours / best)) + " |";
            out += " " + (floor < 0 ? std::string("–") : formatRatio(ours / floor)) + " |\n";
        }
        auto m = memoryPerNode.find(work.name);
        if (m != memoryPerNode.end() && m->second.count("vodov32") != 0) {
            char line[160];
            const double ours = m->second["vodov32"];
            const double theirs = m->second.count("cJSON") != 0 ? m->second["cJSON"] : -1;
            snprintf(line, sizeof line, "| bytes allocated per node | %.1f B | %s | – | – | – | – | %s | – |\n", ours,
                     theirs < 0 ? "–" : (std::to_string(static_cast<int>(theirs + 0.5)) + " B").c_str(),
                     theirs < 0 ? "–" : formatRatio(ours / theirs).c_str());
            out += line;
        }
    }

    /* The targets, each as a ratio of medians taken in this run. */
    out += "\n### Targets\n\n| target | workload | ratio | goal | met |\n|---|---|---:|---:|---|\n";
    auto check = [&](const std::string &target, const std::string &workload, double ours, double other,
                     double goal, bool strict) {
        if (ours < 0 || other <= 0) return;
        const double r = ours / other;
        const bool met = strict ? r < goal : r <= goal;
        out += "| " + target + " | " + workload + " | " + formatRatio(r) + " | " + (strict ? "< " : "≤ ") +
               formatRatio(goal) + " | " + (met ? "yes" : "**no**") + " |\n";
    };
    for (const Workload &work : workloads) {
        const std::string &w = work.name;
        if (work.isDocument) {
            check("build by cursor vs cJSON (referenced strings)", w, lookupResult(w, "build by cursor", "vodov32"),
                  lookupResult(w, "build by cursor", "cJSON"), 1.0, false);
            check("stream write vs msgpack-c pack", w, lookupResult(w, "stream write", "vodov32"),
                  lookupResult(w, "stream write", "msgpack-c"), 1.0, true);
            check("text write w0 vs cJSON print unformatted", w, lookupResult(w, "text write w0", "vodov32"),
                  lookupResult(w, "text write w0", "cJSON"), 1.0, true);
            check("text read vs cJSON parse from a file", w, lookupResult(w, "text read", "vodov32"),
                  lookupResult(w, "text read", "cJSON"), 1.0, true);
            check("lookup vs cJSON walk" + std::string(w == "canada" ? " (long arrays: reported only)" : ""), w,
                  lookupResult(w, "lookup", "vodov32"), lookupResult(w, "lookup", "cJSON"), 1.0, false);
            check("release vs cJSON delete", w, lookupResult(w, "release", "vodov32"),
                  lookupResult(w, "release", "cJSON"), 1.0, true);
            auto m = memoryPerNode.find(w);
            if (m != memoryPerNode.end() && m->second.count("cJSON") != 0)
                check("bytes per node vs cJSON", w, m->second["vodov32"], m->second["cJSON"], 1.0, false);
        }
        if (work.isDataHeavy) {
            check("stream write vs memcpy floor", w, lookupResult(w, "stream write", "vodov32"),
                  lookupResult(w, "stream write", kFloor), 2.0, false);
            check("stream write vs memcpy into a new buffer (for reference)", w,
                  lookupResult(w, "stream write", "vodov32"), lookupResult(w, "stream write", "floor-new"), 2.0, false);
        }
        check("stream read vs allocation floor", w, lookupResult(w, "stream read", "vodov32"),
              lookupResult(w, "stream read", kFloor), 1.5, false);
    }
    return out;
}

void addSpecs() {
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

void registerAll() {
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
            benchmark::RegisterBenchmark(name.c_str(), [sp, run](benchmark::State &state) {
                Active *a = use(*sp);
                if (a == nullptr) {
                    state.SkipWithError("workload unavailable");
                    for (auto _ : state) {
                    }
                    return;
                }
                run(state, *a);
            })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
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
        else if (arg.rfind("--data-nodes=", 0) == 0)
            options.dataNodes = strtoull(arg.c_str() + 13, nullptr, 10);
        else if (arg.rfind("--lookups=", 0) == 0)
            options.lookups = strtoull(arg.c_str() + 10, nullptr, 10);
        else if (arg.rfind("--table=", 0) == 0)
            options.tableFile = arg.substr(8);
        else if (arg == "--smoke")
            options.smoke = true;
        else if (arg == "--help" || arg == "-h") {
            printf("usage: %s [--json-dir=DIR] [--sizes=N,N,...] [--data-nodes=N] [--lookups=N]\n"
                   "          [--table=FILE] [--smoke] [benchmark flags]\n"
                   "  --json-dir   folder of twitter.json, citm_catalog.json, canada.json (default %s)\n"
                   "  --sizes      node counts of the generated shapes (default 1000,10000,100000,1000000)\n"
                   "  --data-nodes node count of the data-heavy blob (default 1000)\n"
                   "  --table      also write the result tables (Markdown) to FILE\n"
                   "  --smoke      one quick pass on small sizes, for CI\n",
                   argv[0], VODOV32_BENCH_JSON_DIR);
            return 0;
        } else
            user.push_back(argv[i]);
    }
    if (options.smoke) {
        options.sizes = {1000};
        options.dataNodes = 16;
        options.lookups = 100;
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
    addSpecs();
    registerAll();
    /* Colours only on a terminal, as the library's own reporter does. */
#if defined(__unix__) || defined(__APPLE__)
    const bool terminal = isatty(fileno(stdout)) != 0;
#else
    const bool terminal = false;
#endif
    TableReporter reporter(terminal ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    active.reset();
    benchmark::Shutdown();

    const std::string tables = renderTables();
    printf("\n## Results (medians)\n%s", tables.c_str());
    if (!options.tableFile.empty()) {
        FILE *f = fopen(options.tableFile.c_str(), "wb");
        if (f != nullptr) {
            fputs(tables.c_str(), f);
            fclose(f);
        }
    }
    /* A benchmark that reported a wrong result fails the run (the smoke test relies on it). */
    if (reporter.errors > 0) {
        fprintf(stderr, "%d benchmark(s) reported an error\n", reporter.errors);
        return 1;
    }
    return 0;
}
