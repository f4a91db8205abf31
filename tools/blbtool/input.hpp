// Reading an input file into a blob: each input is opened once.
//
// A regular file is mapped where it lies; the text check and the form's
// detection look at those bytes, and the text reader is handed the open file
// itself (/proc/self/fd/N, where the system has it) rather than its name, so
// that it reads what was checked. Standard input ("-"), pipes, FIFOs, process
// substitution and devices are read into memory once; a text from there
// reaches the reader through an anonymous memory file, or, where the system
// has none, a temporary file only the user can read (0600) that is removed at
// once. A binary stream always goes to the library straight from the bytes.
#ifndef BLBTOOL_INPUT_HPP
#define BLBTOOL_INPUT_HPP

#include <string>

#include "vodov32.hpp"

namespace blbtool {

enum class Form { text, stream };

struct Loaded {
    vodov32::blob blob{nullptr};
    Form form = Form::text;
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
