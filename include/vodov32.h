/*
 * vodov32: a tree of named nodes (a blob of frames and slots) held in memory,
 * addressed by label paths, and turned into a big-endian binary stream or an
 * indented text file and back.
 *
 * Every function stores its outcome (BLB_OK or a BLB_ERR_ code) in
 * blbLastError and in the calling thread's blbStatus() (except where noted) and
 * returns 0/-1, a pointer (null on failure) or a value (0 on failure).
 * Every buffer handed to the caller (a stream, a location string, a data
 * copy, a text) is one allocation of the library's C allocator, and the
 * caller releases it with blbFree. free() is the same call where the program
 * shares the library's C runtime (on Linux always; on Windows a program on
 * msvcrt.dll, which the DLL uses, and not one on another runtime). Slots the
 * readers make release their data with that same function. Node and label
 * pointers point into the tree and are never freed by the caller. Callbacks
 * (error handler, destructors) must not throw.
 *
 * A node handed in together with a blob must belong to that blob's tree
 * (moved into it counts; a node of another blob is not refused but corrupts
 * both). A library built with VODOV32_CHECKED tests this at each such call
 * and aborts with one line on stderr naming the call.
 */
#ifndef VODOV32_H
#define VODOV32_H

/* This release of vodov32; the build reads its version from these lines.
   VODOV32_VERSION_NUMBER is major * 10000 + minor * 100 + patch, for #if. */
#define VODOV32_VERSION_MAJOR 1
#define VODOV32_VERSION_MINOR 3
#define VODOV32_VERSION_PATCH 0
#define VODOV32_VERSION_NUMBER (VODOV32_VERSION_MAJOR * 10000 + VODOV32_VERSION_MINOR * 100 + VODOV32_VERSION_PATCH)
#define VODOV32_VERSION_STRING "1.3.0"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(VODOV32_STATIC)
#    define BLB_API
#  elif defined(VODOV32_BUILDING)
#    define BLB_API __declspec(dllexport)
#  else
#    define BLB_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define BLB_API __attribute__((visibility("default")))
#else
#  define BLB_API
#endif

/* Nothing the library calls throws; C++ callers see that in the types. */
#ifdef __cplusplus
#  define BLB_NOEXCEPT noexcept
#else
#  define BLB_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BlbNode BlbNode;
typedef struct BlbBlob BlbBlob;

typedef void (*BlbErrorHandler)(const char *file, int line, const char *message);
typedef void (*BlbDestructor)(void *data);

struct BlbNode {
    char *label;
    char type;                                     /* 'f' or 's' */
    union { void *data; BlbNode *firstChild; };
    union { uint32_t size; uint32_t childCount; };
    union { BlbDestructor destructor; BlbNode *lastChild; };
    unsigned char dataType;
    BlbNode *next;
    BlbNode *prev;
    BlbNode *parent;
};

struct BlbBlob {
    BlbNode *root;
    BlbNode *current;
    BlbNode *saved;
    uint32_t slotCount;
    uint32_t frameCount;
    uint32_t labelBytes;
    uint32_t dataBytes;
};

/* Status codes stored in blbLastError. */
#define BLB_OK                   0
#define BLB_ERR_NO_BLOB          2
#define BLB_ERR_NO_SOURCE_BLOB   3
#define BLB_ERR_NO_TARGET_BLOB   4
#define BLB_ERR_NOT_SLOT         5
#define BLB_ERR_NOT_FRAME        6
#define BLB_ERR_NOT_FOUND        7
#define BLB_ERR_SOURCE_NOT_FOUND 8
#define BLB_ERR_TARGET_NOT_FOUND 9
#define BLB_ERR_NO_CURRENT_NODE  10
#define BLB_ERR_AT_ROOT          11
#define BLB_ERR_FAILED           12
#define BLB_ERR_NO_NODE          13
#define BLB_ERR_NO_DATA          14
#define BLB_ERR_NO_LABEL         15
#define BLB_ERR_NO_SOURCE_LABEL  16
#define BLB_ERR_NO_SOURCE_NODE   17
#define BLB_ERR_NO_TARGET_LABEL  18
#define BLB_ERR_NO_TARGET_NODE   19
#define BLB_ERR_BAD_ARGUMENT     20
#define BLB_ERR_BAD_STREAM       21
#define BLB_ERR_SHORT_STREAM     22
#define BLB_ERR_STREAM_VERSION   23
#define BLB_ERR_NULL_DATA        24
#define BLB_ERR_ZERO_SIZE        25
#define BLB_ERR_END_OF_LIST      27
#define BLB_ERR_IS_ROOT          28
#define BLB_ERR_IN_USE           29
#define BLB_ERR_COPY_INTO_SELF   30
#define BLB_ERR_MOVE_INTO_SELF   31

/* Results of the text reader (blbFileToBlob); never stored in blbLastError. */
#define BLB_PARSE_EOF            32
#define BLB_PARSE_NO_MEMORY      34
#define BLB_PARSE_BAD_ESCAPE     35
#define BLB_PARSE_NO_LABEL_COLON 36
#define BLB_PARSE_NO_TYPE_COLON  37
#define BLB_PARSE_NO_SIZE_COLON  38
#define BLB_PARSE_NO_FRAME_LABEL 39
#define BLB_PARSE_BAD_TOKEN      40

/* The status of the last call, shared by all blobs and threads. */
extern BLB_API int blbLastError;

/* lifecycle */
/* Makes a new blob with an empty root frame "___BLOBROOT___", which is its
   current frame. The handler becomes the one library-wide error handler
   (every blbInitialize replaces it, the readers' included); it is called only
   when the root frame cannot be made, with "Unable to initialize", and the
   call then returns null without storing a status. A null handler: null with
   BLB_ERR_BAD_ARGUMENT. The caller owns the blob and ends it with blbDestroy. */
BLB_API BlbBlob *blbInitialize(BlbErrorHandler handler) BLB_NOEXCEPT;
/* Releases the blob and every node, calling each slot's destructor once,
   depth first in tree order. 0; -1 with BLB_ERR_NO_BLOB for a null blob. The
   blob and every node pointer obtained from it are invalid afterwards. */
BLB_API int      blbDestroy(BlbBlob *blob) BLB_NOEXCEPT;

/* lookup and building */
/* The node at a label path: labels separated by "/", from the root frame when
   the path starts with "/", else from the current frame; empty pieces are
   skipped, the first equally-labelled child wins, a slot ends a path, and "/"
   alone is the root frame. Null with BLB_ERR_NO_BLOB, BLB_ERR_NO_LABEL (null
   or empty path) or BLB_ERR_NOT_FOUND (nothing there). Never moves the
   cursor. The node belongs to the tree. */
BLB_API BlbNode *blbFindNode(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
/* Appends a new frame at the path, making the missing frames on the way.
   makeCurrent 1 makes the new frame current; 0 leaves the cursor where it
   was, as does any failure. 0; -1 with BLB_ERR_NO_BLOB, BLB_ERR_NO_LABEL,
   BLB_ERR_BAD_ARGUMENT (flag not 0 or 1) or BLB_ERR_FAILED (the path ends in
   "/", runs into a slot, holds a label of 2^32 - 96 bytes or more on a 64-bit
   host, or memory ran out; frames made on the way stay). The label is
   copied; duplicate labels are allowed. */
BLB_API int      blbAddFrame(BlbBlob *blob, const char *path, int makeCurrent) BLB_NOEXCEPT;
/* Appends a new slot at the path, making the missing frames on the way; the
   cursor stays where it was. The data pointer is stored, not copied: the
   caller keeps size bytes valid while the slot lives. The destructor (may be
   null) is called with the data when the slot is released, and never on
   failure. 0; -1 with BLB_ERR_NO_BLOB, BLB_ERR_NO_LABEL, BLB_ERR_NULL_DATA,
   BLB_ERR_ZERO_SIZE or BLB_ERR_FAILED (as for blbAddFrame, the label of
   2^32 - 96 bytes or more included). */
BLB_API int      blbAddSlot(BlbBlob *blob, const char *path, void *data, uint32_t size,
                            unsigned char dataType, BlbDestructor destructor) BLB_NOEXCEPT;

/* cursor and traversal */
/* Makes the frame at the path current. 0; -1 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL, BLB_ERR_NOT_FOUND or BLB_ERR_NOT_FRAME (a slot). */
BLB_API int      blbOpenFrameByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
/* Makes the frame *node holds current and sets *node to its first child (null
   for an empty frame); *node must belong to the blob. 0; -1 with
   BLB_ERR_NO_BLOB, BLB_ERR_NO_CURRENT_NODE (node or *node is null) or
   BLB_ERR_NOT_FRAME (a slot). */
BLB_API int      blbOpenCurrentFrame(BlbBlob *blob, BlbNode **node) BLB_NOEXCEPT;
/* Makes the parent of the current frame current. 0; -1 with BLB_ERR_NO_BLOB
   or BLB_ERR_AT_ROOT (the current frame is the root frame). */
BLB_API int      blbCloseFrame(BlbBlob *blob) BLB_NOEXCEPT;
/* blbCloseFrame, then *node becomes the parent of the node it held: after
   blbOpenCurrentFrame and steps through its children, the frame just
   closed, so that blbGetNextNode goes on with that frame's next sibling.
   When *node held null (an empty frame opened) it becomes the new current
   frame, which is the closed frame's parent: blbGetNextNode would then go on
   after the parent, skipping the closed frame's later siblings. A walk keeps
   the empty frame instead, or walks with blbNextInTree. 0; -1 with
   BLB_ERR_AT_ROOT for any failure, a null blob included. */
BLB_API int      blbCloseCurrentFrame(BlbBlob *blob, BlbNode **node) BLB_NOEXCEPT;
/* Saves the current frame in a one-deep bookmark (a second push overwrites
   it). 0; -1 with BLB_ERR_NO_BLOB. */
BLB_API int      blbPushFrame(BlbBlob *blob) BLB_NOEXCEPT;
/* Makes the saved frame current; it stays saved. Nothing saved (never pushed,
   or its frame was deleted or moved to another blob since): succeeds and
   changes nothing. 0; -1 with BLB_ERR_NO_BLOB. */
BLB_API int      blbPopFrame(BlbBlob *blob) BLB_NOEXCEPT;
/* The first child of the current frame; null with BLB_OK when it is empty,
   null with BLB_ERR_NO_BLOB for a null blob. */
BLB_API BlbNode *blbGetFirstNode(BlbBlob *blob) BLB_NOEXCEPT;
/* Sets *node to its next sibling. 0; -1 with BLB_ERR_END_OF_LIST at the end
   of the list (*node is left on the last child) or when node or *node is
   null. */
BLB_API int      blbGetNextNode(BlbNode **node) BLB_NOEXCEPT;
/* The current frame; null with BLB_ERR_NO_BLOB. */
BLB_API BlbNode *blbCurrentLocation(BlbBlob *blob) BLB_NOEXCEPT;
/* The current frame as a path string: "/" for the root frame, else
   "/a/b/" with a slash after every label. The caller releases it with
   blbFree.
   Null with BLB_ERR_NO_BLOB, or with BLB_ERR_FAILED when it cannot be
   allocated. */
BLB_API char    *blbCurrentLocationByName(BlbBlob *blob) BLB_NOEXCEPT;

/* node attributes */
/* The node's own label (not a copy; never released by the caller). Null with
   BLB_ERR_NO_NODE for a null node. */
BLB_API const char   *blbGetLabel(BlbNode *node) BLB_NOEXCEPT;
/* 'f' for a frame, 's' for a slot; 0 with BLB_ERR_NO_NODE. */
BLB_API char          blbGetNodeType(BlbNode *node) BLB_NOEXCEPT;
/* As blbGetNodeType for the node at the path; 0 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL or BLB_ERR_NOT_FOUND. */
BLB_API char          blbGetNodeTypeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
/* A slot's size in bytes, a frame's number of children; 0 with
   BLB_ERR_NO_NODE. A 0 may also be a success: read blbStatus() to tell. */
BLB_API uint32_t      blbGetSize(BlbNode *node) BLB_NOEXCEPT;
/* As blbGetSize for the node at the path; 0 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL or BLB_ERR_NOT_FOUND. */
BLB_API uint32_t      blbGetSizeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
/* A slot's size; stores its data type in *dataType and, with copy exactly 1,
   a fresh copy of the data (at least one byte; the caller releases it with
   blbFree) in *data,
   with any other copy value the slot's own pointer. A null out-parameter is
   skipped (with a null data, no copy is made). 0 with BLB_ERR_NO_NODE,
   BLB_ERR_NOT_SLOT (a frame) or BLB_ERR_FAILED (the copy cannot be
   allocated); on failure neither out-parameter is written. */
BLB_API uint32_t      blbGetData(BlbNode *node, void **data, unsigned char *dataType, int copy) BLB_NOEXCEPT;
/* As blbGetData for the node at the path; 0 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL, BLB_ERR_NOT_FOUND, BLB_ERR_NOT_SLOT or BLB_ERR_FAILED. */
BLB_API uint32_t      blbGetDataByName(BlbBlob *blob, const char *path, void **data,
                                       unsigned char *dataType, int copy) BLB_NOEXCEPT;
/* A slot's data-type byte (the library never interprets it); 0 with
   BLB_ERR_NO_NODE or BLB_ERR_NOT_SLOT. */
BLB_API unsigned char blbGetDataType(BlbNode *node) BLB_NOEXCEPT;
/* As blbGetDataType for the node at the path; 0 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL, BLB_ERR_NOT_FOUND or BLB_ERR_NOT_SLOT. */
BLB_API unsigned char blbGetDataTypeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
/* Stores the data-type byte in the node, which must belong to the blob (a
   frame's is stored too, and read by nothing). 0; -1 with BLB_ERR_NO_BLOB or
   BLB_ERR_NO_NODE. */
BLB_API int           blbSetDataType(BlbBlob *blob, BlbNode *node, unsigned char dataType) BLB_NOEXCEPT;
/* Stores the data-type byte in the slot at the path. 0; -1 with
   BLB_ERR_NO_BLOB, BLB_ERR_NO_LABEL, BLB_ERR_NOT_FOUND or BLB_ERR_NOT_SLOT
   (a frame). */
BLB_API int           blbSetDataTypeByName(BlbBlob *blob, const char *path, unsigned char dataType) BLB_NOEXCEPT;
/* Replaces the destructor of a slot that belongs to the blob (null: nothing
   is called on release). 0; -1 with BLB_ERR_NO_BLOB, BLB_ERR_NO_NODE or
   BLB_ERR_NOT_SLOT. */
BLB_API int           blbSetDestructor(BlbBlob *blob, BlbNode *node, BlbDestructor destructor) BLB_NOEXCEPT;
/* As blbSetDestructor for the slot at the path; -1 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL, BLB_ERR_NOT_FOUND or BLB_ERR_NOT_SLOT. */
BLB_API int           blbSetDestructorByName(BlbBlob *blob, const char *path, BlbDestructor destructor) BLB_NOEXCEPT;
/* Replaces a slot's data pointer, size and data type and adjusts the blob's
   data byte count; the node must belong to that blob. The old data is not
   released and the destructor is not called for it; the new data is adopted,
   not copied, and later released through the same destructor. 0; -1 with
   BLB_ERR_NO_BLOB, BLB_ERR_NO_NODE, BLB_ERR_NO_DATA (null data or size 0) or
   BLB_ERR_NOT_SLOT. */
BLB_API int           blbUpdateData(BlbBlob *blob, BlbNode *node, void *data, uint32_t size,
                                    unsigned char dataType) BLB_NOEXCEPT;
/* As blbUpdateData for the slot at the path; -1 with BLB_ERR_NO_BLOB,
   BLB_ERR_NO_LABEL, BLB_ERR_NO_DATA (before the lookup), BLB_ERR_NOT_FOUND or
   BLB_ERR_NOT_SLOT. */
BLB_API int           blbUpdateDataByName(BlbBlob *blob, const char *path, void *data, uint32_t size,
                                          unsigned char dataType) BLB_NOEXCEPT;

/* restructuring */
/* Deletes the node *node holds, which must belong to the blob, with its
   subtree (destructors called in tree order) and sets *node to its next
   sibling, or null, so a loop can delete as it walks. 0; -1 with
   BLB_ERR_NO_BLOB, BLB_ERR_NO_NODE (node or *node null, or the root frame) or
   BLB_ERR_IN_USE (the current frame or one of its ancestors). A saved frame
   inside is forgotten. */
BLB_API int blbDeleteCurrentNode(BlbBlob *blob, BlbNode **node) BLB_NOEXCEPT;
/* Deletes the node at the path with its subtree. The paths "/" and
   "___BLOBROOT___" empty the whole blob instead and make the root frame
   current. 0; -1 with BLB_ERR_NO_BLOB, BLB_ERR_NO_LABEL, BLB_ERR_NOT_FOUND,
   BLB_ERR_IN_USE (the current frame or an ancestor) or BLB_ERR_FAILED. */
BLB_API int blbDeleteNodeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
/* Counts the node and everything below it: frames, slots, label bytes (no
   terminating zeros) and data bytes, the node itself included; a null figure
   pointer is skipped. 0; -1 with BLB_ERR_NO_NODE, and the four figures
   untouched. */
BLB_API int blbNodeStatistics(BlbNode *node, uint32_t *frames, uint32_t *slots,
                              uint32_t *labelBytes, uint32_t *dataBytes) BLB_NOEXCEPT;
/* As blbNodeStatistics for the node at the path ("/" counts the root frame
   too); -1 with BLB_ERR_NO_BLOB, BLB_ERR_NO_LABEL or BLB_ERR_NOT_FOUND. */
BLB_API int blbNodeStatisticsByName(BlbBlob *blob, const char *path, uint32_t *frames,
                                    uint32_t *slots, uint32_t *labelBytes, uint32_t *dataBytes) BLB_NOEXCEPT;
/* Moves a node of the source blob with its subtree to the end of targetFrame,
   a frame of the target blob (the same blob or another one); nothing is
   copied, every pointer into the subtree stays valid, and the counters of
   both blobs follow. 0; -1 with BLB_ERR_NO_SOURCE_BLOB,
   BLB_ERR_NO_TARGET_BLOB, BLB_ERR_NO_SOURCE_NODE, BLB_ERR_IS_ROOT (a root
   frame), BLB_ERR_NO_TARGET_NODE, BLB_ERR_NOT_FRAME (target is a slot),
   BLB_ERR_MOVE_INTO_SELF (target inside the node) or BLB_ERR_IN_USE (to
   another blob, a subtree that holds the source's current frame; a saved
   frame inside it is forgotten by the source). */
BLB_API int blbMoveNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) BLB_NOEXCEPT;
/* As blbMoveNode with the nodes at the two paths, each looked up in its own
   blob; -1 with BLB_ERR_NO_SOURCE_BLOB, BLB_ERR_NO_TARGET_BLOB,
   BLB_ERR_NO_SOURCE_LABEL, BLB_ERR_IS_ROOT (source path "/"),
   BLB_ERR_NO_TARGET_LABEL, BLB_ERR_SOURCE_NOT_FOUND, BLB_ERR_TARGET_NOT_FOUND,
   BLB_ERR_NOT_FRAME, BLB_ERR_MOVE_INTO_SELF or BLB_ERR_IN_USE. */
BLB_API int blbMoveNodeByName(BlbBlob *source, const char *sourcePath,
                              BlbBlob *target, const char *targetPath) BLB_NOEXCEPT;
/* Appends a copy of a node of the source blob and its subtree to
   targetFrame, a frame of the target blob (the same blob or another one),
   through the adding operations; the source blob's root frame copies its
   children. Each node is added at its label taken as a path, one
   addition per node that existed when the copy began (a label holding "/" can
   lead an addition back into the source; what lands there is not copied).
   Copied slots get fresh data buffers and keep the source's destructors
   (none: the copy's buffer is never released by the library). Both cursors
   end where they were. 0; -1 with BLB_ERR_NO_SOURCE_BLOB,
   BLB_ERR_NO_TARGET_BLOB, BLB_ERR_NO_SOURCE_NODE, BLB_ERR_NO_TARGET_NODE,
   BLB_ERR_NOT_FRAME, BLB_ERR_COPY_INTO_SELF (target inside the source, or an
   empty root frame) or BLB_ERR_FAILED (a copy stopped part-way: what was
   copied stays and is counted). */
BLB_API int blbCopyNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) BLB_NOEXCEPT;
/* As blbCopyNode with the nodes at the two paths; -1 with
   BLB_ERR_NO_SOURCE_BLOB, BLB_ERR_NO_TARGET_BLOB, BLB_ERR_NO_SOURCE_LABEL,
   BLB_ERR_NO_TARGET_LABEL, BLB_ERR_SOURCE_NOT_FOUND, BLB_ERR_TARGET_NOT_FOUND,
   BLB_ERR_NOT_FRAME, BLB_ERR_COPY_INTO_SELF or BLB_ERR_FAILED. */
BLB_API int blbCopyNodeByName(BlbBlob *source, const char *sourcePath,
                              BlbBlob *target, const char *targetPath) BLB_NOEXCEPT;

/* serialisation */
/* Writes value to dest[0..3], most significant byte first; nothing for a null
   dest. No status. */
BLB_API void     blbHostToNetOrder(unsigned char *dest, uint32_t value) BLB_NOEXCEPT;
/* Reads a big-endian word from src[0..3]; 0 for a null src. No status. */
BLB_API uint32_t blbNetToHostOrder(const unsigned char *src) BLB_NOEXCEPT;
/* Flattens the blob into a new buffer: seven big-endian header words (1, 0, 1,
   frames + 1, slots, label bytes + 14, data bytes), then every node's record
   in pre-order, then one zero byte not counted. Returns the stream length and
   stores the buffer in *stream; the caller releases it with blbFree. 0 with BLB_ERR_NO_BLOB
   (a null blob, *stream untouched), 0 with BLB_ERR_BAD_ARGUMENT (a null
   stream), or 0 with BLB_ERR_FAILED and null in *stream when the stream would
   not fit in 32 bits, a label holds the byte 0x80, the counters do not match
   the tree, or memory ran out. */
BLB_API uint32_t blbConvertToStream(BlbBlob *blob, unsigned char **stream) BLB_NOEXCEPT;
/* Rebuilds a blob from a stream of exactly length bytes (never written); its
   slots own copies of their data, with the library's free (what blbFree
   calls) as destructor. The handler goes to blbInitialize. Null with
   BLB_ERR_BAD_STREAM (null, empty, inconsistent or malformed),
   BLB_ERR_SHORT_STREAM (ends inside the header), BLB_ERR_STREAM_VERSION
   (version words not 1, 0, 1) or BLB_ERR_BAD_ARGUMENT (null handler); no
   blob remains. The caller owns the blob. */
BLB_API BlbBlob *blbConvertFromStream(const unsigned char *stream, uint32_t length,
                                      BlbErrorHandler handler) BLB_NOEXCEPT;
/* Writes every node below the root frame as indented text to out, which stays
   open and the caller's. A non-zero width breaks labels and data with a
   backslash-newline once the column passes it (open out in binary mode then).
   0; -1 for a null blob or a null out, writing nothing. Stores no status;
   write errors are not reported. */
BLB_API int      blbBlobToFile(BlbBlob *blob, FILE *out, int width) BLB_NOEXCEPT;
/* Reads a text file into a new blob stored in *blob, also when the result
   reports a failure (the blob as far as it was read; the caller destroys it).
   The handler goes to blbInitialize (a null handler makes no blob: *blob is
   null, and the first entry cannot be added). Returns BLB_PARSE_EOF after the
   end of the file, whether complete or not: a file that ended inside a frame
   leaves that frame current; 0 when a top-level character begins no entry;
   BLB_PARSE_NO_MEMORY to BLB_PARSE_BAD_TOKEN (34 to 40) for malformed text;
   -1 with BLB_ERR_BAD_ARGUMENT for a null blob address; -1 when the file
   cannot be opened or read or the path is null (*blob null, nothing read
   kept, no status stored, errno as the failed open or read left it) or an
   entry cannot be added (blbStatus() holds why). Results 32 to 40 are never
   stored as a status. Slots read own their data, with the library's free
   (what blbFree calls) as destructor. */
BLB_API int      blbFileToBlob(const char *path, BlbBlob **blob, BlbErrorHandler handler) BLB_NOEXCEPT;

/* ==== The library's own functions ====================================
 * Beyond the core functions above: what every program needs besides them,
 * so that the C++ face, blbtool and C programs share one implementation.
 * Each stores its outcome like the core functions (blbLastError and the
 * calling thread's blbStatus), except where noted.
 */

/* The code that the calling thread's last call stored (0 when it stored none
   yet). The same value that call stored in blbLastError, unaffected by other
   threads. Stores nothing. */
BLB_API int blbStatus(void) BLB_NOEXCEPT;

/* The name of a status code or a text reader result ("BLB_ERR_NOT_FOUND",
   "BLB_PARSE_EOF") and a short sentence saying what it means, for 0, 2 to
   25, 27 to 31, 32 and 34 to 40; null for any other number. Static strings,
   never freed. Store nothing. */
BLB_API const char *blbStatusName(int code) BLB_NOEXCEPT;
BLB_API const char *blbStatusMessage(int code) BLB_NOEXCEPT;

/* The version the library was built as ("1.3.0"); may differ from the
   VODOV32_VERSION_STRING a program was compiled with. Stores nothing. */
BLB_API const char *blbVersion(void) BLB_NOEXCEPT;

/* Releases a buffer the library handed out (a stream, a location string, a
   data copy, a text) with the library's own C runtime's free, whatever
   runtime the program uses: the release the opening's rule names. That free
   is the destructor of the slots the readers make. A null pointer does
   nothing. Stores nothing. */
BLB_API void blbFree(void *memory) BLB_NOEXCEPT;

/* The node after node in a depth-first pre-order walk of top's subtree:
   node's first child, else the next sibling of node or of its nearest
   ancestor below top that has one; null after the last. So
       for (BlbNode *n = top; n != NULL; n = blbNextInTree(top, n))
   visits top and everything below it, each node once, parents before their
   children, without the cursor and without recursion: a whole walk costs
   time linear in the nodes visited and no memory. top may be any node, a
   blob's root frame for the whole tree (a slot or an empty frame: the walk
   is top alone). node must be top or lie below it: a node elsewhere is not
   refused, and the walk goes on from it in pre-order, ending with null when
   its climb passes the root frame without meeting top (BLB_ERR_BAD_ARGUMENT),
   where the checked build stops the program as a failed assertion does.
   The node after, or null with BLB_OK after the last; null with
   BLB_ERR_NO_NODE for a null top or a null node. The nodes belong to the
   tree; the walk reads links only, so the caller may change a visited
   node's data, but not add, delete or move nodes during it. */
BLB_API BlbNode *blbNextInTree(const BlbNode *top, const BlbNode *node) BLB_NOEXCEPT;

/* Replaces a slot's data, size, data type and destructor in one call: the
   checks and the adoption of blbUpdateData, then the destructor is stored.
   On success the old destructor, if any, has been called once with the old
   data, after the slot holds the new (so it may look at the blob); it is not
   called when the old and new data pointers are the same. 0; -1 with
   BLB_ERR_NO_BLOB, BLB_ERR_NO_NODE, BLB_ERR_NO_DATA (null data or size 0) or
   BLB_ERR_NOT_SLOT, and then nothing changed, no destructor ran and the
   caller still owns data. The slot must belong to the blob. */
BLB_API int blbReplaceData(BlbBlob *blob, BlbNode *slot, void *data, uint32_t size, unsigned char dataType,
                           BlbDestructor destructor) BLB_NOEXCEPT;

/* Where and how a text read ended. The caller sets size to
   sizeof(BlbTextReport) before the call; the library fills every field that
   lies within size, so later releases may add fields at the end.
   Where reading stopped: for 32, the end of the text (offset = its length);
   for -1 after a read error, the byte that could not be read; for -1 when
   nothing could be read (the file does not open, a refused argument), the
   start (offset 0, line 1, column 1); for every other result the last byte
   read, which decided it: the byte that begins no entry (0), the offending
   byte (35 to 40), the byte that ended the entry whose add failed (-1), the
   byte after which memory ran out (34). */
typedef struct BlbTextReport {
    size_t size;       /* set by the caller: sizeof(BlbTextReport) */
    int result;        /* the read's result, as returned */
    int complete;      /* 1 when the result is 32 and the text ended between
                          top-level entries; 0 otherwise (a cut text) */
    uint64_t offset;   /* byte offset where reading stopped, from 0 */
    uint64_t line;     /* its line, from 1, counted by LF bytes */
    uint64_t column;   /* its column, from 1, in bytes */
} BlbTextReport;

/* Reads size bytes of text at text into a new blob stored in *blob: the same
   reader, results, blob and status as blbFileToBlob gives for a file of these
   bytes. A null text is allowed with a size of 0 (an empty text). -1 with
   BLB_ERR_BAD_ARGUMENT and nothing read for a null blob address, a null text
   with a size above 0, or a report whose size is smaller than
   sizeof(BlbTextReport) of this release (*blob null where blob is not).
   When report is not null it is filled for every result, 0 and -1 included,
   except a report too small, which is left as it was. The text is read in
   place, never copied nor kept, and needs no zero byte after it. */
BLB_API int blbReadText(const void *text, size_t size, BlbBlob **blob, BlbErrorHandler handler,
                        BlbTextReport *report) BLB_NOEXCEPT;

/* blbFileToBlob with a report: the same results, blob, status and errno in
   every case; blbFileToBlob is this function with a null report. A report
   too small is refused as by blbReadText. */
BLB_API int blbReadTextFile(const char *path, BlbBlob **blob, BlbErrorHandler handler,
                            BlbTextReport *report) BLB_NOEXCEPT;

/* Reads the binary stream file at path into a new blob stored in *blob: the
   blob and status that blbConvertFromStream gives for the file's bytes. The
   file is opened once and read once to its end, whatever opens for reading
   as blbReadTextFile opens it: a regular file (or what a link leads to), a
   FIFO, a pipe, a device. A regular file of more than 2^32 - 1 bytes cannot
   be a stream and is refused from its size, unread; anything else is
   refused once it gives more. 0 with BLB_OK; -1 with *blob null (where blob
   is not) and BLB_ERR_BAD_ARGUMENT for a null blob address or a null path
   (nothing opened); BLB_ERR_BAD_STREAM (empty, inconsistent, malformed, too
   long), BLB_ERR_SHORT_STREAM or BLB_ERR_STREAM_VERSION for bytes that are
   no stream of this version, and BLB_ERR_BAD_ARGUMENT for a null handler
   once the bytes are found to be one (as blbConvertFromStream); or
   BLB_ERR_FAILED with errno as the system left it when the file does not
   open or read (ENOENT, EISDIR for a folder, ENOMEM when it does not fit in
   memory). The caller owns the blob; its slots own their data, with the
   library's free (what blbFree calls) as destructor. */
BLB_API int blbReadStreamFile(const char *path, BlbBlob **blob, BlbErrorHandler handler) BLB_NOEXCEPT;

/* Reads the file at path in either form, opened once and read once as by
   blbReadStreamFile. A file whose first four bytes are 0, 0, 0, 1 (the
   stream's first word) is a stream; any other, a file shorter than four
   bytes included (an empty file is an empty text), is a text.
   A text gives what blbReadTextFile gives for it: the result, the blob as
   far as it was read in *blob, the status and the report; except that a
   file that does not open or read stores BLB_ERR_FAILED (errno as the
   system left it), where blbReadTextFile stores no status.
   A stream gives BLB_PARSE_EOF (32) with the blob in *blob when it reads,
   and -1 with *blob null and blbReadStreamFile's code when it does not
   (BLB_ERR_STREAM_VERSION for another version's stream). Its report has
   line 0 and column 0, which no text has; result as returned; complete 1
   and offset the stream's length when it reads, else 0 and 0.
   -1 with *blob null (where blob is not) and BLB_ERR_BAD_ARGUMENT, nothing
   opened, for a null blob address, a null path or a report too small (left
   as it was, as by blbReadText); -1 with *blob null and BLB_ERR_FAILED, errno
   as the system left it, when the file does not open or its first bytes do
   not read (the report at the start: offset 0, line 1, column 1). When
   report is not null it is filled for every result but a report too
   small. */
BLB_API int blbReadFile(const char *path, BlbBlob **blob, BlbErrorHandler handler,
                        BlbTextReport *report) BLB_NOEXCEPT;

/* Reads size bytes at bytes in either form, as blbReadFile reads a file of
   these bytes: when they begin with 0, 0, 0, 1 (the stream's first word) a
   stream, with blbConvertFromStream's blob and status (more than 2^32 - 1
   bytes: BLB_ERR_BAD_STREAM), BLB_PARSE_EOF (32) when it reads and -1 when
   not, and the report a stream gets there (line 0, column 0); else what
   blbReadText gives for them, report included. -1 with *blob null (where
   blob is not) and BLB_ERR_BAD_ARGUMENT for a null blob address, null bytes
   with a size above 0, or a report too small (left as it was). The bytes
   are read in place, never copied nor kept. For input that has no path,
   such as standard input read into memory. */
BLB_API int blbReadBytes(const void *bytes, size_t size, BlbBlob **blob, BlbErrorHandler handler,
                         BlbTextReport *report) BLB_NOEXCEPT;

/* Writes the blob's text form, byte for byte what blbBlobToFile writes with
   this width, into one new buffer stored in *text (followed by one zero byte
   not counted in *size); the caller releases it with blbFree.
   0 with BLB_OK; -1 with BLB_ERR_NO_BLOB for a null blob, BLB_ERR_BAD_ARGUMENT
   for a null text or size, BLB_ERR_FAILED when memory ran out (*text null
   and *size 0 on every failure where they are not null). */
BLB_API int blbWriteText(const BlbBlob *blob, int width, char **text, size_t *size) BLB_NOEXCEPT;

/* Saves the blob to the file at path, as text with this width or as a binary
   stream, so that a failure at any step leaves the previous file as it was
   (docs/reference.md gives the steps and what each failure leaves). The
   path is reached as a shell's ">" reaches it, links followed where the
   system lets an open follow them; a device or FIFO is written in place, a
   socket refused (ENXIO). A regular file is replaced by one that keeps its
   mode, owner and group where the system allows, its extended attributes
   and access ACL, and never grants more than it did; a new file gets the
   mode ">" would give it. No SIGPIPE is raised: a reader that left gives
   EPIPE. 0 with BLB_OK; -1 with BLB_ERR_NO_BLOB for a null blob,
   BLB_ERR_BAD_ARGUMENT for a null or empty path, BLB_ERR_FAILED and errno 0
   when the blob cannot be flattened (blbSaveStream), and BLB_ERR_FAILED
   with errno as the failed step left it (ENOMEM when memory ran out). */
BLB_API int blbSaveText(const BlbBlob *blob, const char *path, int width) BLB_NOEXCEPT;
BLB_API int blbSaveStream(const BlbBlob *blob, const char *path) BLB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VODOV32_H */
