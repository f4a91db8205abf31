/*
 * The binary stream as the serial room's other files reach it: the safe save
 * flattens a blob through the same routine that blbConvertToStream wraps,
 * never through the export itself.
 */
#ifndef VODOV32_SERIAL_STREAM_H
#define VODOV32_SERIAL_STREAM_H

#include "core.h"

namespace vodov32 {

/* blbConvertToStream's work for a blob that is not null: the stream length
   and the new buffer in *stream, or 0 with BLB_ERR_BAD_ARGUMENT (a null
   stream) or BLB_ERR_FAILED and null in *stream. */
uint32_t convertToStream(BlbBlob *blob, unsigned char **stream) noexcept;

/* blbConvertFromStream's work, status included, for the file readers. */
BlbBlob *convertFromStream(const unsigned char *stream, uint32_t length, BlbErrorHandler handler) noexcept;

}  // namespace vodov32

#endif
