// Writing the two forms: to standard output ("-"), or to a path through the
// library's safe save (blbSaveText, blbSaveStream), which never destroys what
// the target named. A name for this program's own standard output
// (/dev/stdout) is written as standard output.
#ifndef BLBTOOL_OUTPUT_HPP
#define BLBTOOL_OUTPUT_HPP

#include <string>

#include "vodov32.hpp"

namespace blbtool {

// Whether target names this program's own standard output: "-", or a name
// that leads to the same file (/dev/stdout, /dev/fd/1).
bool isStandardOutput(const std::string &target);
// Whether target is a terminal: standard output for "-" and its other
// names, else the device the name leads to.
bool isTerminal(const std::string &target);

// The binary stream of the blob read from source, to target.
int writeStream(const vodov32::blob &blob, const std::string &source, const std::string &target);
// The text form at the wrap width, to target.
int writeText(const vodov32::blob &blob, int width, const std::string &target);

// The one line for a safe save that failed, given the errno it left: a
// system call's error names the target; without one, the blob itself could
// not be written in that form (a stream holds no label byte of 0x80 or more),
// which names the source.
int saveFailed(const std::string &source, const std::string &target, const char *form, int error);

// Standard output carries raw bytes (streams, slot data): no newline
// translation where the system has it.
void binaryStandardOutput();
// Writes bytes to standard output (errors are left for finishStandardOutput).
void print(std::string_view bytes);
// Flushes standard output (it stays open) and reports a write that did not
// reach it.
int finishStandardOutput();

} // namespace blbtool

#endif
