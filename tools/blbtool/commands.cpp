// The six commands of blbtool (see commands.hpp).
#include "commands.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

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
int checkReadsBack(const vodov32::blob &blob, const std::string &source, bool force) {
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
    line += force ? "; written anyway" : "; not written (--force writes it anyway)";
    fail(line);
    return force ? kExitOk : kExitFailed;
}

// ---- the commands

void print(const std::string &text) {
    errno = 0;  // a failed write leaves its error for finishStandardOutput
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string totals(const vodov32::statistics &s) {
    return "frames: " + std::to_string(s.frames) + "\nslots: " + std::to_string(s.slots) +
           "\nlabel bytes: " + std::to_string(s.label_bytes) + "\ndata bytes: " + std::to_string(s.data_bytes) + "\n";
}

// Loads file and finds the node at path, a frame ('f') or a slot ('s'); or
// prints the one line naming the file, the path and the code.
int loadNode(const std::string &file, const std::string &path, char type, Loaded &in, vodov32::node &found) {
    if (int exit = load(file, in); exit != kExitOk) return exit;
    std::error_code ec;
    found = in.blob.find(path, ec);
    if (ec) return fail(inputName(file), path, ec);
    if (type == 'f' && !found.is_frame()) return failStatus(inputName(file), path, BLB_ERR_NOT_FRAME);
    if (type == 's' && !found.is_slot()) return failStatus(inputName(file), path, BLB_ERR_NOT_SLOT);
    return kExitOk;
}

int cat(const Arguments &args) {
    const std::string &file = args.positional[0];
    Loaded in;
    if (int exit = load(file, in); exit != kExitOk) return exit;
    if (int exit = checkReadsBack(in.blob, inputName(file), args.force); exit != kExitOk) return exit;
    return writeText(in.blob, args.width, "-");
}

int convert(const Arguments &args) {
    const std::string &source = args.positional[0], &target = args.positional[1];
    Loaded in;
    if (int exit = load(source, in); exit != kExitOk) return exit;
    const Form wanted = args.to.empty() ? (in.form == Form::text ? Form::stream : Form::text)
                                        : (args.to == "text" ? Form::text : Form::stream);
    if (wanted == Form::stream) return writeStream(in.blob, inputName(source), target);
    if (int exit = checkReadsBack(in.blob, inputName(source), args.force); exit != kExitOk) return exit;
    return writeText(in.blob, args.width, target);
}

int ls(const Arguments &args) {
    Loaded in;
    vodov32::node frame;
    const std::string path = args.positional.size() > 1 ? args.positional[1] : "/";
    if (int exit = loadNode(args.positional[0], path, 'f', in, frame); exit != kExitOk) return exit;
    std::string listing;
    for (vodov32::node n : frame.children()) {
        listing += n.is_frame() ? "f\t" : "s\t";
        listing += shownLabel(n.label()) + "\t" + std::to_string(n.size()) + "\t";
        listing += n.is_slot() ? shownDataType(n.data_type()) : "-";
        listing += '\n';
    }
    print(listing);
    return finishStandardOutput();
}

int get(const Arguments &args) {
    Loaded in;
    vodov32::node slot;
    if (int exit = loadNode(args.positional[0], args.positional[1], 's', in, slot); exit != kExitOk) return exit;
    const auto data = slot.data();
    if (args.hex) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(data.size() * 2 + 1);
        for (std::byte b : data) {
            hex += digits[std::to_integer<unsigned>(b) >> 4];
            hex += digits[std::to_integer<unsigned>(b) & 15];
        }
        print(hex + "\n");
    } else {
        binaryStandardOutput();
        errno = 0;
        std::fwrite(data.data(), 1, data.size(), stdout);
    }
    return finishStandardOutput();
}

int stat(const Arguments &args) {
    const std::string &file = args.positional[0];
    Loaded in;
    if (int exit = load(file, in); exit != kExitOk) return exit;
    if (args.positional.size() < 2) {
        // The blob's own counters: the root frame is not counted.
        print(totals(in.blob.counters()));
        return finishStandardOutput();
    }
    std::error_code ec;
    const vodov32::statistics counts = in.blob.statistics(args.positional[1], ec);
    if (ec) return fail(inputName(file), args.positional[1], ec);
    print(totals(counts));
    return finishStandardOutput();
}

int check(const Arguments &args) {
    const std::string who = inputName(args.positional[0]);
    Loaded in;
    if (int exit = load(args.positional[0], in); exit != kExitOk) return exit;
    const vodov32::statistics s = in.blob.counters();
    if (in.form == Form::text && s.frames == 0 && s.slots == 0) {
        // Only a text without a single significant character reads completely to nothing.
        print(who + ": an empty text: no entries, only blank bytes or none (an empty blob)\n");
    } else {
        print(who + (in.form == Form::text ? ": text" : ": stream") + ", complete: " + std::to_string(s.frames) +
              " frames, " + std::to_string(s.slots) + " slots, " + std::to_string(s.label_bytes) +
              " label bytes, " + std::to_string(s.data_bytes) + " data bytes\n");
    }
    return finishStandardOutput();
}

} // namespace

const std::vector<Command> &commands() {
    static const std::vector<Command> all = {
        {"cat", 1, 1, true, false, false, true, cat},   {"convert", 2, 2, true, true, false, true, convert},
        {"ls", 1, 2, false, false, false, false, ls},   {"get", 2, 2, false, false, true, false, get},
        {"stat", 1, 2, false, false, false, false, stat}, {"check", 1, 1, false, false, false, false, check},
    };
    return all;
}

} // namespace blbtool
