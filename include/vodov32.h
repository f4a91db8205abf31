/*
 * vodov32: a tree of named nodes (a blob of frames and slots) held in memory,
 * addressed by label paths, and turned into a big-endian binary stream or an
 * indented text file and back.
 *
 * Every function stores its outcome in blbLastError (except where noted) and
 * returns 0/-1, a pointer (null on failure) or a value (0 on failure).
 * Every buffer handed to the caller comes from the C allocator and is released
 * with free(). Node and label pointers point into the tree and are never freed
 * by the caller. Callbacks (error handler, destructors) must not throw.
 */
#ifndef VODOV32_H
#define VODOV32_H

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
BLB_API BlbBlob *blbInitialize(BlbErrorHandler handler) BLB_NOEXCEPT;
BLB_API int      blbDestroy(BlbBlob *blob) BLB_NOEXCEPT;

/* lookup and building */
BLB_API BlbNode *blbFindNode(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
BLB_API int      blbAddFrame(BlbBlob *blob, const char *path, int makeCurrent) BLB_NOEXCEPT;
BLB_API int      blbAddSlot(BlbBlob *blob, const char *path, void *data, uint32_t size,
                            unsigned char dataType, BlbDestructor destructor) BLB_NOEXCEPT;

/* cursor and traversal */
BLB_API int      blbOpenFrameByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
BLB_API int      blbOpenCurrentFrame(BlbBlob *blob, BlbNode **node) BLB_NOEXCEPT;
BLB_API int      blbCloseFrame(BlbBlob *blob) BLB_NOEXCEPT;
BLB_API int      blbCloseCurrentFrame(BlbBlob *blob, BlbNode **node) BLB_NOEXCEPT;
BLB_API int      blbPushFrame(BlbBlob *blob) BLB_NOEXCEPT;
BLB_API int      blbPopFrame(BlbBlob *blob) BLB_NOEXCEPT;
BLB_API BlbNode *blbGetFirstNode(BlbBlob *blob) BLB_NOEXCEPT;
BLB_API int      blbGetNextNode(BlbNode **node) BLB_NOEXCEPT;
BLB_API BlbNode *blbCurrentLocation(BlbBlob *blob) BLB_NOEXCEPT;
BLB_API char    *blbCurrentLocationByName(BlbBlob *blob) BLB_NOEXCEPT;

/* node attributes */
BLB_API const char   *blbGetLabel(BlbNode *node) BLB_NOEXCEPT;
BLB_API char          blbGetNodeType(BlbNode *node) BLB_NOEXCEPT;
BLB_API char          blbGetNodeTypeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
BLB_API uint32_t      blbGetSize(BlbNode *node) BLB_NOEXCEPT;
BLB_API uint32_t      blbGetSizeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
BLB_API uint32_t      blbGetData(BlbNode *node, void **data, unsigned char *dataType, int copy) BLB_NOEXCEPT;
BLB_API uint32_t      blbGetDataByName(BlbBlob *blob, const char *path, void **data,
                                       unsigned char *dataType, int copy) BLB_NOEXCEPT;
BLB_API unsigned char blbGetDataType(BlbNode *node) BLB_NOEXCEPT;
BLB_API unsigned char blbGetDataTypeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
BLB_API int           blbSetDataType(BlbBlob *blob, BlbNode *node, unsigned char dataType) BLB_NOEXCEPT;
BLB_API int           blbSetDataTypeByName(BlbBlob *blob, const char *path, unsigned char dataType) BLB_NOEXCEPT;
BLB_API int           blbSetDestructor(BlbBlob *blob, BlbNode *node, BlbDestructor destructor) BLB_NOEXCEPT;
BLB_API int           blbSetDestructorByName(BlbBlob *blob, const char *path, BlbDestructor destructor) BLB_NOEXCEPT;
BLB_API int           blbUpdateData(BlbBlob *blob, BlbNode *node, void *data, uint32_t size,
                                    unsigned char dataType) BLB_NOEXCEPT;
BLB_API int           blbUpdateDataByName(BlbBlob *blob, const char *path, void *data, uint32_t size,
                                          unsigned char dataType) BLB_NOEXCEPT;

/* restructuring */
BLB_API int blbDeleteCurrentNode(BlbBlob *blob, BlbNode **node) BLB_NOEXCEPT;
BLB_API int blbDeleteNodeByName(BlbBlob *blob, const char *path) BLB_NOEXCEPT;
BLB_API int blbNodeStatistics(BlbNode *node, uint32_t *frames, uint32_t *slots,
                              uint32_t *labelBytes, uint32_t *dataBytes) BLB_NOEXCEPT;
BLB_API int blbNodeStatisticsByName(BlbBlob *blob, const char *path, uint32_t *frames,
                                    uint32_t *slots, uint32_t *labelBytes, uint32_t *dataBytes) BLB_NOEXCEPT;
BLB_API int blbMoveNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) BLB_NOEXCEPT;
BLB_API int blbMoveNodeByName(BlbBlob *source, const char *sourcePath,
                              BlbBlob *target, const char *targetPath) BLB_NOEXCEPT;
BLB_API int blbCopyNode(BlbBlob *source, BlbNode *node, BlbBlob *target, BlbNode *targetFrame) BLB_NOEXCEPT;
BLB_API int blbCopyNodeByName(BlbBlob *source, const char *sourcePath,
                              BlbBlob *target, const char *targetPath) BLB_NOEXCEPT;

/* serialisation */
BLB_API void     blbHostToNetOrder(unsigned char *dest, uint32_t value) BLB_NOEXCEPT;
BLB_API uint32_t blbNetToHostOrder(const unsigned char *src) BLB_NOEXCEPT;
BLB_API uint32_t blbConvertToStream(BlbBlob *blob, unsigned char **stream) BLB_NOEXCEPT;
BLB_API BlbBlob *blbConvertFromStream(const unsigned char *stream, uint32_t length,
                                      BlbErrorHandler handler) BLB_NOEXCEPT;
BLB_API int      blbBlobToFile(BlbBlob *blob, FILE *out, int width) BLB_NOEXCEPT;
BLB_API int      blbFileToBlob(const char *path, BlbBlob **blob, BlbErrorHandler handler) BLB_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VODOV32_H */
