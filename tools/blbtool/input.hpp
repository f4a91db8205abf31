// Reading an input file into a blob, each input opened once and read once.
// A path goes to the library (blob::from_file, blbReadFile), which tells the
// form from the file's first bytes (a stream begins with its first word, 0,
// 0, 0, 1; anything else is a text) and refuses a stream that the file's
// size already rules out before reading it. Standard input, which has no
// path, is read here with plain reads into memory, to its end from where it
// stands, and its bytes go to the library's readers by the same rule: a
// regular file to the size the system gave (one that gives fewer or more
// bytes changed while it was read and is refused), anything else to its end.
// No copy of an input is made anywhere else.
//
// A file that set or rm edit is opened as an edit: only a regular file (or a
// link to one) is taken, refused before any read could wait on a FIFO or a
// device, and the edit holds an exclusive lock on the file from its read to
// its save, so that two edits of one file run one after the other and
// neither loses the other's change (see EditLock).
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
// stream when it begins with the stream's first word, text otherwise. On success the blob's
// current frame is its root frame, so that every path given on the command
// line starts there; a text is used only when it read completely. On failure
// prints the one line and gives the exit status.
int load(const std::string &file, Loaded &loaded);

// The lock an edit holds on its file, from before the read until it is
// destroyed after the save. The lock is the system's advisory whole-file
// lock on the file itself (flock; on Windows a byte range past any end, so
// that readers are never blocked), so no other file is ever made or written
// for it. The save replaces the file, so an edit that waited finds its path
// naming another file once the lock is granted: it then opens and locks the
// file the path names now, until the two agree.
class EditLock {
public:
    EditLock() = default;
    EditLock(const EditLock &) = delete;
    EditLock &operator=(const EditLock &) = delete;
    ~EditLock();

    // Opens FILE for an edit by command, locks it and reads it into loaded;
    // or prints the one line and gives the exit status. Another edit's lock
    // is waited for, up to kWaitSeconds; then the edit fails.
    int load(const std::string &command, const std::string &file, Loaded &loaded);

    static constexpr int kWaitSeconds = 30;

private:
    int fd_ = -1;
};

} // namespace blbtool

#endif
