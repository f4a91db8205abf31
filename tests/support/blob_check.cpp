/*
 * Support code that gives tests a second opinion on a blob: it walks the node tree itself and
 * compares what it finds with the counters and cursors the blob keeps. BlobFault recounts the tree
 * through Recount, which validates each frame's child list before entering it, then looks for both
 * cursors. TreeText renders a tree as one string, and StateOf joins that string to the counters
 * and cursors so that two moments can be compared. The recording handler and destructor append to
 * shared vectors that nothing here clears, so a test has to compare sizes before and after a call.
 */
#include "tree_check.h"

#include <cstdlib>
#include <cstring>

namespace blbtest {

std::vector<HandlerCall> handlerCalls;
std::vector<void *> destroyed;

// Null arguments are stored as empty strings, because building a std::string from a null pointer
// is undefined.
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
        // Stops early once the list outruns the count. With childCount 2 the fourth child returns
        // here, while a single surplus child leaves the loop and is caught by the checks below.
        if (++count > frame->childCount + 1u) return "child list of " + describe(frame) + " is longer than its count";
    }
    // In an empty frame prev is still null here, so lastChild has to be null too.
    if (frame->lastChild != prev) return "lastChild of " + describe(frame) + " is not its last child";
    if (count != frame->childCount)
        return "childCount of " + describe(frame) + " is " + std::to_string(frame->childCount) + ", list has " +
               std::to_string(count);
    return "";
}

}  // namespace

// Counts node and everything below it, in pre-order and without recursion, so a deep tree costs no
// stack. On a fault the totals cover only the part walked so far, so read fault before using them.
// A null node gives no fault.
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
            // Must come before the descent: it proves that each child's parent is cur, and the
            // climb below depends on those links to get back to top.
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
        // Reaching top ends the walk even if top has siblings, so a subtree can be counted alone.
        cur = (cur == top) ? nullptr : cur->next;
    }
    return t;
}

// The returned text belongs to the caller, so it is copied and then freed.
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

Totals operator+(const Totals &a, const Totals &b) {
    return {a.frames + b.frames, a.slots + b.slots, a.labelBytes + b.labelBytes, a.dataBytes + b.dataBytes};
}

Totals operator-(const Totals &a, const Totals &b) {
    return {a.frames - b.frames, a.slots - b.slots, a.labelBytes - b.labelBytes, a.dataBytes - b.dataBytes};
}

// GoogleTest finds this by argument-dependent lookup and uses it to show totals in failure
// messages, as frames/slots/label bytes/data bytes.
void PrintTo(const Totals &t, std::ostream *os) {
    *os << t.frames << "/" << t.slots << "/" << t.labelBytes << "/" << t.dataBytes;
}

// The blob and its root must not be null, since the tree text is read through them. Exact style is
// used so that differing bytes cannot render alike.
BlobState StateOf(const BlbBlob *blob) {
    return {CountersOf(blob), blob->current, blob->saved, TreeText(blob->root, {TreeStyle::Exact})};
}

std::vector<std::string> ChildLabels(const BlbNode *frame) {
    std::vector<std::string> labels;
    for (const BlbNode *c = frame->firstChild; c != nullptr; c = c->next) labels.emplace_back(c->label);
    return labels;
}

// Returns the first fault found, or an empty string for a sound blob. A null saved cursor is
// accepted, a null current is not.
std::string BlobFault(const BlbBlob *blob) {
    if (blob == nullptr) return "null blob";
    const BlbNode *root = blob->root;
    if (root == nullptr) return "no root frame";
    if (root->parent != nullptr || root->next != nullptr || root->prev != nullptr)
        return "root frame has a parent or siblings";
    if (root->type != 'f' || root->label == nullptr || strcmp(root->label, "___BLOBROOT___") != 0)
        return "root frame is not ___BLOBROOT___";
    std::string fault;
    Totals t = Recount(root, &fault);
    if (!fault.empty()) return fault;
    // Recount includes the root, which the blob's counters leave out: one frame and the 14
    // characters of its label. A blob holding only its root recounts as 1 and 14, and both become
    // 0.
    t.frames -= 1;
    t.labelBytes -= 14;
    if (!(t == CountersOf(blob)))
        return "counters (frames " + std::to_string(blob->frameCount) + ", slots " + std::to_string(blob->slotCount) +
               ", label bytes " + std::to_string(blob->labelBytes) + ", data bytes " +
               std::to_string(blob->dataBytes) + ") differ from the tree (" + std::to_string(t.frames) + ", " +
               std::to_string(t.slots) + ", " + std::to_string(t.labelBytes) + ", " + std::to_string(t.dataBytes) +
               ")";
    // Both cursors must be reached from the root along the child links (a
    // parent link into the tree is not enough: it may come from a node that
    // no longer stands in it).
    bool currentFound = false, savedFound = blob->saved == nullptr;
    // This walk checks no links itself and relies on Recount having passed. Cursors are compared
    // at frames only, so one resting on a slot is reported as a fault.
    for (const BlbNode *n = root; n != nullptr;) {
        if (n->type == 'f') {
            currentFound = currentFound || n == blob->current;
            savedFound = savedFound || n == blob->saved;
            if (n->firstChild != nullptr) {
                n = n->firstChild;
                continue;
            }
        }
        while (n != root && n->next == nullptr) n = n->parent;
        n = n == root ? nullptr : n->next;
    }
    if (!currentFound) return "current is not a frame of the tree";
    if (!savedFound) return "saved is not a frame of the tree";
    return "";
}

namespace {

/* A text value (not empty, every byte below 0x80, last byte not zero) reads
   back from a text with one zero byte more. */
bool isTextValue(const unsigned char *data, uint32_t size) {
    // The size test has to come first, or size - 1 would wrap round for an empty value.
    if (size == 0 || data[size - 1] == 0) return false;
    for (uint32_t i = 0; i < size; ++i)
        if (data[i] >= 0x80) return false;
    return true;
}

void appendHex(std::string &out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += '\\';
    out += 'x';
    out += digits[c >> 4];
    out += digits[c & 15];
}

void appendEscaped(std::string &out, const unsigned char *bytes, size_t n, bool exact) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        // A backslash is always escaped, so literal text cannot pass for an escape. Exact style
        // also escapes the characters that give the output its structure: a label a=b becomes
        // a\x3db. Zero never reaches strchr, which would match it with the terminator.
        const bool plain = c >= 0x20 && c < 0x7F && c != '\\' && (!exact || std::strchr("{},=: ", c) == nullptr);
        if (plain)
            out += static_cast<char>(c);
        else
            appendHex(out, c);
    }
}

// For type 'n' and bytes 1f 90, Exact style appends :\x6e=\x1f\x90, and the other escaped style
// :n=\x1f\x90.
void appendSlot(std::string &out, const BlbNode *slot, const TreeStyle &style) {
    if (style.slots == TreeStyle::Labels) return;
    const auto *data = static_cast<const unsigned char *>(slot->data);
    if (style.slots == TreeStyle::RawData) {
        out += '=';
        if (slot->size != 0) out.append(reinterpret_cast<const char *>(data), slot->size);
        return;
    }
    const bool exact = style.slots == TreeStyle::Exact;
    out += ':';
    const unsigned char type = slot->dataType;
    if (!exact && type > 0x20 && type < 0x7F)
        out += static_cast<char>(type);
    else
        appendHex(out, type);
    out += '=';
    appendEscaped(out, data, slot->size, exact);
    // With readBack, the value leaf is written as leaf\x00, matching what a slot holds after a
    // trip through text.
    if (!exact && style.readBack && isTextValue(data, slot->size)) appendHex(out, 0);
}

}  // namespace

// Renders what lies below frame, not frame's own label. In Labels style with a comma separator, a
// frame a holding slot b and empty frame c gives a{b,c{}}.
std::string TreeText(const BlbNode *frame, TreeStyle style) {
    std::string out;
    const BlbNode *node = frame->firstChild;
    bool first = true;
    while (node != nullptr) {
        if (!first) out += style.separator;
        first = false;
        const auto *label = reinterpret_cast<const unsigned char *>(node->label);
        if (style.slots == TreeStyle::Labels || style.slots == TreeStyle::RawData)
            out += node->label;
        else
            appendEscaped(out, label, strlen(node->label), style.slots == TreeStyle::Exact);
        if (node->type == 'f') {
            out += '{';
            if (node->firstChild != nullptr) {
                node = node->firstChild;
                // The first child follows its brace directly, without a separator.
                first = true;
                continue;
            }
            out += '}';
        } else {
            appendSlot(out, node, style);
        }
        // Up to the next sibling, closing every frame left on the way.
        while (node != frame && node->next == nullptr) {
            node = node->parent;
            // No brace is written for frame itself, since none was opened for it.
            if (node != frame) out += '}';
        }
        node = node == frame ? nullptr : node->next;
    }
    return out;
}

}  // namespace blbtest
