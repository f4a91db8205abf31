// Writing the two forms: to standard output ("-"), or to a path.
//
// Writing never destroys what the target named: a path goes through the C++
// face's safe write. A regular file, or a name that does not exist yet, is
// written as a temporary file in the same folder, flushed to the disk and
// renamed over the target only once complete, keeping the replaced file's
// mode; a symbolic link is followed. Anything else (a device, a FIFO, a
// pipe) is written in place and never removed. A name for this program's
// own standard output (/dev/stdout) is written as standard output.
#ifndef BLBTOOL_OUTPUT_HPP
#define BLBTOOL_OUTPUT_HPP

#include <string>

#include "vodov32.hpp"

namespace blbtool {

// The binary stream of the blob read from source, to target.
int writeStream(const vodov32::blob &blob, const std::string &source, const std::string &target);
// The text form at the wrap width, to target.
int writeText(const vodov32::blob &blob, int width, const std::string &target);

// Standard output carries raw bytes (streams, slot data): no newline
// translation where the system has it.
void binaryStandardOutput();
// Flushes standard output (it stays open) and reports a write that did not
// reach it.
int finishStandardOutput();

} // namespace blbtool

#endif
