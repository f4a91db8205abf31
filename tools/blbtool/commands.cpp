// The commands of blbtool (see commands.hpp).
#include "commands.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "input.hpp"
#include "output.hpp"
#include "report.hpp"
#include "vodov32.hpp"

namespace blbtool {

namespace {

// ---- text that reads back

// Why a node, written as text, would not come back as it was, or null. The
// writer itself takes care of the rest: a space that would begin a
// continuation line and a data type that is not a visible character go as
// escapes the reader decodes. A text value's appended zero byte is the
// form's own way and is not counted here.
const char *unreadable(vodov32::node n) {
    if (n.label().find('/') != std::string_view::npos) return "its label holds \"/\", which reads back as a label path";
    if (n.is_slot() && n.size() == 0) return "a slot of size 0 does not read back (BLB_ERR_ZERO_SIZE)";
    return nullptr;
}

// The node after n in pre-order, staying below top; empty after the last.
// A loop, not a recursion: a blob may nest a million frames deep.
vodov32::node nextBelow(vodov32::node n, vodov32::node top) {
    if (n.is_frame() && !n.children().empty()) return n.children().front();
    for (; n && n != top; n = n.parent())
        if (vodov32::node next = n.next_sibling()) return next;
    return {};
}

// The node's path from the root frame, labels shown as in listings; a
// frame's ends with "/".
std::string shownPath(vodov32::node n) {
    std::vector<std::string_view> labels;
    for (vodov32::node up = n; up.parent(); up = up.parent()) labels.push_back(up.label());
    std::string path;
    for (auto label = labels.rbegin(); label != labels.rend(); ++label) path += "/" + shownLabel(*label);
    if (n.is_frame()) path += '/';
    return path;
}

// Refuses a text that would not read back as the same tree, with one line
// naming the first such node and the reason; forced, lets it go with the
// same line as a warning.
int checkReadsBack(const vodov32::blob &blob, const std::string &source, bool force, bool forceable = true) {
    const vodov32::node root = blob.root();
    vodov32::node first;
    const char *reason = nullptr;
    unsigned long more = 0;
    for (vodov32::node n = nextBelow(root, root); n; n = nextBelow(n, root)) {
        const char *why = unreadable(n);
        if (why == nullptr) continue;
        if (first) {
            ++more;
        } else {
            first = n;
            reason = why;
        }
    }
    if (!first) return kExitOk;
    std::string line = (force ? "warning: " : "") + source + ": " + shownPath(first) + ": " + reason;
    if (more > 0) line += " (and " + std::to_string(more) + " more node" + (more == 1 ? ")" : "s)");
    line += force ? "; written anyway" : forceable ? "; not written (--force writes it anyway)" : "; not written";
    fail(line);
    return force ? kExitOk : kExitFailed;
}

// ---- shared steps

BlbBlob *raw(const vodov32::blob &blob) { return const_cast<BlbBlob *>(blob.get()); }

std::string totals(std::uint32_t frames, std::uint32_t slots, std::uint32_t labels, std::uint32_t data) {
    return "frames: " + std::to_string(frames) + "\nslots: " + std::to_string(slots) +
           "\nlabel bytes: " + std::to_string(labels) + "\ndata bytes: " + std::to_string(data) + "\n";
}

// Finds the node at path in a loaded blob, a frame ('f'), a slot ('s') or
// either (0); or prints the one line naming the file, the path and the code.
int findNode(const std::string &file, const Loaded &in, const std::string &path, char type, BlbNode *&found) {
    found = blbFindNode(raw(in.blob), path.c_str());
    if (found == nullptr) return failStatus(inputName(file), path, blbStatus());
    if (type == 'f' && found->type != 'f') return failStatus(inputName(file), path, BLB_ERR_NOT_FRAME);
    if (type == 's' && found->type != 's') return failStatus(inputName(file), path, BLB_ERR_NOT_SLOT);
    return kExitOk;
}

// The form a target's name asks for: ".txt" text, ".blb" a stream (in any
// case), or nothing (-1) for any other name.
int formOfName(const std::string &target) {
    const auto dot = target.find_last_of("./\\");
    if (dot == std::string::npos || target[dot] != '.') return -1;
    std::string extension = target.substr(dot + 1);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "txt") return static_cast<int>(Form::text);
    if (extension == "blb") return static_cast<int>(Form::stream);
    return -1;
}

// A text value is data whose one zero byte is its last: the zero that the
// text form gives every text value on reading, and a C string's end.
bool isTextValue(std::span<const std::byte> data) {
    if (data.empty() || data.back() != std::byte{0}) return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == std::byte{0}) return false;
    return true;
}

// The destructor of the values set here: memory of this program's own C
// runtime, which on some systems is not the library's.
void releaseValue(void *data) { std::free(data); }

// Saves an edited blob over the file it was read from, in that file's form.
int saveEdited(const Arguments &args, const Loaded &in) {
    const std::string &file = args.positional[0];
    if (in.form == Form::stream) {
        errno = 0;
        if (blbSaveStream(raw(in.blob), file.c_str()) == 0) return kExitOk;
        return saveFailed(file, file, "a stream", errno);
    }
    if (int exit = checkReadsBack(in.blob, file, false, false); exit != kExitOk) return exit;
    errno = 0;
    if (blbSaveText(in.blob.get(), file.c_str(), args.width) == 0) return kExitOk;
    return saveFailed(file, file, "text", errno);
}

// Loads a file that set or rm edit in place: a regular file (or a link to
// one) that reads completely.
int loadForEditing(const std::string &command, const std::string &file, Loaded &in) {
    if (file == "-") return failUsage(command + " edits a file in place: FILE cannot be standard input", command);
    if (int exit = load(file, in); exit != kExitOk) return exit;
    if (!in.regular) return fail(file + ": not a regular file: " + command + " replaces a file with its edited copy");
    return kExitOk;
}

// ---- the commands

int cat(const Arguments &args) {
    const std::string &file = args.positional[0];
    Loaded in;
    if (int exit = load(file, in); exit != kExitOk) return exit;
    if (int exit = checkReadsBack(in.blob, inputName(file), args.force); exit != kExitOk) return exit;
    return writeText(in.blob, args.width, "-");
}

int convert(const Arguments &args) {
    const std::string &source = args.positional[0], &target = args.positional[1];
    const int named = target == "-" ? -1 : formOfName(target);
    if (!args.to.empty() && named >= 0) {
        const Form asked = args.to == "text" ? Form::text : Form::stream;
        if (static_cast<int>(asked) != named)
            return failUsage(target + " is named for " + (named == static_cast<int>(Form::text) ? "text" : "a stream") +
                                 ", but --to asks for " + (asked == Form::text ? "text" : "a stream"),
                             "convert");
    }
    Loaded in;
    if (int exit = load(source, in); exit != kExitOk) return exit;
    Form wanted = in.form == Form::text ? Form::stream : Form::text;
    if (!args.to.empty()) wanted = args.to == "text" ? Form::text : Form::stream;
    else if (named >= 0) wanted = static_cast<Form>(named);
    if (wanted == Form::stream) {
        if (!args.force && isStandardOutput(target) && standardOutputIsTerminal())
            return fail("standard output is a terminal: a binary stream is not written there "
                        "(--force writes it anyway)");
        return writeStream(in.blob, inputName(source), target);
    }
    if (int exit = checkReadsBack(in.blob, inputName(source), args.force); exit != kExitOk) return exit;
    return writeText(in.blob, args.width, target);
}

int ls(const Arguments &args) {
    Loaded in;
    if (int exit = load(args.positional[0], in); exit != kExitOk) return exit;
    BlbNode *frame = nullptr;
    const std::string path = args.positional.size() > 1 ? args.positional[1] : "/";
    if (int exit = findNode(args.positional[0], in, path, 'f', frame); exit != kExitOk) return exit;
    std::string listing;
    for (const BlbNode *n = frame->firstChild; n != nullptr; n = n->next) {
        listing += n->type == 'f' ? "f\t" : "s\t";
        listing += shownLabel(n->label) + "\t" + std::to_string(n->size) + "\t";
        listing += n->type == 's' ? shownDataType(n->dataType) : "-";
        listing += '\n';
    }
    print(listing);
    return finishStandardOutput();
}

int get(const Arguments &args) {
    if (args.hex && args.raw) return failUsage("--hex and --raw cannot be combined", "get");
    Loaded in;
    if (int exit = load(args.positional[0], in); exit != kExitOk) return exit;
    BlbNode *slot = nullptr;
    if (int exit = findNode(args.positional[0], in, args.positional[1], 's', slot); exit != kExitOk) return exit;
    const std::span<const std::byte> data(static_cast<const std::byte *>(slot->data),
                                          slot->data != nullptr ? slot->size : 0);
    if (args.hex) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(data.size() * 2 + 1);
        for (std::byte b : data) {
            hex += digits[std::to_integer<unsigned>(b) >> 4];
            hex += digits[std::to_integer<unsigned>(b) & 15];
        }
        print(hex + "\n");
        return finishStandardOutput();
    }
    const std::size_t shown = !args.raw && isTextValue(data) ? data.size() - 1 : data.size();
    binaryStandardOutput();
    print({reinterpret_cast<const char *>(data.data()), shown});
    return finishStandardOutput();
}

int stat(const Arguments &args) {
    const std::string &file = args.positional[0];
    Loaded in;
    if (int exit = load(file, in); exit != kExitOk) return exit;
    const BlbBlob *blob = in.blob.get();
    if (args.positional.size() < 2) {
        // The blob's own counters: the root frame is not counted.
        print(totals(blob->frameCount, blob->slotCount, blob->labelBytes, blob->dataBytes));
        return finishStandardOutput();
    }
    std::uint32_t frames = 0, slots = 0, labels = 0, data = 0;
    if (blbNodeStatisticsByName(raw(in.blob), args.positional[1].c_str(), &frames, &slots, &labels, &data) != 0)
        return failStatus(inputName(file), args.positional[1], blbStatus());
    print(totals(frames, slots, labels, data));
    return finishStandardOutput();
}

int check(const Arguments &args) {
    int worst = kExitOk;
    for (const std::string &file : args.positional) {
        const std::string who = inputName(file);
        Loaded in;
        if (int exit = load(file, in); exit != kExitOk) {
            worst = exit > worst ? exit : worst;
            continue;
        }
        const BlbBlob *b = in.blob.get();
        if (in.form == Form::text && b->frameCount == 0 && b->slotCount == 0) {
            // Only a text without a single significant character reads completely to nothing.
            print(who + ": an empty text: no entries, only blank bytes or none (an empty blob)\n");
        } else {
            print(who + (in.form == Form::text ? ": text" : ": stream") + ", complete: " +
                  std::to_string(b->frameCount) + " frames, " + std::to_string(b->slotCount) + " slots, " +
                  std::to_string(b->labelBytes) + " label bytes, " + std::to_string(b->dataBytes) + " data bytes\n");
        }
        // Each line reaches standard output before the next file's failure
        // reaches standard error, so that a terminal shows them in order.
        if (int exit = finishStandardOutput(); exit != kExitOk) return exit;
    }
    return worst;
}

int set(const Arguments &args) {
    const std::string &file = args.positional[0], &path = args.positional[1], &value = args.positional[2];
    Loaded in;
    if (int exit = loadForEditing("set", file, in); exit != kExitOk) return exit;
    BlbBlob *blob = raw(in.blob);
    // The frames on the way must be there already: a mistyped frame name is
    // refused, not made.
    const auto cut = path.find_last_of('/');
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    if (leaf.empty()) return failStatus(file, path, BLB_ERR_NO_LABEL);
    if (cut != std::string::npos && cut > 0) {
        BlbNode *parent = nullptr;
        if (int exit = findNode(file, in, path.substr(0, cut), 'f', parent); exit != kExitOk) return exit;
    }
    BlbNode *slot = blbFindNode(blob, path.c_str());
    if (slot != nullptr && slot->type != 's') return failStatus(file, path, BLB_ERR_NOT_SLOT);
    // The value as the text form reads it back: a text of bytes below 0x80
    // gains its terminating zero byte (an empty one is that byte alone), any
    // other is stored as it is.
    bool text = true;
    for (char c : value) text = text && static_cast<unsigned char>(c) < 0x80;
    const std::size_t size = value.size() + (text ? 1 : 0);
    if (size > std::numeric_limits<std::uint32_t>::max()) return failStatus(file, path, BLB_ERR_FAILED);
    void *data = std::malloc(size);
    if (data == nullptr) return failSystem(file, path, ENOMEM);
    std::memcpy(data, value.data(), value.size());
    if (text) static_cast<char *>(data)[value.size()] = '\0';
    if (slot == nullptr) {
        const unsigned char type = args.typeGiven ? args.type : 's';
        if (blbAddSlot(blob, path.c_str(), data, static_cast<std::uint32_t>(size), type, &releaseValue) != 0) {
            std::free(data);
            return failStatus(file, path, blbStatus());
        }
    } else {
        void *old = slot->data;
        const BlbDestructor oldRelease = slot->destructor;
        const unsigned char type = args.typeGiven ? args.type : slot->dataType;
        if (blbUpdateData(blob, slot, data, static_cast<std::uint32_t>(size), type) != 0) {
            std::free(data);
            return failStatus(file, path, blbStatus());
        }
        blbSetDestructor(blob, slot, &releaseValue);
        if (oldRelease != nullptr) oldRelease(old);
    }
    return saveEdited(args, in);
}

int rm(const Arguments &args) {
    const std::string &file = args.positional[0], &path = args.positional[1];
    Loaded in;
    if (int exit = loadForEditing("rm", file, in); exit != kExitOk) return exit;
    // The library takes "/" and the root frame's own label for the whole
    // blob and empties it; rm removes one node, and the root frame is none.
    BlbNode *found = blbFindNode(raw(in.blob), path.c_str());
    if (path == "/" || path == "___BLOBROOT___" || (found != nullptr && found == in.blob.get()->root))
        return fail(file + ": " + path + ": the root frame is not removed (rm takes the path of a node in it)");
    if (blbDeleteNodeByName(raw(in.blob), path.c_str()) != 0) return failStatus(file, path, blbStatus());
    return saveEdited(args, in);
}

} // namespace

const std::vector<Command> &commands() {
    static const std::vector<Command> all = {
        {"cat", "cat FILE [--width N] [--force]", "print the blob as text",
         "Prints the blob held in FILE (text or stream) as text, exactly as the\n"
         "library writes it, at the wrap width N (0, the default: no breaks).\n"
         "Text that would not read back as the same tree (a slot of size 0, a label\n"
         "holding '/', both possible in a stream) is refused unless --force.\n",
         1, 1, kOptionWidth | kOptionForce, cat},
        {"convert", "convert IN OUT [--to text|stream] [--width N] [--force]", "convert between the two forms",
         "Writes the blob held in IN to OUT in the form OUT's name asks for: a name\n"
         "ending in .txt gets text, one ending in .blb a binary stream (in any case);\n"
         "--to names the form for any other name. --to and a name that disagree are\n"
         "refused. With neither, OUT gets the other form than IN's.\n"
         "OUT is replaced only once complete; a device or a pipe is written in place;\n"
         "- is standard output, where a stream is not written to a terminal unless\n"
         "--force.\n",
         2, 2, kOptionTo | kOptionWidth | kOptionForce, convert},
        {"ls", "ls FILE [PATH]", "list a frame's children",
         "Lists the children of the frame at PATH (default: the root frame), one a\n"
         "line: type (f or s), label, size (a frame's child count) and data type\n"
         "(- for a frame), separated by tabs. Bytes outside 0x20 to 0x7E show as\n"
         "three-digit escapes, a backslash doubled, a space as a data type escaped.\n",
         1, 2, 0, ls},
        {"get", "get FILE PATH [--raw | --hex]", "write one slot's value to standard output",
         "Writes the value of the slot at PATH to standard output, without a newline.\n"
         "A text value (its one zero byte is its last: the zero the text form appends\n"
         "on reading) is written without that zero byte; any other value as it is.\n",
         2, 2, kOptionRaw | kOptionHex, get},
        {"stat", "stat FILE [PATH]", "count frames, slots, label bytes and data bytes",
         "Prints the blob's four counters (the root frame not counted), or those of\n"
         "the node at PATH and everything below it (the node itself counted).\n",
         1, 2, 0, stat},
        {"check", "check FILE...", "tell whether files read completely",
         "Reads each FILE and prints one line for each that reads completely, with\n"
         "its form and counters; a file that does not gets its one line on standard\n"
         "error. The exit status is the worst of all: 0 when every file read.\n",
         1, std::numeric_limits<std::size_t>::max(), 0, check},
        {"set", "set FILE PATH VALUE [--type T] [--width N]", "set a slot's value in a file",
         "Sets the slot at PATH to VALUE and saves FILE in its own form (text at\n"
         "width N, or a stream). An existing slot keeps its place and, unless --type\n"
         "is given, its data type; a new slot is added as the last child of its\n"
         "frame, with data type T (default s). Every frame on PATH must exist.\n"
         "VALUE is stored as the text form reads a value back: followed by a zero\n"
         "byte, unless it holds a byte of 0x80 or above. FILE must be a regular\n"
         "file; it is replaced only once the new one is complete, and left as it\n"
         "was on any failure. It is written as the library writes its form: the\n"
         "comments and layout of a text written by hand are not kept.\n",
         3, 3, kOptionType | kOptionWidth, set},
        {"rm", "rm FILE PATH [--width N]", "remove a node from a file",
         "Removes the node at PATH (a frame with everything below it) and saves FILE\n"
         "in its own form (text at width N, or a stream). A PATH that names no node\n"
         "is refused, and so is the root frame. FILE must be a regular file; it is\n"
         "replaced only once the new one is complete, and left as it was on any\n"
         "failure. It is written as the library writes its form: the comments and\n"
         "layout of a text written by hand are not kept.\n",
         2, 2, kOptionWidth, rm},
    };
    return all;
}

const char *optionHelp(Option option, const Command &command) {
    switch (option) {
    case kOptionWidth:
        return "wrap width of the text written; 0 (default) breaks none";
    case kOptionTo:
        return "the form of OUT: text or stream";
    case kOptionHex:
        return "write the bytes as lowercase hex digits and a newline";
    case kOptionRaw:
        return "write the bytes exactly, a text's zero byte included";
    case kOptionForce:
        return std::strcmp(command.name, "convert") == 0
                   ? "write text that does not read back; a stream to a tty"
                   : "write text that does not read back";
    case kOptionType:
        return "the data type, one byte (default: as it was; s if new)";
    }
    return "";
}

} // namespace blbtool
