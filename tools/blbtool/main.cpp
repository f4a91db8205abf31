// blbtool: the command line for the two file forms of a blob. It reads a file
// into a blob (a binary stream when the file begins with a zero byte, which no
// text the library writes does; text otherwise) and prints, converts, lists,
// extracts or counts what it holds. It is built over the C++ face of the
// library; this file holds the command line: the command by its name, then
// its arguments and options, parsed by CLI11 and checked here.
#include <algorithm>
#include <climits>
#include <csignal>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "output.hpp"
#include "report.hpp"

#ifndef BLBTOOL_VERSION
#define BLBTOOL_VERSION "unknown"
#endif

namespace {

using namespace blbtool;

const char kHelp[] =
    "usage: blbtool COMMAND ARGUMENTS\n"
    "\n"
    "  cat FILE [--width N] [--force] print the blob as text (wrap width N, default 0)\n"
    "  convert IN OUT [--to text|stream] [--width N] [--force]\n"
    "                                convert between the two forms (default: to the other)\n"
    "  ls FILE [PATH]                list a frame's children: type, label, size, data type\n"
    "  get FILE PATH [--hex]         write one slot's data to standard output\n"
    "  stat FILE [PATH]              frames, slots, label bytes and data bytes\n"
    "  check FILE                    exit 0 when the file reads completely, 1 otherwise\n"
    "  --help, --version\n"
    "\n"
    "A file whose first byte is 0x00 is read as a binary stream, any other as text.\n"
    "FILE or IN may be - for standard input, OUT - for standard output.\n"
    "Paths start at the root frame. N is a decimal number, 0 or more. Text that\n"
    "would not read back as the same tree is refused unless --force is given.\n"
    "OUT is replaced only once complete; a device or a pipe is written in place.\n"
    "Exit status: 0 success, 1 the file or the operation failed, 2 bad command line.\n";

// A width is decimal digits only, at most INT_MAX: no sign, no blanks, nothing after.
bool parseWidth(const std::string &text, int &width) {
    if (text.empty()) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return false;
    }
    width = static_cast<int>(value);
    return true;
}

// The value of an option that takes one, as the command line gave it.
struct ValueOption {
    const char *name;
    std::vector<std::string> values;  // every time it was given; the last one counts
    CLI::Option *option = nullptr;
    bool given() const { return option != nullptr && option->count() > 0; }
};

CLI::Option *addValue(CLI::App &app, ValueOption &value) {
    value.option = app.add_option(value.name, value.values)
                       ->expected(1)
                       ->allow_extra_args(false)
                       ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return value.option;
}

// Parses the arguments after the command's name into args; gives kExitOk or
// prints the one line and gives kExitUsage.
int parseArguments(const Command &command, std::vector<std::string> words, Arguments &args) {
    CLI::App app;
    app.set_help_flag();
    app.allow_windows_style_options(false);  // "/x" is a path, on Windows too
    app.allow_extras();  // unknown options and extra arguments are reported below, in our words
    app.add_option("arguments", args.positional);
    ValueOption width{"--width", {}}, to{"--to", {}};
    if (command.takesWidth) addValue(app, width);
    if (command.takesTo) addValue(app, to);
    if (command.takesHex) app.add_flag("--hex", args.hex);
    if (command.takesForce) app.add_flag("--force", args.force);
    // "--width=" gives the empty value, refused below by name; CLI11 would
    // take it for a missing one.
    std::vector<std::string> split;
    bool optionsEnded = false;
    for (std::string &word : words) {
        optionsEnded = optionsEnded || word == "--";
        if (!optionsEnded && word.size() > 3 && word.starts_with("--") && word.back() == '=') {
            split.push_back(word.substr(0, word.size() - 1));
            split.emplace_back();
        } else {
            split.push_back(std::move(word));
        }
    }
    try {
        std::reverse(split.begin(), split.end());  // CLI11 takes its arguments from the back
        app.parse(split);
    } catch (const CLI::ArgumentMismatch &e) {
        const std::string what = e.what();
        if (what.starts_with("--to")) return failUsage("--to needs text or stream, not nothing");
        if (what.starts_with("--width")) return failUsage("--width needs a value");
        return failUsage(what);
    } catch (const CLI::ParseError &e) {
        return failUsage(e.what());
    }
    for (const std::string &extra : app.remaining()) {
        if (extra == "--") continue;
        if (extra.size() > 1 && extra[0] == '-') return failUsage("unknown option for this command: " + extra);
        return failUsage("too many arguments: " + extra);
    }
    if (width.given() && !parseWidth(width.values.back(), args.width)) {
        fail("--width needs a decimal number from 0 to " + std::to_string(INT_MAX) + ", not '" + width.values.back() +
             "' (see blbtool --help)");
        return kExitUsage;
    }
    if (to.given()) {
        args.to = to.values.back();
        if (args.to != "text" && args.to != "stream") return failUsage("--to needs text or stream, not " + args.to);
    }
    if (args.positional.size() > command.maxPositional)
        return failUsage("too many arguments: " + args.positional[command.maxPositional]);
    if (args.positional.size() < command.minPositional)
        return failUsage(std::string("missing arguments for ") + command.name);
    return kExitOk;
}

int run(int argc, char **argv) {
#ifdef SIGXFSZ
    // A write beyond the file-size limit then fails with EFBIG and is
    // reported, and the temporary file is removed, instead of the tool
    // being killed halfway.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    if (argc < 2) return failUsage("no command given");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::fputs(kHelp, stdout);
        return finishStandardOutput();
    }
    if (first == "--version") {
        std::fputs("blbtool " BLBTOOL_VERSION "\n", stdout);
        return finishStandardOutput();
    }
    for (const Command &command : commands()) {
        if (first != command.name) continue;
        Arguments args;
        if (int exit = parseArguments(command, std::vector<std::string>(argv + 2, argv + argc), args); exit != kExitOk)
            return exit;
        return command.run(args);
    }
    return failUsage("unknown command " + first);
}

} // namespace

int main(int argc, char **argv) {
    // The library and the C++ face report their failures as codes; what can
    // still arrive here is the standard library's want of memory.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return fail("not enough memory");
    }
}
