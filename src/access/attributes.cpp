/*
 * Node attributes: reading a node's label, type and size, and reading or
 * changing a slot's data, data type and destructor.
 *
 * Each ByName form is its node form's work behind byName, which runs
 * namedNode's shared first checks (blob, path, own argument, lookup). A failure
 * changes no node, no counter and no out-parameter; only the data update
 * touches a counter (dataBytes), keeping it the sum of all slot sizes.
 */
#include "core.h"

namespace vodov32 {
namespace {

/* The work of blbGetData once the node is known to be a slot. A copy is made
   only for copy flag 1, with at least one byte so that an empty slot still
   yields a pointer the caller can free. Out-parameters are written only after
   everything has succeeded, the data type first; a null one is not wanted
   and is skipped (and no copy is made for a null data address). */
uint32_t handOutData(const BlbNode *slot, void **data, unsigned char *dataType, int copy) noexcept {
    void *out = slot->data;
    if (copy == 1 && data != nullptr) {
        out = copyData(slot->data, slot->size);
        if (out == nullptr) return failZero(BLB_ERR_FAILED);
    }
    if (dataType != nullptr) *dataType = slot->dataType;
    if (data != nullptr) *data = out;
    setStatus(BLB_OK);
    return slot->size;
}

unsigned char slotDataType(const BlbNode *node) noexcept {
    if (!isSlot(node)) return failZero<unsigned char>(BLB_ERR_NOT_SLOT);
    setStatus(BLB_OK);
    return node->dataType;
}

/* The ByName form's work: a frame has no data type to set. */
int setSlotDataType(BlbNode *node, unsigned char dataType) noexcept {
    if (!isSlot(node)) return fail(BLB_ERR_NOT_SLOT);
    node->dataType = dataType;
    return succeed();
}

int setDestructor(BlbNode *node, BlbDestructor destructor) noexcept {
    if (!isSlot(node)) return fail(BLB_ERR_NOT_SLOT);
    node->destructor = destructor;
    return succeed();
}

/* Adopts the new data without copying or reading it. The old data is neither
   released nor handed to the destructor: the caller took it out beforehand
   if it wants it released. dataBytes moves by the difference, in wrapping
   unsigned arithmetic, like every other counter. */
int replaceData(BlbBlob *blob, BlbNode *node, void *data, uint32_t size, unsigned char dataType) noexcept {
    if (!isSlot(node)) return fail(BLB_ERR_NOT_SLOT);
    const uint32_t oldSize = node->size;
    node->data = data;
    node->size = size;
    blob->dataBytes = blob->dataBytes + size - oldSize;
    node->dataType = dataType;
    return succeed();
}

bool noData(const void *data, uint32_t size) noexcept { return data == nullptr || size == 0; }

/* The one shape of a ByName form: namedNode's checks and lookup, the
   caller's own test among them (ownCheck), then act on the node found, which
   stores the status and gives the result; failed, with namedNode's code
   stored, when a check or the lookup fails. */
template <class Result, class Act>
Result byName(BlbBlob *blob, const char *path, Result failed, Act act, int ownCheck = BLB_OK) noexcept {
    BlbNode *const node = namedNode(blob, path, ownCheck);
    return node != nullptr ? act(node) : failed;
}

char nodeType(const BlbNode *node) noexcept {
    setStatus(BLB_OK);
    return node->type;
}

uint32_t nodeSize(const BlbNode *node) noexcept {
    setStatus(BLB_OK);
    return node->size;
}

uint32_t slotData(const BlbNode *node, void **data, unsigned char *dataType, int copy) noexcept {
    if (!isSlot(node)) return failZero(BLB_ERR_NOT_SLOT);
    return handOutData(node, data, dataType, copy);
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API const char *blbGetLabel(BlbNode *node) noexcept {
    if (node == nullptr) return failNull<const char>(BLB_ERR_NO_NODE);
    setStatus(BLB_OK);
    return node->label;
}

extern "C" BLB_API char blbGetNodeType(BlbNode *node) noexcept {
    if (node == nullptr) return failZero<char>(BLB_ERR_NO_NODE);
    return nodeType(node);
}

extern "C" BLB_API char blbGetNodeTypeByName(BlbBlob *blob, const char *path) noexcept {
    return byName(blob, path, char{0}, nodeType);
}

/* size and childCount are one field: a slot's byte count, a frame's number
   of direct children. */
extern "C" BLB_API uint32_t blbGetSize(BlbNode *node) noexcept {
    if (node == nullptr) return failZero(BLB_ERR_NO_NODE);
    return nodeSize(node);
}

extern "C" BLB_API uint32_t blbGetSizeByName(BlbBlob *blob, const char *path) noexcept {
    return byName(blob, path, uint32_t{0}, nodeSize);
}

extern "C" BLB_API uint32_t blbGetData(BlbNode *node, void **data, unsigned char *dataType, int copy) noexcept {
    if (node == nullptr) return failZero(BLB_ERR_NO_NODE);
    return slotData(node, data, dataType, copy);
}

extern "C" BLB_API uint32_t blbGetDataByName(BlbBlob *blob, const char *path, void **data,
                                             unsigned char *dataType, int copy) noexcept {
    return byName(blob, path, uint32_t{0}, [=](BlbNode *node) { return slotData(node, data, dataType, copy); });
}

extern "C" BLB_API unsigned char blbGetDataType(BlbNode *node) noexcept {
    if (node == nullptr) return failZero<unsigned char>(BLB_ERR_NO_NODE);
    return slotDataType(node);
}

extern "C" BLB_API unsigned char blbGetDataTypeByName(BlbBlob *blob, const char *path) noexcept {
    return byName(blob, path, static_cast<unsigned char>(0), slotDataType);
}

/* The node form does not look at the type: a frame's byte is stored too,
   though nothing reads it. The blob is only tested, not searched. */
extern "C" BLB_API int blbSetDataType(BlbBlob *blob, BlbNode *node, unsigned char dataType) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (node == nullptr) return fail(BLB_ERR_NO_NODE);
    node->dataType = dataType;
    return succeed();
}

extern "C" BLB_API int blbSetDataTypeByName(BlbBlob *blob, const char *path, unsigned char dataType) noexcept {
    return byName(blob, path, -1, [dataType](BlbNode *node) { return setSlotDataType(node, dataType); });
}

extern "C" BLB_API int blbSetDestructor(BlbBlob *blob, BlbNode *node, BlbDestructor destructor) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (node == nullptr) return fail(BLB_ERR_NO_NODE);
    return setDestructor(node, destructor);
}

extern "C" BLB_API int blbSetDestructorByName(BlbBlob *blob, const char *path, BlbDestructor destructor) noexcept {
    return byName(blob, path, -1, [destructor](BlbNode *node) { return setDestructor(node, destructor); });
}

/* node must belong to blob: its dataBytes counter carries the change. */
extern "C" BLB_API int blbUpdateData(BlbBlob *blob, BlbNode *node, void *data, uint32_t size,
                                     unsigned char dataType) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (node == nullptr) return fail(BLB_ERR_NO_NODE);
    if (noData(data, size)) return fail(BLB_ERR_NO_DATA);
    if (!isSlot(node)) return fail(BLB_ERR_NOT_SLOT);
    expectOwnNode(blob, node, __func__);
    return replaceData(blob, node, data, size, dataType);
}

/* blbUpdateData and blbSetDestructor as one step, then the old data goes to
   its old destructor: only once the slot no longer holds it, so that a
   destructor that looks at the blob sees the new data, and never when the
   slot still holds the same pointer. */
extern "C" BLB_API int blbReplaceData(BlbBlob *blob, BlbNode *slot, void *data, uint32_t size, unsigned char dataType,
                                      BlbDestructor destructor) noexcept {
    if (blob == nullptr) return fail(BLB_ERR_NO_BLOB);
    if (slot == nullptr) return fail(BLB_ERR_NO_NODE);
    if (noData(data, size)) return fail(BLB_ERR_NO_DATA);
    if (!isSlot(slot)) return fail(BLB_ERR_NOT_SLOT);
    expectOwnNode(blob, slot, __func__);
    void *const oldData = slot->data;
    const BlbDestructor oldDestructor = slot->destructor;
    replaceData(blob, slot, data, size, dataType);
    slot->destructor = destructor;
    if (oldDestructor != nullptr && oldData != data) oldDestructor(oldData);
    return succeed();
}

/* Missing data is reported before the lookup, so it wins over a path that
   names nothing. */
extern "C" BLB_API int blbUpdateDataByName(BlbBlob *blob, const char *path, void *data, uint32_t size,
                                           unsigned char dataType) noexcept {
    const int ownCheck = noData(data, size) ? BLB_ERR_NO_DATA : BLB_OK;
    auto replace = [=](BlbNode *node) noexcept { return replaceData(blob, node, data, size, dataType); };
    return byName(blob, path, -1, replace, ownCheck);
}
