// The commands of blbtool (see commands.hpp).
#include "commands.hpp"

#include <algorithm>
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
#include "values.hpp"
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

// The node after n in pre-order, staying below top; empty after the last
// (the library's walk, which loops rather than recursing: a blob may nest a
// million frames deep).
vodov32::node nextBelow(vodov32::node n, vodov32::node top) { return vodov32::node(blbNextInTree(top.get(), n.get())); }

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
    fail(kExitWrite, line);
    return force ? kExitOk : kExitWrite;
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
    if (found == nullptr) return failStatus(exitOf(blbStatus()), inputName(file), path, blbStatus());
    if (type == 'f' && found->type != 'f') return failStatus(kExitMismatch, inputName(file), path, BLB_ERR_NOT_FRAME);
    if (type == 's' && found->type != 's') return failStatus(kExitMismatch, inputName(file), path, BLB_ERR_NOT_SLOT);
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

// Bytes that a terminal would take for its own controls: a zero byte before
// the last, or a control character other than tab and line ends.
bool isBinary(std::span<const std::byte> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = std::to_integer<unsigned char>(data[i]);
        if (c == 0 && i + 1 == data.size()) continue;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return true;
    }
    return false;
}

std::string hexOf(std::span<const std::byte> data) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(data.size() * 2 + 1);
    for (std::byte b : data) {
        hex += digits[std::to_integer<unsigned>(b) >> 4];
        hex += digits[std::to_integer<unsigned>(b) & 15];
    }
    return hex;
}

std::span<const std::byte> bytesOf(const BlbNode *slot) {
    return {static_cast<const std::byte *>(slot->data), slot->data != nullptr ? slot->size : 0};
}

// A slot's value on one line, for cat --typed: a number or boolean as get
// shows it, anything else as listings show labels (a text without the zero
// byte it ends with).
std::string shownValue(const BlbNode *slot) {
    const vodov32::node n(slot);
    const ValueKind kind = kindOf(n);
    std::string shown;
    if (kind.kind != ValueKind::text && kind.kind != ValueKind::bytes && format(n, kind, shown)) return shown;
    const auto data = bytesOf(slot);
    const std::size_t size = isTextValue(data) ? data.size() - 1 : data.size();
    return shownLabel({reinterpret_cast<const char *>(data.data()), size});
}

// Checks the frames on a path that set -p may make: each that is there must
// be a frame; 0, or the one line.
int checkFramesOnPath(const std::string &file, const std::string &path, BlbBlob *blob) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/') continue;
        const std::string prefix = path.substr(0, slash);
        const BlbNode *n = blbFindNode(blob, prefix.c_str());
        if (n != nullptr && n->type != 'f') return failStatus(kExitMismatch, file, prefix, BLB_ERR_NOT_FRAME);
    }
    return kExitOk;
}

// ---- the commands

int cat(const Arguments &args) {
    const std::string &file = args.positional[0];
    Loaded in;
    if (int exit = load(file, in); exit != kExitOk) return exit;
    if (args.typed) {
        // Not the text form: one line for each slot, its path, data type and
        // value. The path of the frame the walk is in grows and shrinks with
        // the walk, so that no line costs more than its own length.
        const vodov32::node root = in.blob.root();
        std::string lines, path;
        std::vector<std::pair<const BlbNode *, std::size_t>> open;  // frames, and the path's length with each
        for (vodov32::node n = nextBelow(root, root); n; n = nextBelow(n, root)) {
            while (!open.empty() && open.back().first != n.get()->parent) open.pop_back();
            path.resize(open.empty() ? 0 : open.back().second);
            path += "/" + shownLabel(n.label());
            if (n.is_frame()) {
                open.emplace_back(n.get(), path.size());
                continue;
            }
            lines += path + "\t" + shownDataType(n.data_type()) + "\t" + shownValue(n.get()) + "\n";
            if (lines.size() >= (1u << 16)) {
                print(lines);
                lines.clear();
            }
        }
        print(lines);
        return finishStandardOutput();
    }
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
        if (!args.force && isTerminal(target))
            return fail(kExitWrite, (isStandardOutput(target) ? std::string("standard output") : target) +
                                        " is a terminal: a binary stream is not written there "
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
    const auto data = bytesOf(slot);
    if (args.hex) {
        print(hexOf(data) + "\n");
        return finishStandardOutput();
    }
    if (!args.raw) {
        const vodov32::node n(slot);
        const ValueKind kind = kindOf(n);
        std::string shown;
        if (kind.kind != ValueKind::text && kind.kind != ValueKind::bytes && format(n, kind, shown)) {
            print(shown + "\n");
            return finishStandardOutput();
        }
        if (isBinary(data) && isTerminal("-"))
            return fail(kExitWrite, "standard output is a terminal: " + args.positional[1] +
                                        " holds bytes that are no text, not written there (--hex shows them, "
                                        "--raw writes them anyway)");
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
        return failStatus(exitOf(blbStatus()), inputName(file), args.positional[1], blbStatus());
    print(totals(frames, slots, labels, data));
    return finishStandardOutput();
}

int check(const Arguments &args) {
    // Standard input is one input: read once, it is at its end after.
    if (std::count(args.positional.begin(), args.positional.end(), "-") > 1)
        return failUsage("- stands for standard input, which is one input: give it once", "check");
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

// The bytes and data type that set stores at a slot (or a slot to be made,
// slot null): VALUE parsed for the slot's kind, for --type (and --size), or
// hex digits; or the one line.
int valueToStore(const Arguments &args, const std::string &file, const BlbNode *slot, std::string &bytes,
                 unsigned char &type) {
    const std::string &path = args.positional[1], &value = args.positional[2];
    if (args.hex) {
        if (!parseHex(value, bytes) || bytes.empty())
            return failUsage(
                "--hex needs hex digits, two for each byte and at least one byte, not '" + shownLabel(value) + "'",
                "set");
        type = args.typeGiven ? args.type : slot != nullptr ? slot->dataType : 'x';
        return kExitOk;
    }
    ValueKind kind;
    std::string asked;
    if (args.typeGiven) {
        std::string why;
        if (!kindAsked(args.type, args.size, args.sizeGiven, kind, why)) return failUsage(why, "set");
        type = args.type;
        asked = "--type " + shownDataType(args.type) + (args.sizeGiven ? " --size " + std::to_string(args.size) : "");
    } else if (slot != nullptr) {
        kind = kindOf(vodov32::node(slot));
        type = slot->dataType;
    } else {
        kind = {ValueKind::text, 0};
        type = 's';
    }
    if (parse(kind, value, bytes)) return kExitOk;
    const std::string who = asked.empty() ? path + " holds " + describe(kind) : asked + " asks for " + describe(kind);
    return fail(kExitMismatch, file + ": " + who + "; '" + shownLabel(value) + "' is not one");
}

int set(const Arguments &args) {
    const std::string &file = args.positional[0], &path = args.positional[1];
    if (args.sizeGiven && !args.typeGiven) return failUsage("--size goes with --type", "set");
    if (args.sizeGiven && args.hex) return failUsage("--hex gives the bytes and their number: no --size", "set");
    EditLock lock;
    Loaded in;
    if (int exit = lock.load("set", file, in); exit != kExitOk) return exit;
    BlbBlob *blob = raw(in.blob);
    const auto cut = path.find_last_of('/');
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    if (leaf.empty()) return failStatus(kExitMismatch, file, path, BLB_ERR_NO_LABEL);
    if (args.parents) {
        if (int exit = checkFramesOnPath(file, path, blob); exit != kExitOk) return exit;
    } else if (cut != std::string::npos && cut > 0) {
        // Without -p the frames on the way must be there already: a mistyped
        // frame name is refused, not made.
        BlbNode *parent = nullptr;
        if (int exit = findNode(file, in, path.substr(0, cut), 'f', parent); exit != kExitOk) return exit;
    }
    BlbNode *slot = blbFindNode(blob, path.c_str());
    if (slot != nullptr && slot->type != 's') return failStatus(kExitMismatch, file, path, BLB_ERR_NOT_SLOT);
    std::string bytes;
    unsigned char type = 's';
    if (int exit = valueToStore(args, file, slot, bytes, type); exit != kExitOk) return exit;
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(kExitMismatch, file + ": " + path + ": the value is longer than a slot can hold");
    void *data = std::malloc(bytes.size());
    if (data == nullptr) return failSystem(kExitWrite, file, path, ENOMEM);
    std::memcpy(data, bytes.data(), bytes.size());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (slot == nullptr) {
        if (blbAddSlot(blob, path.c_str(), data, size, type, &releaseValue) != 0) {
            std::free(data);
            return failStatus(exitOf(blbStatus()), file, path, blbStatus());
        }
    } else {
        // The old value is released by its own destructor once the new one is in.
        if (blbReplaceData(blob, slot, data, size, type, &releaseValue) != 0) {
            std::free(data);
            return failStatus(exitOf(blbStatus()), file, path, blbStatus());
        }
    }
    return saveEdited(args, in);
}

int rm(const Arguments &args) {
    const std::string &file = args.positional[0], &path = args.positional[1];
    EditLock lock;
    Loaded in;
    if (int exit = lock.load("rm", file, in); exit != kExitOk) return exit;
    // The library takes "/" and the root frame's own label for the whole
    // blob and empties it; rm removes one node, and the root frame is none.
    BlbNode *found = blbFindNode(raw(in.blob), path.c_str());
    if (path == "/" || path == "___BLOBROOT___" || (found != nullptr && found == in.blob.get()->root))
        return fail(kExitMismatch,
                    file + ": " + path + ": the root frame is not removed (rm takes the path of a node in it)");
    if (blbDeleteNodeByName(raw(in.blob), path.c_str()) != 0)
        return failStatus(exitOf(blbStatus()), file, path, blbStatus());
    return saveEdited(args, in);
}

} // namespace

const std::vector<Command> &commands() {
    static const std::vector<Command> all = {
        {"cat", "cat FILE [--width N] [--force] [--typed]", "print the blob as text",
         "Prints the blob held in FILE (text or stream) as text, exactly as the\n"
         "library writes it, at the wrap width N (0, the default: no breaks).\n"
         "Text that would not read back as the same tree (a slot of size 0, a label\n"
         "holding '/', both possible in a stream) is refused unless --force.\n"
         "With --typed it prints no text form but one line for each slot: its path,\n"
         "data type and value, separated by tabs, the value as get shows it (a\n"
         "number in decimal; text and bytes escaped as in listings).\n",
         1, 1, kOptionWidth | kOptionForce | kOptionTyped, cat},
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
         "Writes the value of the slot at PATH to standard output, as its data type\n"
         "and size say: i of 1, 2, 4 or 8 bytes an integer, f of 4 and d of 8 bytes\n"
         "a floating-point number (most significant byte first), b of 1 byte a\n"
         "boolean, each in decimal (true or false) and a newline; s text, and any\n"
         "other bytes, without a newline. A text value (its one zero byte is its\n"
         "last: the zero the text form appends on reading) is written without that\n"
         "zero byte. Bytes that are no text are not written to a terminal.\n",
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
        {"set", "set FILE PATH VALUE [--type T [--size N]] [--hex] [-p] [--width N]", "set a slot's value in a file",
         "Sets the slot at PATH to VALUE and saves FILE in its own form (text at\n"
         "width N, or a stream). VALUE is read as the slot's data type and size say\n"
         "(as get shows them: an integer, a floating-point number, true or false,\n"
         "text or bytes), or as --type T and --size N say; a VALUE that is none is\n"
         "refused. With --hex VALUE is hex digits, the exact bytes. Text and bytes\n"
         "are stored as the text form reads them back: followed by a zero byte,\n"
         "unless one of them is 0x80 or above. An existing slot keeps its place and,\n"
         "unless --type is given, its data type; a new slot is added as the last\n"
         "child of its frame, with data type T (default s, or x with --hex). Every\n"
         "frame on PATH must exist, unless -p makes those that are missing.\n"
         "FILE must be a regular file that exists (an empty file is an empty blob).\n"
         "The edit locks FILE from its read to its save: another edit of it waits\n"
         "for the lock, at most 30 seconds, then fails, so no edit is lost. FILE is\n"
         "replaced only once the new one is complete, and left as it was on any\n"
         "failure. It is written as the library writes its form: the comments and\n"
         "layout of a text written by hand are not kept.\n",
         3, 3, kOptionType | kOptionSize | kOptionHex | kOptionParents | kOptionWidth, set},
        {"rm", "rm FILE PATH [--width N]", "remove a node from a file",
         "Removes the node at PATH (a frame with everything below it) and saves FILE\n"
         "in its own form (text at width N, or a stream). A PATH that names no node\n"
         "is refused, and so is the root frame. FILE must be a regular file; the\n"
         "edit locks it as set does. It is replaced only once the new one is\n"
         "complete, and left as it was on any failure. It is written as the library\n"
         "writes its form: the comments and layout of a text written by hand are not\n"
         "kept.\n",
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
        return std::strcmp(command.name, "set") == 0 ? "VALUE is hex digits: the exact bytes"
                                                     : "write the bytes as lowercase hex digits and a newline";
    case kOptionRaw:
        return "write the bytes exactly, a text's zero byte included";
    case kOptionForce:
        return std::strcmp(command.name, "convert") == 0
                   ? "write text that does not read back; a stream to a tty"
                   : "write text that does not read back";
    case kOptionType:
        return "the data type, one byte (default: as it was; s if new)";
    case kOptionSize:
        return "the size of an integer (i) in bytes: 1, 2, 4 or 8";
    case kOptionParents:
        return "make the frames on PATH that are missing";
    case kOptionTyped:
        return "one line for each slot: path, data type, value";
    }
    return "";
}

} // namespace blbtool
