// Test helpers free of GoogleTest, shared by the test suite and the fuzz
// targets (blob_check.cpp defines them): a recount of a tree with a check of
// every child link and of a blob's promises, a blob's counters and state to
// compare before and after a call, a picture of a tree as text, an error
// handler that records its calls, and a destructor that records the data
// pointers it was called with. Every walk here is iterative, so a tree a
// million frames deep is checked without exhausting the stack.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vodov32.h"

namespace blbtest {

struct Totals {
    uint32_t frames = 0;
    uint32_t slots = 0;
    uint32_t labelBytes = 0;
    uint32_t dataBytes = 0;
};

// The blob's own four counters (root frame not counted), to compare with
// Totals of a recount or of another moment: the one way the suite compares
// counters, e.g. CountersOf(after) == CountersOf(before) + Recount(node).
Totals CountersOf(const BlbBlob *blob);
bool operator==(const Totals &a, const Totals &b);
// Figure by figure, modulo 2^32 as the counters themselves.
Totals operator+(const Totals &a, const Totals &b);
Totals operator-(const Totals &a, const Totals &b);
// frames/slots/labelBytes/dataBytes, for GoogleTest's messages.
void PrintTo(const Totals &t, std::ostream *os);

// Everything a refused operation must leave as it was: the counters, both
// cursors, and every node's label, type, data type, size and data bytes.
struct BlobState {
    Totals counters;
    const BlbNode *current;
    const BlbNode *saved;
    std::string tree;
};
BlobState StateOf(const BlbBlob *blob);

// The blob's location string, released here; "(null)" when none is given.
std::string Location(BlbBlob *blob);

// Totals over node and everything below it (node included), walked without
// recursion. Also checks the child links of every frame met; the first fault
// found is written to *fault (empty when none).
Totals Recount(const BlbNode *node, std::string *fault);

// What breaks a blob's promises, or "" when it keeps them all: the counters
// equal a recount of its tree (root frame not counted), all links are
// consistent, current is a frame of the tree, and saved is null or a frame of
// the tree.
std::string BlobFault(const BlbBlob *blob);

// The labels of a frame's children, in order.
std::vector<std::string> ChildLabels(const BlbNode *frame);

// How TreeText shows a tree. Frames are always label{children}.
struct TreeStyle {
    enum Slots {
        Labels,   // label
        RawData,  // label=data, both as they are
        Escaped,  // label:T=data, bytes other than printable ones (and a
                  // backslash) as \xNN, T as itself when significant
        Exact,    // as Escaped, but T always as \xNN, and "{},=: " in labels
                  // and data as \xNN too: equal texts mean equal trees
    };
    Slots slots = Labels;
    char separator = ',';  // between siblings
    bool readBack = false;  // Escaped: the data a text reads back with (a
                            // text value gains one zero byte)
};

// The children of frame, in pre-order, as one line of text.
std::string TreeText(const BlbNode *frame, TreeStyle style = {});

// Error handler for blbInitialize that records each call.
struct HandlerCall {
    std::string file;
    int line;
    std::string message;
};
extern std::vector<HandlerCall> handlerCalls;
void RecordingHandler(const char *file, int line, const char *message);

// Destructor that records the data pointer of each call.
extern std::vector<void *> destroyed;
void RecordingDestructor(void *data);

// A blob made with RecordingHandler, released at scope end.
struct BlobGuard {
    BlbBlob *blob;
    BlobGuard();
    explicit BlobGuard(BlbBlob *b) : blob(b) {}
    ~BlobGuard();
    BlobGuard(const BlobGuard &) = delete;
    BlobGuard &operator=(const BlobGuard &) = delete;
    BlbBlob *get() const { return blob; }
    BlbBlob *operator->() const { return blob; }
    BlbBlob *release() { BlbBlob *b = blob; blob = nullptr; return b; }
};

}  // namespace blbtest
