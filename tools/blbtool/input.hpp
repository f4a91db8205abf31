// Reading an input file into a blob: each input is opened once and read
// once, with plain reads, into memory; the bytes held go to the library as
// they are, a text to blbReadText, a stream to blbConvertFromStream. No copy
// of an input is made anywhere else.
//
// A regular file is read to the size the system gave when it was opened; a
// file that gives fewer or more bytes than that changed while it was read
// and is refused. A file that tells no size (standard input, a pipe, a FIFO,
// a device, and the system's files whose size reads as 0) is read to its end.
#ifndef BLBTOOL_INPUT_HPP
#define BLBTOOL_INPUT_HPP

#include <string>

#include "vodov32.hpp"

namespace blbtool {

enum class Form { text, stream };

struct Loaded {
    vodov32::blob blob{nullptr};
    Form form = Form::text;
    bool regular = false;  // the input is a regular file (or a link to one), not "-"
};

// How an input is named in messages: "standard input" for "-", else as given.
std::string inputName(const std::string &file);

// Reads FILE ("-": standard input) in whichever form it holds: a binary
// stream when its first byte is zero, text otherwise. On success the blob's
// current frame is its root frame, so that every path given on the command
// line starts there; a text is used only when it read completely. On failure
// prints the one line and gives the exit status.
int load(const std::string &file, Loaded &loaded);

} // namespace blbtool

#endif
