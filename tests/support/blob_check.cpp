#include "blob_check.h"

#include <cstdlib>
#include <cstring>

namespace blbtest {

std::vector<HandlerCall> handlerCalls;
std::vector<void *> destroyed;

void RecordingHandler(const char *file, int line, const char *message) {
    handlerCalls.push_back({file ? file : "", line, message ? message : ""});
}

void RecordingDestructor(void *data) { destroyed.push_back(data); }

BlobGuard::BlobGuard() : blob(blbInitialize(RecordingHandler)) {}
BlobGuard::~BlobGuard() {
    if (blob != nullptr) blbDestroy(blob);
}

namespace {

std::string describe(const BlbNode *node) { return std::string("'") + (node->label ? node->label : "(null)") + "'"; }

// Checks one frame's child list; returns the first fault or "".
std::string checkChildren(const BlbNode *frame) {
    uint32_t count = 0;
    const BlbNode *prev = nullptr;
    for (const BlbNode *child = frame->firstChild; child != nullptr; child = child->next) {
        if (child->parent != frame) return "child " + describe(child) + " of " + describe(frame) + " has another parent";
        if (child->prev != prev) return "child " + describe(child) + " of " + describe(frame) + " has a wrong prev";
        prev = child;
        if (++count > frame->childCount + 1u) return "child list of " + describe(frame) + " is longer than its count";
    }
    if (frame->lastChild != prev) return "lastChild of " + describe(frame) + " is not its last child";
    if (count != frame->childCount)
        return "childCount of " + describe(frame) + " is " + std::to_string(frame->childCount) + ", list has " +
               std::to_string(count);
    return "";
}

}  // namespace

Totals Recount(const BlbNode *node, std::string *fault) {
    Totals t;
    fault->clear();
    if (node == nullptr) return t;
    const BlbNode *const top = node;
    const BlbNode *cur = node;
    while (cur != nullptr) {
        if (cur->label == nullptr || cur->label[0] == '\0') {
            *fault = "a node has no label";
            return t;
        }
        t.labelBytes += static_cast<uint32_t>(strlen(cur->label));
        if (cur->type == 'f') {
            t.frames++;
            std::string f = checkChildren(cur);
            if (!f.empty()) {
                *fault = f;
                return t;
            }
            if (cur->firstChild != nullptr) {
                cur = cur->firstChild;
                continue;
            }
        } else if (cur->type == 's') {
            t.slots++;
            t.dataBytes += cur->size;
        } else {
            *fault = "node " + describe(cur) + " has type " + std::to_string(cur->type);
            return t;
        }
        // Next in pre-order: the next sibling of cur or of its nearest ancestor below top.
        while (cur != top && cur->next == nullptr) cur = cur->parent;
        cur = (cur == top) ? nullptr : cur->next;
    }
    return t;
}

bool InTree(const BlbNode *root, const BlbNode *node) {
    for (const BlbNode *p = node; p != nullptr; p = p->parent)
        if (p == root) return true;
    return false;
}

std::string Location(BlbBlob *blob) {
    char *text = blbCurrentLocationByName(blob);
    if (text == nullptr) return "(null)";
    std::string s(text);
    free(text);
    return s;
}

Totals CountersOf(const BlbBlob *blob) {
    Totals t;
    t.frames = blob->frameCount;
    t.slots = blob->slotCount;
    t.labelBytes = blob->labelBytes;
    t.dataBytes = blob->dataBytes;
    return t;
}

bool operator==(const Totals &a, const Totals &b) {
    return a.frames == b.frames && a.slots == b.slots && a.labelBytes == b.labelBytes && a.dataBytes == b.dataBytes;
}

void PrintTo(const Totals &t, std::ostream *os) {
    *os << t.frames << "/" << t.slots << "/" << t.labelBytes << "/" << t.dataBytes;
}

BlobState StateOf(const BlbBlob *blob) {
    /* Pre-order along the links, each node as label, type, data type, size
       and data bytes, with its depth: equal texts mean equal trees. */
    std::string tree;
    const BlbNode *node = blob->root->firstChild;
    size_t depth = 0;
    while (node != nullptr) {
        tree += std::to_string(depth) + ":" + node->label + ":" + node->type;
        if (node->type == 's') {
            tree += ":" + std::to_string(node->dataType) + ":" + std::to_string(node->size) + ":";
            if (node->size != 0) tree.append(static_cast<const char *>(node->data), node->size);
        }
        tree += "\n";
        if (node->type == 'f' && node->firstChild != nullptr) {
            node = node->firstChild;
            ++depth;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            --depth;
            if (node == blob->root) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return {CountersOf(blob), blob->current, blob->saved, tree};
}

void ExpectUnchanged(const BlbBlob *blob, const BlobState &before) {
    const BlobState now = StateOf(blob);
    EXPECT_EQ(now.counters, before.counters);
    EXPECT_EQ(now.current, before.current);
    EXPECT_EQ(now.saved, before.saved);
    EXPECT_EQ(now.tree, before.tree);
    EXPECT_TRUE(BlobIsConsistent(blob));
}

std::vector<std::string> ChildLabels(const BlbNode *frame) {
    std::vector<std::string> labels;
    for (const BlbNode *c = frame->firstChild; c != nullptr; c = c->next) labels.emplace_back(c->label);
    return labels;
}

::testing::AssertionResult BlobIsConsistent(const BlbBlob *blob) {
    if (blob == nullptr) return ::testing::AssertionFailure() << "null blob";
    const BlbNode *root = blob->root;
    if (root == nullptr) return ::testing::AssertionFailure() << "no root frame";
    if (root->parent != nullptr || root->next != nullptr || root->prev != nullptr)
        return ::testing::AssertionFailure() << "root frame has a parent or siblings";
    if (root->type != 'f' || strcmp(root->label, "___BLOBROOT___") != 0)
        return ::testing::AssertionFailure() << "root frame is not ___BLOBROOT___";
    std::string fault;
    Totals t = Recount(root, &fault);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    t.frames -= 1;
    t.labelBytes -= 14;
    if (t.frames != blob->frameCount || t.slots != blob->slotCount || t.labelBytes != blob->labelBytes ||
        t.dataBytes != blob->dataBytes)
        return ::testing::AssertionFailure()
               << "counters (frames " << blob->frameCount << ", slots " << blob->slotCount << ", label bytes "
               << blob->labelBytes << ", data bytes " << blob->dataBytes << ") differ from the tree (" << t.frames
               << ", " << t.slots << ", " << t.labelBytes << ", " << t.dataBytes << ")";
    if (blob->current == nullptr || blob->current->type != 'f' || !InTree(root, blob->current))
        return ::testing::AssertionFailure() << "current is not a frame of the tree";
    if (blob->saved != nullptr && (blob->saved->type != 'f' || !InTree(root, blob->saved)))
        return ::testing::AssertionFailure() << "saved is not a frame of the tree";
    return ::testing::AssertionSuccess();
}

}  // namespace blbtest
