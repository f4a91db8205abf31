/*
 * The neutral tree every benchmarked system is built from: one flat array of
 * nodes in pre-order, each with its JSON key, its label in a blob, its kind and
 * its value. JSON documents and the generated shapes both become such a tree,
 * so every system holds the same nodes, labels and bytes.
 * Invariant: nodes[0] is the top-level container; children follow their
 * parent in pre-order and are chained by firstChild/next indexes.
 */
#ifndef VODOV32_BENCH_MODEL_H
#define VODOV32_BENCH_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class Kind : char { Object = 'o', Array = 'a', String = 's', Number = 'n', Bool = 'b', Null = 'z' };

struct Node {
    std::string key;   /* the member's JSON key; empty for array elements */
    std::string label; /* its label in a blob: the mapped key or the index */
    std::string text;  /* string bytes, or a number as written */
    Kind kind = Kind::Null;
    bool truth = false;
    bool isInteger = false;
    int64_t integer = 0;
    double number = 0.0;
    int32_t parent = -1;
    int32_t firstChild = -1;
    int32_t lastChild = -1;
    int32_t next = -1;
    int32_t depth = 0; /* 0 for the top-level container */
    uint32_t childCount = 0;
    uint32_t indexInParent = 0;

    bool isContainer() const { return kind == Kind::Object || kind == Kind::Array; }
};

struct Tree {
    std::vector<Node> nodes;
    uint64_t slotBytes = 0; /* sum of the slot sizes in a blob */

    /* The slot bytes a blob holds for node i (one zero byte for an empty string). */
    const void *slotData(size_t i) const;
    uint32_t slotSize(size_t i) const;
    unsigned char slotType(size_t i) const;

    /* Absolute label path ("/a/b/c") of node i; "/" for the top level. */
    std::string path(size_t i) const;
    /* The pre-order index of the top-level child with the most descendants. */
    size_t largestSubtree() const;
    /* Number of descendants of node i (itself excluded). */
    size_t descendants(size_t i) const;
};

/* Parses a JSON text into a tree, mapping keys to labels ("" becomes "_", "/"
   becomes "_"). False with a message for malformed text. */
bool parseJson(const std::string &text, Tree &tree, std::string &error);

/* Generated shapes, deterministic for a given node count (blob nodes, the
   root frame not counted). */
Tree makeConfigTree(size_t nodes);   /* depth 4 to 6, fan-out 4 to 16, short labels and values */
Tree makeWideTree(size_t nodes);     /* one frame holding nodes - 1 slots */
Tree makeDataHeavyTree(size_t nodes); /* frames of 8 slots of 4 KiB to 1 MiB */

/* The tree as compact JSON text (for the peers' parsers on generated shapes). */
std::string toJson(const Tree &tree);

/* Reads a whole file; false when it cannot be read. */
bool readFile(const std::string &path, std::string &out);

}  // namespace bench

#endif
