/*
 * The lookup index of wide frames: a hash table from label to the first child
 * in order that carries it, with how many children carry it, and for labels
 * that several children carry a second table that chains those children in
 * child order. It is built on the first lookup in a frame of at least
 * kIndexThreshold children and kept true by every link and unlink from then
 * on; a frame's release takes it along. An index that cannot be made or grown
 * is simply not there: lookups scan the child list as narrow frames always
 * do, with the same result.
 *
 * Every link and unlink costs constant work, amortised: a child that leaves
 * is counted out of its label's entry, and when it was the first with that
 * label its chain names the next one at once. Children are only ever
 * appended, so a chain in append order is in child order.
 *
 * Sizes, the same for both tables (slots a power of two, at least
 * kSmallestTable):
 *   - a table is made or rebuilt for n entries as the smallest one that n
 *     fills to at most a half;
 *   - it is rebuilt when one more entry would fill it past three quarters,
 *     removed entries included (the chains keep none);
 *   - it is rebuilt smaller when its entries fall below an eighth of it;
 *   - the whole index goes when the frame falls below kIndexThreshold / 2
 *     children.
 * A rebuilt table lies at least a quarter of its slots away from the growth
 * rule and an eighth away from the shrink rule, so a frame kept at any
 * width (used as a queue, a stack, or growing and shrinking by one) rebuilds
 * at most once in that many links or unlinks, whatever power of two its
 * width lies near. An emptied wide frame holds no index, and a table wider
 * than the smallest has at most eight slots per entry.
 *
 * Label entries: first null and count 0 is free, first null and count 1 a
 * removed entry that probes walk past. Chain entries are linear-probed and
 * leave no removed entries behind: a removal shifts the probes after it back.
 *
 * Labels come from whoever wrote the text or stream, so the label table hashes
 * them with a keyed hash (label_hash.h) under a key of its own: the process's
 * secret key varied by the table's seed. Nobody who lacks the key can make
 * labels that share a probe run. Should a run grow long all the same (by
 * chance, or under the weaker key that stands in when the system has no
 * random source), the insertion that walked more than probeBound slots
 * rebuilds the table under a new seed, at most half full, and, when that run
 * is still long, at twice that size; when neither helps, no other such
 * rebuild is tried until the labels have doubled, so the rebuilds stay
 * constant work per link, amortised. The hash decides only where an entry
 * sits in the table, never the order of children, which is the order they
 * were appended in. The chains are keyed on node addresses, mixed with the
 * table's key.
 */
#include "index_checks.h"
#include "internal.h"
#include "label_hash.h"

#include <bit>

namespace vodov32 {

struct IndexEntry {
    BlbNode *first; /* the first child with this label */
    uint32_t hash;
    uint32_t count; /* children with this label */
};

/* A child whose label other children of the frame carry too, with its
   neighbours among them in child order; the chain closes on itself, so the
   first one's prev is the last one. */
struct ChainLink {
    const BlbNode *node; /* null: a free slot */
    BlbNode *next;
    BlbNode *prev;
};

struct Chains {
    uint32_t mask; /* slots - 1 */
    uint32_t live; /* slots in use */
    uint64_t salt; /* mixed into each node's address */
    ChainLink links[1];
};

struct FrameIndex {
    uint32_t mask;      /* slots - 1, slots a power of two */
    uint32_t filled;    /* slots not free: entries and removed entries */
    uint32_t live;      /* entries: the distinct labels */
    uint32_t calmUntil; /* no rebuild for a long probe run before live reaches this */
    Chains *chains;     /* the children of labels carried more than once, or null */
    uint64_t seed;      /* varies the process's key for this table */
    HashKey key;        /* tableKey(seed) */
    IndexEntry entries[1];
};

namespace {

/* Below this many children a scan is as fast as hashing the label. */
constexpr uint32_t kIndexThreshold = 8;

/* The narrowest table. */
constexpr uint32_t kSmallestTable = 16;
/* The widest table tried; a frame that needs a wider one scans. */
constexpr uint32_t kLargestTable = uint32_t{1} << 31;

/* The table for n entries that n fills to at most a half; 0 when it would
   be wider than kLargestTable. */
uint32_t slotsFor(uint64_t n) noexcept {
    uint64_t slots = kSmallestTable;
    while (slots < n * 2) slots *= 2;
    return slots <= kLargestTable ? static_cast<uint32_t>(slots) : 0;
}

bool overGrowthRule(uint32_t filled, uint32_t mask) noexcept {
    return uint64_t{filled} * 4 > (uint64_t{mask} + 1) * 3;
}
bool underShrinkRule(uint32_t live, uint32_t mask) noexcept {
    return mask + 1 > kSmallestTable && uint64_t{live} * 8 < uint64_t{mask} + 1;
}

/* The longest walk an insertion may take before the table is rebuilt: 16
   slots per doubling of the table. Under a random hash even a table three
   quarters full keeps its longest run below that, so the rebuild answers a
   key gone wrong, not chance. */
uint32_t probeBound(uint32_t mask) noexcept { return 16 * static_cast<uint32_t>(std::bit_width(mask)); }

uint32_t hashLabel(const FrameIndex *index, const char *name, size_t len) noexcept {
#ifdef VODOV32_INDEX_CHECKS
    if (labelHashForChecks != nullptr) return labelHashForChecks(index->seed, name, len);
#endif
    return static_cast<uint32_t>(hashLabelBytes(index->key, name, len));
}

/* A zero-filled table of slots slots of slotSize bytes after a head of
   head bytes, its mask set: the label table and the chains alike. */
template <class Table>
Table *newTable(size_t head, size_t slotSize, uint32_t slots) noexcept {
    auto *table = static_cast<Table *>(allocateZeroed(head + size_t{slots} * slotSize));
    if (table == nullptr) return nullptr;
    table->mask = slots - 1;
    return table;
}

bool sameLabel(const BlbNode *node, const char *name, size_t len) noexcept {
    return headOf(node)->labelLength == len && memcmp(node->label, name, len) == 0;
}

/* ---- the chains ---- */

uint32_t hashNode(const Chains *chains, const BlbNode *node) noexcept {
    return static_cast<uint32_t>(mix64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) ^ chains->salt));
}

/* The free slot where node goes; there is one, as the table is never full. */
ChainLink *freeLinkFor(Chains *chains, const BlbNode *node) noexcept {
    uint32_t i = hashNode(chains, node) & chains->mask;
    while (chains->links[i].node != nullptr) i = (i + 1) & chains->mask;
    return &chains->links[i];
}

/* node's link; node is in the chains. */
ChainLink *linkOf(Chains *chains, const BlbNode *node) noexcept {
    uint32_t i = hashNode(chains, node) & chains->mask;
    while (chains->links[i].node != node) i = (i + 1) & chains->mask;
    return &chains->links[i];
}

ChainLink *insertLink(Chains *chains, const BlbNode *node, BlbNode *next, BlbNode *prev) noexcept {
    ChainLink *const link = freeLinkFor(chains, node);
    *link = {node, next, prev};
    chains->live++;
    return link;
}

/* Frees node's slot and shifts the later links of its probe run back. */
void eraseLink(Chains *chains, const BlbNode *node) noexcept {
    const uint32_t mask = chains->mask;
    uint32_t hole = static_cast<uint32_t>(linkOf(chains, node) - chains->links);
    for (uint32_t j = (hole + 1) & mask; chains->links[j].node != nullptr; j = (j + 1) & mask) {
        const uint32_t home = hashNode(chains, chains->links[j].node) & mask;
        if (((j - home) & mask) >= ((j - hole) & mask)) { /* the hole lies on its probe */
            chains->links[hole] = chains->links[j];
            hole = j;
        }
    }
    chains->links[hole].node = nullptr;
    chains->live--;
}

/* Moves the chains into a table of slots slots; false when it cannot be had. */
bool rebuildChains(FrameIndex *index, uint32_t slots) noexcept {
    Chains *const old = index->chains;
    Chains *const chains = newTable<Chains>(offsetof(Chains, links), sizeof(ChainLink), slots);
    if (chains == nullptr) return false;
    chains->salt = index->key.k1 ^ index->seed;
    if (old != nullptr) {
        for (uint32_t i = 0; i <= old->mask; i++) {
            const ChainLink &link = old->links[i];
            if (link.node != nullptr) insertLink(chains, link.node, link.next, link.prev);
        }
        deallocate(old);
    }
    index->chains = chains;
    return true;
}

/* Room for more links; false when it cannot be had. */
bool roomForLinks(FrameIndex *index, uint32_t more) noexcept {
    Chains *const chains = index->chains;
    const uint64_t live = uint64_t{chains != nullptr ? chains->live : 0} + more;
    if (chains != nullptr && !overGrowthRule(static_cast<uint32_t>(live), chains->mask)) return true;
    const uint32_t slots = slotsFor(live);
    return slots != 0 && rebuildChains(index, slots);
}

/* node, just appended, joins the chain of the label whose first child is
   first; false when memory runs out (nothing changed then). */
bool chainAppended(FrameIndex *index, BlbNode *first, uint32_t count, BlbNode *node) noexcept {
    if (!roomForLinks(index, count == 1 ? 2 : 1)) return false;
    Chains *const chains = index->chains;
    if (count == 1) {
        insertLink(chains, first, node, node);
        insertLink(chains, node, first, first);
        return true;
    }
    ChainLink *const head = linkOf(chains, first);
    BlbNode *const last = head->prev;
    head->prev = node;
    linkOf(chains, last)->next = node;
    insertLink(chains, node, first, last);
    return true;
}

/* node leaves the chain of its label, whose first child is *first and which
   holds count children; *first becomes the next one when it was node. A
   chain of one is no chain: both links go. */
void chainLeaving(FrameIndex *index, BlbNode **first, uint32_t count, const BlbNode *node) noexcept {
    Chains *const chains = index->chains;
    const ChainLink *const link = linkOf(chains, node);
    BlbNode *const next = link->next;
    BlbNode *const prev = link->prev;
    if (*first == node) *first = next;
    eraseLink(chains, node);
    if (count == 2) {
        eraseLink(chains, next);
    } else {
        linkOf(chains, prev)->next = next;
        linkOf(chains, next)->prev = prev;
    }
    if (chains->live == 0) {
        deallocate(chains);
        index->chains = nullptr;
    } else if (underShrinkRule(chains->live, chains->mask)) {
        rebuildChains(index, slotsFor(chains->live)); /* without room the old one stays, still true */
    }
}

/* ---- the label entries ---- */

/* The entry for the label, or, when there is none, the slot where it would
   go (the first removed entry met, else the free slot that ended the probe).
   *walked receives how many slots the probe passed. */
IndexEntry *probe(FrameIndex *index, const char *name, size_t len, uint32_t hash, bool *found,
                  uint32_t *walked) noexcept {
    IndexEntry *reuse = nullptr;
    uint32_t steps = 0;
    for (uint32_t i = hash & index->mask;; i = (i + 1) & index->mask, steps++) {
        IndexEntry *const e = &index->entries[i];
        if (e->first == nullptr) {
            if (e->count == 0) {
                *found = false;
                *walked = steps;
                return reuse != nullptr ? reuse : e;
            }
            if (reuse == nullptr) reuse = e;
        } else if (e->hash == hash && sameLabel(e->first, name, len)) {
            *found = true;
            *walked = steps;
            return e;
        }
    }
}

FrameIndex *newLabelTable(uint32_t slots) noexcept {
    return newTable<FrameIndex>(offsetof(FrameIndex, entries), sizeof(IndexEntry), slots);
}

/* The table of a new index of frame: keyed by a seed from where the frame
   lies. */
void keyNewIndex(FrameIndex *index, const BlbNode *frame) noexcept {
    index->seed = mix64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(frame)));
    index->key = tableKey(index->seed);
}

/* Moves every entry into a table of slots slots, under a new seed when
   reseed; *longest receives the longest walk of an entry from its home
   slot. False when the table cannot be had (the old one stays). */
bool rehash(BlbNode *frame, uint32_t slots, bool reseed, uint32_t *longest) noexcept {
    FrameIndex *const old = indexOf(frame);
    if (slots == 0) return false;
    FrameIndex *const index = newLabelTable(slots);
    if (index == nullptr) return false;
    index->seed = reseed ? mix64(old->seed + 1) : old->seed;
    index->key = reseed ? tableKey(index->seed) : old->key;
    uint32_t walk = 0;
    for (uint32_t i = 0; i <= old->mask; i++) {
        IndexEntry e = old->entries[i];
        if (e.first == nullptr) continue;
        if (reseed) e.hash = hashLabel(index, e.first->label, headOf(e.first)->labelLength);
        uint32_t j = e.hash & index->mask;
        uint32_t steps = 0;
        for (; index->entries[j].first != nullptr; steps++) j = (j + 1) & index->mask;
        if (steps > walk) walk = steps;
        index->entries[j] = e;
        index->filled++;
    }
    index->live = old->live;
    index->calmUntil = old->calmUntil;
    index->chains = old->chains;
    deallocate(old);
    indexOf(frame) = index;
    *longest = walk;
    return true;
}

/* An insertion walked past probeBound: the table is rebuilt under a new
   seed, at most half full, then once more at twice that size when the run
   is still long. When neither shortens it, or memory is short, the table
   stays as it is, still true; after a failed attempt no other is made until
   the labels have doubled. */
void shortenProbes(BlbNode *frame) noexcept {
    const FrameIndex *index = indexOf(frame);
    if (index->live < index->calmUntil) return;
    uint64_t slots = slotsFor(index->live);
    for (int attempt = 0; attempt < 2 && slots != 0 && slots <= kLargestTable; attempt++, slots *= 2) {
        uint32_t longest = 0;
        if (!rehash(frame, static_cast<uint32_t>(slots), true, &longest)) break;
        if (longest <= probeBound(static_cast<uint32_t>(slots - 1))) return;
    }
    FrameIndex *const kept = indexOf(frame);
    const uint64_t calm = uint64_t{kept->live} * 2;
    kept->calmUntil = calm < UINT32_MAX ? static_cast<uint32_t>(calm) : UINT32_MAX;
}

/* Counts node in as the last child with its label; false when its chain
   cannot grow (nothing changed then). *walked receives how far its probe
   went. */
bool addEntry(FrameIndex *index, BlbNode *node, uint32_t *walked) noexcept {
    const uint32_t len = headOf(node)->labelLength;
    const uint32_t hash = hashLabel(index, node->label, len);
    bool found = false;
    IndexEntry *const e = probe(index, node->label, len, hash, &found, walked);
    if (found) {
        if (!chainAppended(index, e->first, e->count, node)) return false;
        e->count++;
        return true;
    }
    if (e->count == 0) index->filled++;
    e->first = node;
    e->hash = hash;
    e->count = 1;
    index->live++;
    return true;
}

/* Releases the chains and the table of an index that is not in a frame. */
void releaseIndex(FrameIndex *index) noexcept {
    if (index->chains != nullptr) deallocate(index->chains);
    deallocate(index);
}

FrameIndex *buildIndex(BlbNode *frame) noexcept {
    const uint32_t slots = slotsFor(frame->childCount);
    if (slots == 0) return nullptr;
    FrameIndex *const index = newLabelTable(slots);
    if (index == nullptr) return nullptr;
    keyNewIndex(index, frame);
    uint32_t longest = 0;
    for (BlbNode *child = frame->firstChild; child != nullptr; child = child->next) {
        uint32_t walked = 0;
        if (!addEntry(index, child, &walked)) {
            releaseIndex(index);
            return nullptr;
        }
        if (walked > longest) longest = walked;
    }
    indexOf(frame) = index;
    /* Sized for the children; fitted to the labels when some repeat (a
       table that cannot be had leaves the first, which is as true). */
    const uint32_t fitted = slotsFor(index->live);
    if (fitted < index->mask + 1) rehash(frame, fitted, false, &longest);
    if (longest > probeBound(indexOf(frame)->mask)) shortenProbes(frame);
    return indexOf(frame);
}

/* Counts node out of its label's entry; node is still linked. */
void forgetEntry(FrameIndex *index, BlbNode *node) noexcept {
    const uint32_t len = headOf(node)->labelLength;
    bool found = false;
    uint32_t walked = 0;
    IndexEntry *const e = probe(index, node->label, len, hashLabel(index, node->label, len), &found, &walked);
    if (!found) return; /* cannot happen in a sound tree */
    if (e->count == 1) {
        e->first = nullptr; /* removed: count 1 marks it */
        index->live--;
        return;
    }
    chainLeaving(index, &e->first, e->count, node);
    e->count--;
}

/* After node's entry is taken care of: the index shrinks or goes with the
   children that stay. A table that cannot be had keeps the old one, which
   is still true. */
void shrinkIndex(BlbNode *frame) noexcept {
    const uint32_t children = frame->childCount - 1; /* node is still counted */
    if (children < kIndexThreshold / 2) {
        dropIndex(frame);
        return;
    }
    const FrameIndex *const index = indexOf(frame);
    uint32_t longest = 0;
    if (underShrinkRule(index->live, index->mask) && rehash(frame, slotsFor(index->live), false, &longest) &&
        longest > probeBound(indexOf(frame)->mask))
        shortenProbes(frame);
}

}  // namespace

BlbNode *findChild(const BlbNode *frame, const char *name, size_t len) noexcept {
    if (frame->childCount >= kIndexThreshold) {
        FrameIndex *index = indexOf(frame);
        if (index == nullptr) index = buildIndex(const_cast<BlbNode *>(frame));
        if (index != nullptr) {
            bool found = false;
            uint32_t walked = 0;
            IndexEntry *const e = probe(index, name, len, hashLabel(index, name, len), &found, &walked);
            return found ? e->first : nullptr;
        }
    }
    /* Most siblings differ in their length or their first byte. */
    for (BlbNode *child = frame->firstChild; child != nullptr; child = child->next) {
        if (headOf(child)->labelLength != len || child->label[0] != name[0]) continue;
        if (memcmp(child->label, name, len) == 0) return child;
    }
    return nullptr;
}

void indexAppended(BlbNode *frame, BlbNode *node) noexcept {
    FrameIndex *index = indexOf(frame);
    uint32_t longest = 0;
    /* Without room the index goes and lookups scan. */
    if (overGrowthRule(index->filled + 1, index->mask)) {
        if (!rehash(frame, slotsFor(uint64_t{index->live} + 1), false, &longest)) {
            dropIndex(frame);
            return;
        }
        index = indexOf(frame);
    }
    uint32_t walked = 0;
    if (!addEntry(index, node, &walked)) {
        dropIndex(frame);
        return;
    }
    if (walked > longest) longest = walked;
    if (longest > probeBound(index->mask)) shortenProbes(frame);
}

void indexLeaving(BlbNode *frame, BlbNode *node) noexcept {
    forgetEntry(indexOf(frame), node);
    shrinkIndex(frame);
}

void dropIndex(BlbNode *frame) noexcept {
    FrameIndex *&index = indexOf(frame);
    if (index == nullptr) return;
    releaseIndex(index);
    index = nullptr;
}

#ifdef VODOV32_INDEX_CHECKS
uint32_t (*labelHashForChecks)(uint64_t seed, const char *name, size_t len) noexcept = nullptr;

IndexShape indexShape(const BlbNode *frame) noexcept {
    const FrameIndex *const index = isFrame(frame) ? indexOf(frame) : nullptr;
    if (index == nullptr) return {};
    IndexShape shape = {index->mask + 1, index->live, 0};
    /* A run that wraps past the last slot goes on at the first. */
    uint32_t run = 0;
    for (uint64_t i = 0; i < uint64_t{index->mask + 1} * 2 && run <= index->mask; i++) {
        const IndexEntry &e = index->entries[i & index->mask];
        run = e.first == nullptr && e.count == 0 ? 0 : run + 1;
        if (run > shape.longestRun) shape.longestRun = run;
    }
    return shape;
}
#endif

}  // namespace vodov32
