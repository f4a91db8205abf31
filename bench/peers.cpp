/*
 * The peers' side of every operation, on the neutral tree. Each peer is
 * compiled only when its Debian package was found (BENCH_HAVE_*); without it
 * the functions exist, report themselves unavailable and are never called.
 * Each peer holds the same nodes as the blob: cJSON (in its first build) and
 * RapidJSON reference the string bytes as a blob slot does, keys are copied as
 * blob labels are; cJSON's second build copies the strings as well.
 */
#include "peers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef BENCH_HAVE_CJSON
#include <cjson/cJSON.h>
#endif
#ifdef BENCH_HAVE_MSGPACK
#include <msgpack.h>
#endif
#ifdef BENCH_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef BENCH_HAVE_BOOST
#include <boost/property_tree/ptree.hpp>
#endif

namespace bench {

/* ---- cJSON ---------------------------------------------------------------- */
namespace cjson {
#ifdef BENCH_HAVE_CJSON
namespace {
// The key points into the tree's own node strings, so a step is usable only while that tree is
// alive and its nodes are unchanged. An empty key still gives a non-null pointer, so it is not
// mistaken for an array index.
struct Step {
    const char *key; /* null: an array index */
    int index;
};
// The steps of all targets lie end to end in one vector, so a lookup run touches no per-target
// allocation. Targets of 2 and 3 steps give ends {2, 5}: target 0 is steps 0 to 1, target 1 is
// steps 2 to 4.
struct Plan {
    std::vector<Step> steps;
    std::vector<size_t> ends; /* steps of target k end at ends[k] */
};

// Climbs from the node to the top level by parent indexes and appends one step per level. The
// top-level container has no parent and adds none, so index 0 gives an empty path, for which walk
// returns the root itself.
void addSteps(const Tree &tree, size_t index, std::vector<Step> &steps) {
    const size_t first = steps.size();
    for (size_t at = index; tree.nodes[at].parent >= 0; at = static_cast<size_t>(tree.nodes[at].parent)) {
        const Node &node = tree.nodes[at];
        const Node &parent = tree.nodes[static_cast<size_t>(node.parent)];
        // The parent's kind decides how the child is reached: array elements have no key and go by
        // position, object members go by key.
        steps.push_back(parent.kind == Kind::Array ? Step{nullptr, static_cast<int>(node.indexInParent)}
                                                   : Step{node.key.c_str(), 0});
    }
    // The climb yields the steps leaf first. Only the part added by this call is turned round,
    // because steps of earlier targets may precede it in the same vector.
    std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(first), steps.end());
}

// Follows the steps downwards and stops at the first one that finds nothing, so a missing node
// yields null. cJSON chains children in a linked list, so each step costs a linear scan. The
// case-sensitive getter is needed because cJSON's plain one treats "a" and "A" as the same key.
cJSON *walk(cJSON *item, const Step *step, const Step *end) {
    for (; step != end && item != nullptr; ++step)
        item = step->key == nullptr ? cJSON_GetArrayItem(item, step->index)
                                    : cJSON_GetObjectItemCaseSensitive(item, step->key);
    return item;
}
}  // namespace

bool available() { return true; }

namespace {
// One pass over the pre-order nodes, without recursion: open[d] holds the container last seen at
// depth d. With copyStrings false the string items point into the tree's text, so the tree must
// outlive the result.
cJSON *buildTree(const Tree &tree, bool copyStrings) {
    cJSON *open[256];
    cJSON *top = nullptr;
    for (size_t i = 0; i < tree.nodes.size(); i++) {
        const Node &node = tree.nodes[i];
        cJSON *item = nullptr;
        switch (node.kind) {
        case Kind::Object: item = cJSON_CreateObject(); break;
        case Kind::Array: item = cJSON_CreateArray(); break;
        case Kind::String:
            // A string reference is flagged as such inside cJSON, so cJSON_Delete leaves the bytes
            // to the tree; a created string is a copy that the item owns and frees.
            item = copyStrings ? cJSON_CreateString(node.text.c_str()) : cJSON_CreateStringReference(node.text.c_str());
            break;
        case Kind::Number: item = cJSON_CreateNumber(node.number); break;
        case Kind::Bool: item = cJSON_CreateBool(node.truth); break;
        case Kind::Null: item = cJSON_CreateNull(); break;
        }
        if (node.depth == 0) {
            top = item;
        } else {
            // In pre-order the last container opened one level up is the parent. For
            // {"a":{"b":1},"c":2}, "b" at depth 2 goes to open[1], which is "a", and "c" at depth
            // 1 goes back to open[0].
            cJSON *parent = open[node.depth - 1];
            if (cJSON_IsArray(parent))
                cJSON_AddItemToArray(parent, item);
            else
                cJSON_AddItemToObject(parent, node.key.c_str(), item);
        }
        if (node.isContainer() && node.depth < 256) open[node.depth] = item;
    }
    return top;
}
}  // namespace

void *build(const Tree &tree) { return buildTree(tree, false); }
void *buildCopied(const Tree &tree) { return buildTree(tree, true); }

void destroy(void *root) { cJSON_Delete(static_cast<cJSON *>(root)); }

// The printed text belongs to the caller of cJSON and must go back through cJSON_free, which
// matches the allocator cJSON uses. A failed print gives null and counts as length 0.
size_t printUnformatted(void *root) {
    char *text = cJSON_PrintUnformatted(static_cast<cJSON *>(root));
    const size_t length = text != nullptr ? strlen(text) : 0;
    cJSON_free(text);
    return length;
}

std::string printToString(void *root) {
    char *text = cJSON_PrintUnformatted(static_cast<cJSON *>(root));
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

void *parse(const std::string &text) { return cJSON_Parse(text.c_str()); }

// The 1 asks for a recursive copy. cJSON copies string values even where the original holds
// references, so the duplicate no longer depends on the tree and needs its own destroy.
void *duplicate(void *item) { return cJSON_Duplicate(static_cast<cJSON *>(item), 1); }

// Builds the steps for a single node and walks them at once. The result is a borrowed item inside
// root, or null; it goes away with root and must not be destroyed separately.
void *find(void *root, const Tree &tree, size_t index) {
    std::vector<Step> steps;
    addSteps(tree, index, steps);
    return walk(static_cast<cJSON *>(root), steps.data(), steps.data() + steps.size());
}

// Prepares the paths ahead of time, so that lookup does only the walking. The plan keeps pointers
// into the tree's keys and is released with freeLookupPlan.
void *lookupPlan(const Tree &tree, const std::vector<size_t> &targets) {
    auto *plan = new Plan;
    for (size_t index : targets) {
        // The end is recorded after the steps are appended, so a target with no steps simply
        // repeats the previous end.
        addSteps(tree, index, plan->steps);
        plan->ends.push_back(plan->steps.size());
    }
    return plan;
}

void freeLookupPlan(void *plan) { delete static_cast<Plan *>(plan); }

size_t lookup(void *root, void *planHandle) {
    const Plan &plan = *static_cast<Plan *>(planHandle);
    size_t found = 0, begin = 0;
    // Each target's steps run from the previous end to its own, so begin must advance even when
    // the walk found nothing.
    for (size_t end : plan.ends) {
        if (walk(static_cast<cJSON *>(root), plan.steps.data() + begin, plan.steps.data() + end) != nullptr) found++;
        begin = end;
    }
    return found;
}
#else
bool available() { return false; }
void *build(const Tree &) { return nullptr; }
void *buildCopied(const Tree &) { return nullptr; }
void destroy(void *) {}
size_t printUnformatted(void *) { return 0; }
std::string printToString(void *) { return {}; }
void *parse(const std::string &) { return nullptr; }
void *duplicate(void *) { return nullptr; }
void *find(void *, const Tree &, size_t) { return nullptr; }
void *lookupPlan(const Tree &, const std::vector<size_t> &) { return nullptr; }
void freeLookupPlan(void *) {}
size_t lookup(void *, void *) { return 0; }
#endif
}  // namespace cjson

/* ---- msgpack-c -------------------------------------------------------------- */
namespace msgpack {
#ifdef BENCH_HAVE_MSGPACK
namespace {
// Pre-order is the order msgpack's wire format wants: a container's header with its child count,
// then the children. No closing mark is written, so childCount must equal the number of children
// that follow.
void packTree(const Tree &tree, msgpack_packer *pk) {
    for (size_t i = 0; i < tree.nodes.size(); i++) {
        const Node &node = tree.nodes[i];
        // A map entry is a key followed by its value, so the key goes out before the member's
        // value, whatever its kind. The top level and array elements have no key.
        if (node.parent >= 0 && tree.nodes[static_cast<size_t>(node.parent)].kind == Kind::Object)
            msgpack_pack_str_with_body(pk, node.key.data(), node.key.size());
        switch (node.kind) {
        case Kind::Object: msgpack_pack_map(pk, node.childCount); break;
        case Kind::Array: msgpack_pack_array(pk, node.childCount); break;
        case Kind::String: msgpack_pack_str_with_body(pk, node.text.data(), node.text.size()); break;
        case Kind::Number:
            // Integers go through the integer packer, which picks the shortest encoding; a double
            // takes 9 bytes whatever its value. The number 5 thus takes 1 byte.
            if (node.isInteger)
                msgpack_pack_int64(pk, node.integer);
            else
                msgpack_pack_double(pk, node.number);
            break;
        case Kind::Bool:
            if (node.truth)
                msgpack_pack_true(pk);
            else
                msgpack_pack_false(pk);
            break;
        case Kind::Null: msgpack_pack_nil(pk); break;
        }
    }
}
}  // namespace

bool available() { return true; }

size_t pack(const Tree &tree) {
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &buffer, msgpack_sbuffer_write);
    packTree(tree, &pk);
    // The size is read before the buffer is destroyed, as destroying it clears the structure.
    const size_t size = buffer.size;
    msgpack_sbuffer_destroy(&buffer);
    return size;
}

std::string packToString(const Tree &tree) {
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &buffer, msgpack_sbuffer_write);
    packTree(tree, &pk);
    std::string out(buffer.data, buffer.size);
    msgpack_sbuffer_destroy(&buffer);
    return out;
}

size_t unpack(const std::string &packed) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    const msgpack_unpack_return ret = msgpack_unpack_next(&result, packed.data(), packed.size(), &offset);
    msgpack_unpacked_destroy(&result);
    // The offset has advanced past the one object read, so on success it is the number of bytes
    // used; 0 stands for a failed or incomplete unpack.
    return ret == MSGPACK_UNPACK_SUCCESS ? offset : 0;
}

// The caller gets the heap-allocated result together with its zone and gives it back to
// releaseUnpacked. msgpack-c lets strings of the result point into the input, so packed must stay
// alive while they are read.
void *unpackKept(const std::string &packed) {
    auto *result = new msgpack_unpacked;
    msgpack_unpacked_init(result);
    size_t offset = 0;
    if (msgpack_unpack_next(result, packed.data(), packed.size(), &offset) != MSGPACK_UNPACK_SUCCESS) {
        releaseUnpacked(result);
        return nullptr;
    }
    return result;
}

// Accepts null, the value unpackKept gives on failure. The zone inside is destroyed first, because
// deleting the wrapper alone would not free it.
void releaseUnpacked(void *unpacked) {
    auto *result = static_cast<msgpack_unpacked *>(unpacked);
    if (result == nullptr) return;
    msgpack_unpacked_destroy(result);
    delete result;
}
#else
bool available() { return false; }
size_t pack(const Tree &) { return 0; }
std::string packToString(const Tree &) { return {}; }
size_t unpack(const std::string &) { return 0; }
void *unpackKept(const std::string &) { return nullptr; }
void releaseUnpacked(void *) {}
#endif
}  // namespace msgpack

/* ---- RapidJSON ------------------------------------------------------------------ */
namespace rapidjson {
#ifdef BENCH_HAVE_RAPIDJSON
namespace {
using Document = ::rapidjson::Document;
using Value = ::rapidjson::Value;

/* Post-order: RapidJSON moves a value into its parent, so children go first. */
Value make(const Tree &tree, size_t i, Document::AllocatorType &alloc) {
    // Recursion goes one call deep per nesting level of the tree.
    const Node &node = tree.nodes[i];
    switch (node.kind) {
    case Kind::Object: {
        Value object(::rapidjson::kObjectType);
        for (int32_t c = node.firstChild; c >= 0; c = tree.nodes[static_cast<size_t>(c)].next) {
            const Node &child = tree.nodes[static_cast<size_t>(c)];
            // Passing the allocator makes RapidJSON copy the key, unlike the string values below,
            // which are only referenced.
            Value key(child.key.data(), static_cast<::rapidjson::SizeType>(child.key.size()), alloc);
            Value value = make(tree, static_cast<size_t>(c), alloc);
            // AddMember takes over both values and leaves null ones behind, so neither key nor
            // value may be used afterwards.
            object.AddMember(key, value, alloc);
        }
        return object;
    }
    case Kind::Array: {
        Value array(::rapidjson::kArrayType);
        for (int32_t c = node.firstChild; c >= 0; c = tree.nodes[static_cast<size_t>(c)].next) {
            Value value = make(tree, static_cast<size_t>(c), alloc);
            array.PushBack(value, alloc);
        }
        return array;
    }
    case Kind::String:
        // StringRef stores pointer and length without copying, so the tree must outlive the
        // document. The explicit length also keeps any zero bytes within the text.
        return Value(::rapidjson::StringRef(node.text.data(), static_cast<::rapidjson::SizeType>(node.text.size())));
    case Kind::Number: return node.isInteger ? Value(static_cast<int64_t>(node.integer)) : Value(node.number);
    case Kind::Bool: return Value(node.truth);
    case Kind::Null: break;
    }
    return Value();
}
}  // namespace

bool available() { return true; }

void *build(const Tree &tree) {
    auto *document = new Document;
    // The values are built with the document's own allocator, so their memory lives exactly as
    // long as the document and is freed with it.
    Value top = make(tree, 0, document->GetAllocator());
    // Document has no assignment from a plain Value, hence the cast to its base. RapidJSON's
    // assignment moves, so the tree is handed over without a copy.
    static_cast<Value &>(*document) = top;
    return document;
}

void destroy(void *document) { delete static_cast<Document *>(document); }

size_t write(void *document) {
    ::rapidjson::StringBuffer buffer;
    ::rapidjson::Writer<::rapidjson::StringBuffer> writer(buffer);
    static_cast<Document *>(document)->Accept(writer);
    return buffer.GetSize();
}

void *parse(const std::string &text) {
    auto *document = new Document;
    document->Parse(text.c_str());
    // A document with a parse error is freed here, so the caller sees either a complete document
    // or null.
    if (document->HasParseError()) {
        delete document;
        return nullptr;
    }
    return document;
}
#else
bool available() { return false; }
void *build(const Tree &) { return nullptr; }
void destroy(void *) {}
size_t write(void *) { return 0; }
void *parse(const std::string &) { return nullptr; }
#endif
}  // namespace rapidjson

/* ---- Boost.PropertyTree ------------------------------------------------------------ */
namespace ptree {
#ifdef BENCH_HAVE_BOOST
namespace {
using PTree = boost::property_tree::ptree;
using Path = PTree::path_type;

// A property tree stores text only, so numbers keep their written form and booleans become "1" or
// "0". Containers and null get an empty string.
std::string valueOf(const Node &node) {
    switch (node.kind) {
    case Kind::String:
    case Kind::Number: return node.text;
    case Kind::Bool: return node.truth ? "1" : "0";
    default: return {};
    }
}
}  // namespace

bool available() { return true; }

// Keeps the chain of open containers in a vector, root first, and appends each node to the
// innermost one, so no path is searched.
void *buildByAppend(const Tree &tree) {
    auto *root = new PTree;
    std::vector<PTree *> open(1, root);
    for (size_t i = 1; i < tree.nodes.size(); i++) {
        const Node &node = tree.nodes[i];
        // Cutting the chain to the node's depth drops containers that are finished. After a
        // container at depth 2 the chain has 3 entries; a following node at depth 1 cuts it to 1,
        // leaving the root as parent.
        open.resize(static_cast<size_t>(node.depth));
        PTree *parent = open.back();
        auto it = parent->push_back(std::make_pair(node.label, PTree(valueOf(node))));
        // The pointer stays valid while siblings are appended, because a property tree keeps its
        // children in separately allocated nodes.
        if (node.isContainer()) open.push_back(&it->second);
    }
    return root;
}

// Each node is added from the root by its full path, so the search down the path is part of the
// work. paths runs parallel to the nodes; entry 0, the top level, is not read. Pre-order ensures
// that a parent exists before its children are added.
void *buildByPath(const Tree &tree, const std::vector<std::string> &paths) {
    auto *root = new PTree;
    // The separator is given explicitly because the default is a dot, which would split a label
    // such as "a.b" in two.
    for (size_t i = 1; i < tree.nodes.size(); i++) root->add_child(Path(paths[i], '/'), PTree(valueOf(tree.nodes[i])));
    return root;
}

void destroy(void *root) { delete static_cast<PTree *>(root); }

// Path objects are constructed beforehand, so lookup does not pay for turning strings into paths.
void *lookupPlan(const std::vector<std::string> &paths) {
    auto *plan = new std::vector<Path>;
    for (const std::string &p : paths) plan->emplace_back(p, '/');
    return plan;
}

void freeLookupPlan(void *plan) { delete static_cast<std::vector<Path> *>(plan); }

size_t lookup(void *root, void *planHandle) {
    size_t found = 0;
    // The optional form reports a missing path as an empty result instead of throwing, and refers
    // to the child rather than copying its subtree.
    for (const Path &p : *static_cast<std::vector<Path> *>(planHandle))
        if (static_cast<PTree *>(root)->get_child_optional(p)) found++;
    return found;
}
#else
bool available() { return false; }
void *buildByAppend(const Tree &) { return nullptr; }
void *buildByPath(const Tree &, const std::vector<std::string> &) { return nullptr; }
void destroy(void *) {}
void *lookupPlan(const std::vector<std::string> &) { return nullptr; }
void freeLookupPlan(void *) {}
size_t lookup(void *, void *) { return 0; }
#endif
}  // namespace ptree

}  // namespace bench
