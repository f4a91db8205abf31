/*
 * Building the neutral tree: a small JSON reader for the documents, the three
 * generated shapes, and the mapping of every node to a blob slot or frame.
 * The mapping is fixed: object members are labelled by their keys ("_" for an
 * empty key, "/" replaced by "_"), array elements by their index; strings are
 * slots 's' (one zero byte when empty), numbers 'n' with their text as
 * written, booleans 'b' and null 'z' of one byte.
 */
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// slotData hands out pointers to these two bytes, so a value without text of its own still has one
// readable byte with a stable address.
const unsigned char kZero = 0;
const unsigned char kOne = 1;

// Path joins labels with '/', so a slash inside a key would read as an extra level. The untouched
// key stays in Node::key, from which toJson writes.
std::string labelOf(const std::string &key) {
    if (key.empty()) return "_";
    std::string label = key;
    for (char &c : label)
        if (c == '/') c = '_';
    return label;
}

/* Appends a node as the last child of parent (or as the top level). */
int32_t addNode(Tree &tree, int32_t parent, Kind kind, std::string key) {
    const auto index = static_cast<int32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    Node &node = tree.nodes.back();
    node.kind = kind;
    node.parent = parent;
    if (parent >= 0) {
        // Taken after the emplace_back above, so neither reference is invalidated by growth.
        Node &p = tree.nodes[static_cast<size_t>(parent)];
        node.depth = p.depth + 1;
        node.indexInParent = p.childCount;
        // Must run before childCount is raised and before the key is moved away: the third element
        // of an array gets label "2".
        node.label = p.kind == Kind::Array ? std::to_string(p.childCount) : labelOf(key);
        node.key = std::move(key);
        // A negative lastChild means the parent has no children yet. Otherwise the previous last
        // child gets its next link, which keeps siblings in order without walking the list.
        if (p.lastChild < 0)
            p.firstChild = index;
        else
            tree.nodes[static_cast<size_t>(p.lastChild)].next = index;
        p.lastChild = index;
        p.childCount++;
    }
    return index;
}

// Adds a leaf to the running total of slot bytes. Call it once per leaf and only after the text is
// set, since slotSize counts 1 for an empty text.
void finishSlot(Tree &tree, int32_t index) {
    tree.slotBytes += tree.slotSize(static_cast<size_t>(index));
}

// Recursive descent over [p, end). Each method moves p past what it consumed and returns false on
// failure, which callers pass straight up.
struct JsonReader {
    const char *p;
    const char *end;
    Tree &tree;
    std::string error;

    void skipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
    }
    // Keeps the first message only, so the innermost cause survives. Returning false lets callers
    // write "return fail(...)".
    bool fail(const char *what) {
        if (error.empty()) error = what;
        return false;
    }
    // Encodes one code point in one to four bytes. For example 0x20AC takes the three-byte branch:
    // 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
    static void putUtf8(std::string &out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(uint32_t &value) {
        // Checked once up front, so the loop below can read four characters without testing for
        // the end.
        if (end - p < 4) return fail("short \\u escape");
        value = 0;
        for (int i = 0; i < 4; i++) {
            const char c = *p++;
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<uint32_t>(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }
    // Expects p on the opening quote and leaves it just after the closing one. Decoded bytes are
    // appended to out, so callers pass an empty string.
    bool string(std::string &out) {
        p++; /* the opening quote */
        while (p < end && *p != '"') {
            if (*p != '\\') {
                out += *p++;
                continue;
            }
            if (++p >= end) return fail("unterminated escape");
            const char c = *p++;
            switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    p += 2;
                    uint32_t low = 0;
                    if (!hex4(low)) return false;
                    // Each half of a surrogate pair carries ten bits: D83D and DE00 give 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                putUtf8(out, cp);
                break;
            }
            default: return fail("bad escape");
            }
        }
        if (p >= end) return fail("unterminated string");
        p++;
        return true;
    }
    // Parses one value and appends it, with all it contains, below parent. A container is added
    // before its members are parsed, which yields the preorder the rest of the file relies on.
    // After a failure the nodes added so far remain in the tree.
    bool value(int32_t parent, std::string key) {
        skipSpace();
        if (p >= end) return fail("unexpected end");
        const char c = *p;
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            // Held as an index because the recursive calls below append nodes and may move the
            // vector.
            const int32_t self = addNode(tree, parent, object ? Kind::Object : Kind::Array, std::move(key));
            p++;
            skipSpace();
            // Empty containers are settled here, since the loop below demands a member on every
            // pass. That also rejects a trailing comma: in "[1,]" the next value starts at ']' and
            // fails.
            if (p < end && *p == (object ? '}' : ']')) {
                p++;
                return true;
            }
            for (;;) {
                std::string memberKey;
                if (object) {
                    skipSpace();
                    if (p >= end || *p != '"') return fail("expected a key");
                    if (!string(memberKey)) return false;
                    skipSpace();
                    if (p >= end || *p != ':') return fail("expected ':'");
                    p++;
                }
                if (!value(self, std::move(memberKey))) return false;
                skipSpace();
                if (p < end && *p == ',') {
                    p++;
                    continue;
                }
                if (p < end && *p == (object ? '}' : ']')) {
                    p++;
                    return true;
                }
                return fail("expected ',' or a closing bracket");
            }
        }
        if (c == '"') {
            const int32_t self = addNode(tree, parent, Kind::String, std::move(key));
            std::string text;
            if (!string(text)) return false;
            tree.nodes[static_cast<size_t>(self)].text = std::move(text);
            finishSlot(tree, self);
            return true;
        }
        if (c == 't' || c == 'f' || c == 'n') {
            // The first letter alone picks the word, then the whole word is compared. The length
            // test comes first so that memcmp stays inside the text.
            const char *word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            const size_t len = strlen(word);
            if (static_cast<size_t>(end - p) < len || memcmp(p, word, len) != 0) return fail("bad literal");
            p += len;
            const int32_t self = addNode(tree, parent, c == 'n' ? Kind::Null : Kind::Bool, std::move(key));
            tree.nodes[static_cast<size_t>(self)].truth = c == 't';
            finishSlot(tree, self);
            return true;
        }
        const char *start = p;
        bool integer = true;
        while (p < end && (strchr("0123456789+-.eE", *p) != nullptr)) {
            if (*p == '.' || *p == 'e' || *p == 'E') integer = false;
            p++;
        }
        if (p == start) return fail("unexpected character");
        const int32_t self = addNode(tree, parent, Kind::Number, std::move(key));
        Node &node = tree.nodes[static_cast<size_t>(self)];
        // The text is kept as written because it is what the slot stores: "1.50" occupies four
        // bytes although number holds 1.5.
        node.text.assign(start, static_cast<size_t>(p - start));
        node.number = strtod(node.text.c_str(), nullptr);
        node.isInteger = integer;
        // A fraction or exponent rules out the integer form, so "1e3" has number 1000 but integer
        // 0. Integers beyond the 64-bit range are clamped by strtoll.
        node.integer = integer ? strtoll(node.text.c_str(), nullptr, 10) : 0;
        finishSlot(tree, self);
        return true;
    }
};

/* A small deterministic generator (xorshift), the same sequence on every run. */
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    // Yields 0 to n - 1; n must not be zero.
    uint32_t below(uint32_t n) { return next() % n; }
};

int32_t addObjectMember(Tree &tree, int32_t parent, Kind kind, const std::string &key) {
    return addNode(tree, parent, kind, key);
}

void addStringMember(Tree &tree, int32_t parent, const std::string &key, std::string text) {
    const int32_t self = addObjectMember(tree, parent, Kind::String, key);
    tree.nodes[static_cast<size_t>(self)].text = std::move(text);
    finishSlot(tree, self);
}

const char *const kWords[] = {"net", "port", "host", "user", "path", "mode", "log", "id",
                              "size", "max", "min", "name", "key", "dir", "opt", "ttl"};

}  // namespace

const void *Tree::slotData(size_t i) const {
    const Node &node = nodes[i];
    switch (node.kind) {
    // The cast gives both branches a common type, as the two pointers differ in what they point
    // to.
    case Kind::String: return node.text.empty() ? &kZero : static_cast<const void *>(node.text.data());
    case Kind::Number: return node.text.data();
    case Kind::Bool: return node.truth ? &kOne : &kZero;
    default: return &kZero;
    }
}

uint32_t Tree::slotSize(size_t i) const {
    const Node &node = nodes[i];
    if ((node.kind == Kind::String || node.kind == Kind::Number) && !node.text.empty())
        return static_cast<uint32_t>(node.text.size());
    return 1;
}

unsigned char Tree::slotType(size_t i) const { return static_cast<unsigned char>(nodes[i].kind); }

// Climbs from the node to the root collecting indices, then writes the labels in reverse. The root
// adds no label, so a member "k1" of "wide" becomes "/wide/k1" and the root itself is "/".
std::string Tree::path(size_t i) const {
    if (nodes[i].parent < 0) return "/";
    std::vector<size_t> chain;
    for (size_t at = i; nodes[at].parent >= 0; at = static_cast<size_t>(nodes[at].parent)) chain.push_back(at);
    std::string out;
    for (size_t k = chain.size(); k-- > 0;) {
        out += '/';
        out += nodes[chain[k]].label;
    }
    return out;
}

// In preorder a subtree is one contiguous run that ends at the first node no deeper than its top.
// With depths 0 1 2 2 1 and i = 1 the scan stops at j = 4, giving 2.
size_t Tree::descendants(size_t i) const {
    size_t j = i + 1;
    while (j < nodes.size() && nodes[j].depth > nodes[i].depth) j++;
    return j - i - 1;
}

// Compares the root's direct children, each counted with its descendants. The first of equals
// wins, and 0 is returned when the root has no children or the tree is empty.
size_t Tree::largestSubtree() const {
    size_t best = 0, bestCount = 0;
    for (int32_t c = nodes.empty() ? -1 : nodes[0].firstChild; c >= 0; c = nodes[static_cast<size_t>(c)].next) {
        const size_t count = descendants(static_cast<size_t>(c)) + 1;
        if (count > bestCount) {
            best = static_cast<size_t>(c);
            bestCount = count;
        }
    }
    return best;
}

// Discards the previous contents of tree first. On failure error is set and the tree may be partly
// filled; on success error is not touched.
bool parseJson(const std::string &text, Tree &tree, std::string &error) {
    tree = Tree{};
    JsonReader reader{text.data(), text.data() + text.size(), tree, {}};
    reader.skipSpace();
    if (reader.p >= reader.end || (*reader.p != '{' && *reader.p != '[')) {
        error = "the document is not an object or an array";
        return false;
    }
    // The root has no parent and no key. The check above guarantees that it is a container.
    if (!reader.value(-1, {})) {
        error = reader.error;
        return false;
    }
    return true;
}

// Count covers every node below the root, frames and strings alike, so the tree ends up with count
// + 1 nodes. The sequence of rng draws determines the shape: adding, dropping or reordering one
// changes the whole tree.
Tree makeConfigTree(size_t count) {
    Tree tree;
    tree.nodes.reserve(count + 1);
    addNode(tree, -1, Kind::Object, {});
    Random rng(0x5eed0001u);
    size_t made = 0;
    /* Sections of depth 4 to 6 (counted in frames below the root), each frame
       with 4 to 16 members of which about a third are frames. */
    struct Open {
        int32_t frame;
        uint32_t left;
        uint32_t level;
        uint32_t maxLevel;
    };
    std::vector<Open> stack;
    uint32_t section = 0;
    while (made < count) {
        const int32_t top =
            addObjectMember(tree, 0, Kind::Object, std::string(kWords[section % 16]) + std::to_string(section));
        section++;
        made++;
        // The draws give 4 to 16 members and a maximum level of 4 to 6. A braced list is evaluated
        // left to right, which fixes the order of the two draws.
        stack.push_back({top, 4 + rng.below(13), 1, 4 + rng.below(3)});
        while (!stack.empty() && made < count) {
            // Only the innermost frame receives members, so a nested frame is filled completely
            // before its parent goes on. This keeps the nodes in preorder.
            Open &open = stack.back();
            if (open.left == 0) {
                stack.pop_back();
                continue;
            }
            // Done before a nested frame is pushed, as the push may move the stack and invalidate
            // open.
            open.left--;
            const Node &frame = tree.nodes[static_cast<size_t>(open.frame)];
            // The member's position as suffix makes keys unique within a frame even when the same
            // word is drawn twice.
            const std::string key = std::string(kWords[rng.below(16)]) + std::to_string(frame.childCount);
            made++;
            if (open.level < open.maxLevel && rng.below(3) == 0) {
                const int32_t child = addObjectMember(tree, open.frame, Kind::Object, key);
                // Built as a separate value because it reads from open, which lives in the very
                // vector that push_back may reallocate.
                const Open inner{child, 4 + rng.below(13), open.level + 1, open.maxLevel};
                stack.push_back(inner);
            } else {
                addStringMember(tree, open.frame, key, "v" + std::to_string(rng.below(100000)));
            }
        }
        stack.clear();
    }
    return tree;
}

// The frame "wide" counts as one of the count nodes, so a count of 3 gives "wide", "k1" and "k2".
Tree makeWideTree(size_t count) {
    Tree tree;
    tree.nodes.reserve(count + 1);
    addNode(tree, -1, Kind::Object, {});
    // Without this return the frame would be added even for a count of zero.
    if (count == 0) return tree;
    const int32_t wide = addObjectMember(tree, 0, Kind::Object, "wide");
    for (size_t i = 1; i < count; i++) addStringMember(tree, wide, "k" + std::to_string(i), "v" + std::to_string(i));
    return tree;
}

Tree makeDataHeavyTree(size_t count) {
    Tree tree;
    tree.nodes.reserve(count + 1);
    addNode(tree, -1, Kind::Object, {});
    Random rng(0x5eed0003u);
    int32_t block = -1;
    for (size_t made = 0; made < count; made++) {
        // Blocks count towards count as well. With a count of 10 the loop makes blk0, its strings
        // d0 to d7, and then blk1, which stays empty.
        if (block < 0 || tree.nodes[static_cast<size_t>(block)].childCount == 8) {
            block = addObjectMember(tree, 0, Kind::Object, "blk" + std::to_string(tree.nodes[0].childCount));
            continue;
        }
        /* Sizes spread evenly on a log scale from 4 KiB to 1 MiB. */
        const double exponent = 12.0 + 8.0 * (rng.below(1u << 16) / 65536.0);
        const auto size = static_cast<size_t>(1u << static_cast<unsigned>(exponent)) +
                          rng.below(1u << static_cast<unsigned>(exponent));
        std::string bytes(size > (1u << 20) ? (1u << 20) : size, 'a');
        // The step of 7 shares no factor with 26, so all letters occur before the pattern repeats.
        // Adding made shifts the start, so neighbouring values differ.
        for (size_t k = 0; k < bytes.size(); k++) bytes[k] = static_cast<char>('a' + (k * 7 + made) % 26);
        addStringMember(tree, block, "d" + std::to_string(tree.nodes[static_cast<size_t>(block)].childCount),
                        std::move(bytes));
    }
    return tree;
}

namespace {
void appendJsonString(std::string &out, const std::string &text) {
    out += '"';
    // Reading as unsigned char matters: with a signed char, UTF-8 bytes from 0x80 up would be
    // negative and land in the control character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}
}  // namespace

// Writes the document in one pass without recursion, relying on the preorder of nodes. closers
// holds the pending bracket of each open container, innermost last.
std::string toJson(const Tree &tree) {
    std::string out;
    std::vector<char> closers;
    for (size_t i = 0; i < tree.nodes.size(); i++) {
        const Node &node = tree.nodes[i];
        // A node at depth d has d open ancestors, so surplus brackets belong to finished
        // containers. After the 1 in {"a":[1],"b":2} two are pending; "b" at depth 1 first closes
        // the array.
        while (closers.size() > static_cast<size_t>(node.depth)) {
            out += closers.back();
            closers.pop_back();
        }
        if (node.depth > 0 && node.indexInParent > 0) out += ',';
        if (node.parent >= 0 && tree.nodes[static_cast<size_t>(node.parent)].kind == Kind::Object) {
            appendJsonString(out, node.key);
            out += ':';
        }
        switch (node.kind) {
        case Kind::Object: out += '{'; closers.push_back('}'); break;
        case Kind::Array: out += '['; closers.push_back(']'); break;
        case Kind::String: appendJsonString(out, node.text); break;
        case Kind::Number: out += node.text; break;
        case Kind::Bool: out += node.truth ? "true" : "false"; break;
        case Kind::Null: out += "null"; break;
        }
    }
    // No later node follows to close the containers still open at the end, the root among them.
    while (!closers.empty()) {
        out += closers.back();
        closers.pop_back();
    }
    return out;
}

// If the file cannot be opened, out keeps its old contents; after a read error it holds the bytes
// read up to then and the result is false.
bool readFile(const std::string &path, std::string &out) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    out.clear();
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error, so ferror tells them apart. It
    // has to be asked before fclose.
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

}  // namespace bench
