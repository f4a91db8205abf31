/*
 * The text form as its writer, its reader and the file opener share it: the
 * character class that makes tokens, and the opening of the reader's file.
 * Everything else of either direction stays in its own file.
 */
#ifndef VODOV32_SERIAL_TEXT_H
#define VODOV32_SERIAL_TEXT_H

#include "core.h"

#include <cstdio>

namespace vodov32 {

/* 0x21 to 0x7E: the bytes that make tokens; every other byte is blank. */
inline bool isSignificant(int c) noexcept { return c >= 0x21 && c <= 0x7E; }

/* Opens the reader's file in binary mode, shared with other openers; the one
   place that differs between platforms. Null when it cannot be opened. */
FILE *openTextFile(const char *path) noexcept;

}  // namespace vodov32

#endif
