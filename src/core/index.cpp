/*
 * The lookup index of wide frames: a hash table from label to the first child
 * in order that carries it, with how many children carry it. It is built on
 * the first lookup in a frame of at least kIndexThreshold children and kept
 * true by every link and unlink from then on; a frame's release takes it
 * along. An index that cannot be made or grown is simply not there: lookups
 * scan the child list as narrow frames always do, with the same result.
 *
 * The index follows its frame down as well as up: when the children fall
 * below an eighth of the table's slots it is rebuilt to fit them (a table at
 * most three eighths full, so that it takes as many unlinks again to shrink
 * once more), and when they fall below kIndexThreshold / 2 it goes. So an
 * emptied wide frame holds no index, and a frame's index never takes more
 * than about 128 bytes per child.
 *
 * Entries: first null and count 0 is free, first null and count 1 a removed
 * entry that probes walk past. The table is at most three quarters filled.
 */
#include "internal.h"

namespace vodov32 {

struct IndexEntry {
    BlbNode *first; /* the first child with this label */
    uint32_t hash;
    uint32_t count; /* children with this label */
};

struct FrameIndex {
    uint32_t mask;   /* slots - 1, slots a power of two */
    uint32_t filled; /* slots not free: entries and removed entries */
    IndexEntry entries[1];
};

namespace {

/* Below this many children a scan is as fast as hashing the label. */
constexpr uint32_t kIndexThreshold = 8;

/* The narrowest table: room for the threshold's children. */
constexpr uint32_t kSmallestTable = 16;
/* The widest table tried; a frame wider than a quarter of it scans. */
constexpr uint32_t kLargestTable = uint32_t{1} << 31;

uint32_t hashLabel(const char *name, size_t len) noexcept {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; i++) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return h;
}

bool sameLabel(const BlbNode *node, const char *name, size_t len) noexcept {
    return headOf(node)->labelLength == len && memcmp(node->label, name, len) == 0;
}

/* The entry for the label, or, when there is none, the slot where it would
   go (the first removed entry met, else the free slot that ended the probe). */
IndexEntry *probe(FrameIndex *index, const char *name, size_t len, uint32_t hash, bool *found) noexcept {
    IndexEntry *reuse = nullptr;
    for (uint32_t i = hash & index->mask;; i = (i + 1) & index->mask) {
        IndexEntry *const e = &index->entries[i];
        if (e->first == nullptr) {
            if (e->count == 0) {
                *found = false;
                return reuse != nullptr ? reuse : e;
            }
            if (reuse == nullptr) reuse = e;
        } else if (e->hash == hash && sameLabel(e->first, name, len)) {
            *found = true;
            return e;
        }
    }
}

FrameIndex *newTable(uint32_t slots) noexcept {
    const size_t bytes = offsetof(FrameIndex, entries) + size_t{slots} * sizeof(IndexEntry);
    auto *index = static_cast<FrameIndex *>(allocateZeroed(bytes));
    if (index == nullptr) return nullptr;
    index->mask = slots - 1;
    return index;
}

uint32_t slotsFor(uint32_t entries) noexcept {
    uint32_t slots = kSmallestTable;
    while (slots < kLargestTable && slots / 4 * 3 <= entries) slots *= 2;
    return slots;
}

/* Moves every entry into a table of slots slots; false when it cannot be had. */
bool rehash(BlbNode *frame, uint32_t slots) noexcept {
    FrameIndex *const old = indexOf(frame);
    FrameIndex *const index = newTable(slots);
    if (index == nullptr) return false;
    for (uint32_t i = 0; i <= old->mask; i++) {
        const IndexEntry &e = old->entries[i];
        if (e.first == nullptr) continue;
        uint32_t j = e.hash & index->mask;
        while (index->entries[j].first != nullptr) j = (j + 1) & index->mask;
        index->entries[j] = e;
        index->filled++;
    }
    deallocate(old);
    indexOf(frame) = index;
    return true;
}

/* Counts node in as the last child with its label. */
void addEntry(FrameIndex *index, BlbNode *node) noexcept {
    const uint32_t len = headOf(node)->labelLength;
    const uint32_t hash = hashLabel(node->label, len);
    bool found = false;
    IndexEntry *const e = probe(index, node->label, len, hash, &found);
    if (found) {
        e->count++;
        return;
    }
    if (e->count == 0) index->filled++;
    e->first = node;
    e->hash = hash;
    e->count = 1;
}

FrameIndex *buildIndex(BlbNode *frame) noexcept {
    if (frame->childCount >= kLargestTable / 4) return nullptr;
    FrameIndex *const index = newTable(slotsFor(frame->childCount));
    if (index == nullptr) return nullptr;
    for (BlbNode *child = frame->firstChild; child != nullptr; child = child->next) addEntry(index, child);
    indexOf(frame) = index;
    return index;
}

/* Counts node out of its label's entry; node is still linked. */
void forgetEntry(FrameIndex *index, BlbNode *node) noexcept {
    const uint32_t len = headOf(node)->labelLength;
    bool found = false;
    IndexEntry *const e = probe(index, node->label, len, hashLabel(node->label, len), &found);
    if (!found) return;
    if (e->count == 1) {
        e->first = nullptr; /* removed: count 1 marks it */
        return;
    }
    e->count--;
    if (e->first != node) return;
    /* The next child with the label takes over; it stands after node. */
    BlbNode *next = node->next;
    while (next != nullptr && !sameLabel(next, node->label, len)) next = next->next;
    e->first = next;
    if (next == nullptr) e->count = 1; /* cannot happen in a sound tree */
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
    const uint32_t slots = indexOf(frame)->mask + 1;
    if (slots > kSmallestTable && children < slots / 8) rehash(frame, slotsFor(children));
}

}  // namespace

BlbNode *findChild(const BlbNode *frame, const char *name, size_t len) noexcept {
    if (frame->childCount >= kIndexThreshold) {
        FrameIndex *index = indexOf(frame);
        if (index == nullptr) index = buildIndex(const_cast<BlbNode *>(frame));
        if (index != nullptr) {
            bool found = false;
            IndexEntry *const e = probe(index, name, len, hashLabel(name, len), &found);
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
    const uint32_t slots = index->mask + 1;
    if (index->filled + 1 > slots / 4 * 3) {
        /* Removed entries are dropped by the rehash; grow only when full of
           live ones. Without room the index goes and lookups scan. */
        if (slots >= kLargestTable || !rehash(frame, slotsFor(frame->childCount))) {
            dropIndex(frame);
            return;
        }
        index = indexOf(frame);
    }
    addEntry(index, node);
}

void indexLeaving(BlbNode *frame, BlbNode *node) noexcept {
    forgetEntry(indexOf(frame), node);
    shrinkIndex(frame);
}

void dropIndex(BlbNode *frame) noexcept {
    FrameIndex *&index = indexOf(frame);
    if (index == nullptr) return;
    deallocate(index);
    index = nullptr;
}

}  // namespace vodov32
