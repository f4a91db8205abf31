/*
 * The stream reader's road into its new blob: the appender that links each
 * node read as last child of the innermost open frame, and the two cuts it
 * makes its nodes with. A slot is cut, labelled and given its data copy in
 * one call of the core, so that the reader hands the core a record's bytes
 * once and gets the node back. Only the stream reader includes this header.
 */
#ifndef VODOV32_READ_APPENDER_H
#define VODOV32_READ_APPENDER_H

#include "core.h"

namespace vodov32 {

/* The blocks for a read that will make frames frames and slots slots with
   labelBytes label bytes in all (a stream's header totals): large past
   2 MiB of nodes, else small. */
ReadBlocks readerBlocksFor(uint32_t frames, uint32_t slots, uint32_t labelBytes) noexcept;

/* A frame for a reader's appender: cut from blob's blocks (an allocation of
   its own for a long label), its hidden fields, its label (a copy of the
   length bytes at label, no zero byte among them, then a zero) and its type
   written, every other public field left for the caller to write once.
   Null when memory runs out. */
BlbNode *cutReadFrame(BlbBlob *blob, const char *label, uint32_t length) noexcept;

/* A slot for a reader's appender, cut and labelled as cutReadFrame does,
   holding a copy of the size bytes at data (copyData's) with the standard
   release as its destructor; its data type and links are left for the
   caller. Null when memory runs out, and then nothing stays allocated. */
BlbNode *cutReadSlot(BlbBlob *blob, const char *label, uint32_t length, const void *data, uint32_t size) noexcept;

/* Each node is appended, in tree order, as last child of the innermost open
   frame; each field of a node is written once and the blob's counters are
   summed here, to be compared with what the stream promised and given to
   the blob by commit. Only for the frames of a blob that is being read:
   none of them has a lookup index (a reader looks nothing up), so none is
   told. */
class ReadAppender {
public:
    /* The root frame, still empty, is the first open frame and is to hold
       rootChildren. */
    ReadAppender(BlbBlob *blob, uint32_t rootChildren) noexcept : blob_(blob), frame_(blob->root) {
        frame_->childCount = rootChildren;
    }

    /* A slot holding a copy of the size bytes at data; null when memory runs
       out (nothing is appended then). */
    BlbNode *slot(const char *label, uint32_t length, const void *data, uint32_t size,
                  unsigned char dataType) noexcept {
        BlbNode *const node = cutReadSlot(blob_, label, length, data, size);
        if (node == nullptr) return nullptr;
        node->dataType = dataType;
        link(node);
        slots_++;
        data_ += size;
        labels_ += length;
        return node;
    }

    /* A frame whose record promises children children (its count, as the
       reader will have appended them once it closes the frame); it becomes
       the open frame that later nodes go to until closed. Null when memory
       runs out. */
    BlbNode *frame(const char *label, uint32_t length, uint32_t children) noexcept {
        BlbNode *const node = cutReadFrame(blob_, label, length);
        if (node == nullptr) return nullptr;
        node->firstChild = nullptr;
        node->childCount = children;
        node->lastChild = nullptr;
        node->dataType = 0;
        link(node);
        frames_++;
        labels_ += length;
        frame_ = node;
        return node;
    }

    /* The open frame is complete: parent is the one open around it. */
    void close(BlbNode *parent) noexcept { frame_ = parent; }
    BlbNode *openFrame() const noexcept { return frame_; }

    uint32_t frames() const noexcept { return frames_; }
    uint32_t slots() const noexcept { return slots_; }
    uint32_t labelBytes() const noexcept { return labels_; }
    uint32_t dataBytes() const noexcept { return data_; }

    /* Gives the blob the counters of what was appended. */
    void commit() noexcept {
        blob_->frameCount += frames_;
        blob_->slotCount += slots_;
        blob_->labelBytes += labels_;
        blob_->dataBytes += data_;
    }

private:
    void link(BlbNode *node) noexcept { linkLast(frame_, node); }

    BlbBlob *blob_;
    BlbNode *frame_;
    uint32_t frames_ = 0, slots_ = 0, labels_ = 0, data_ = 0;
};

}  // namespace vodov32

#endif
