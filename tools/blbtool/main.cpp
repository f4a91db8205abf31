// blbtool: the command line for the two file forms of a blob. It reads a file
// into a blob (the library tells the form: a binary stream when the file
// begins with the stream's first word, text otherwise) and prints, converts,
// lists, extracts, counts, sets or removes what it holds. It is built over
// the C++ face of the library and its C functions; this file holds the
// command line: the command by its name, then its arguments and options,
// parsed by CLI11 and checked here.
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

const char kGeneral[] =
    "A file that begins with the bytes 0, 0, 0, 1 is read as a binary stream, any\n"
    "other as text; a file is used only when it reads completely. FILE or IN may\n"
    "be - for standard input, OUT - for standard output. Paths start at the root\n"
    "frame.\n"
    "Exit status: 0 done, 1 the path names nothing, 2 a bad command line, 3 a file\n"
    "does not read, 4 a file or standard output cannot be written, 5 the node or\n"
    "VALUE does not fit the request.\n";

// What --width means, in one line: the manual page says the rest.
const char kWidth[] = "The wrap width is a soft limit: THE WRAP WIDTH in man blbtool says how it counts.\n";

// The options of a command, in the order the help lists them.
constexpr Option kOptionOrder[] = {kOptionTo,  kOptionWidth, kOptionType,  kOptionSize, kOptionParents,
                                   kOptionRaw, kOptionHex,   kOptionTyped, kOptionForce};

const char *optionName(Option option) {
    switch (option) {
    case kOptionWidth: return "--width N";
    case kOptionTo: return "--to text|stream";
    case kOptionHex: return "--hex";
    case kOptionRaw: return "--raw";
    case kOptionForce: return "--force";
    case kOptionType: return "--type T";
    case kOptionSize:
        return "--size N";
    case kOptionParents:
        return "-p, --parents";
    case kOptionTyped:
        return "--typed";
    }
    return "";
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    else text += "  ";
    return text;
}

std::string generalHelp() {
    std::string help = "usage: blbtool COMMAND ARGUMENTS [OPTIONS]\n       blbtool --help | --version\n\n"
                       "Commands:\n";
    for (const Command &command : commands()) {
        help += "  " + std::string(command.usage) + "\n";
        help += "      " + std::string(command.summary) + "\n";
    }
    help += "\n";
    help += kGeneral;
    help += "blbtool COMMAND --help says more of each command.\n";
    return help;
}

std::string commandHelp(const Command &command) {
    std::string help = "usage: blbtool " + std::string(command.usage) + "\n\n";
    help += command.details;
    help += "\nOptions:\n";
    for (Option option : kOptionOrder)
        if ((command.options & option) != 0)
            help += "  " + padded(optionName(option), 20) + optionHelp(option, command) + "\n";
    help += "  " + padded("--help, -h", 20) + "show this help\n";
    if ((command.options & kOptionWidth) != 0) help += std::string("\n") + kWidth;
    help += "\n";
    help += kGeneral;
    return help;
}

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

// Parses the arguments after the command's name into args; gives kExitOk,
// or prints the one line and gives kExitUsage, or kHelpShown once the
// command's help is printed.
constexpr int kHelpShown = -1;

int parseArguments(const Command &command, std::vector<std::string> words, Arguments &args) {
    const std::string name = command.name;
    CLI::App app;
    app.set_help_flag();
    app.allow_windows_style_options(false);  // "/x" is a path, on Windows too
    app.allow_extras();  // unknown options and extra arguments are reported below, in our words
    app.add_option("arguments", args.positional);
    bool help = false;
    app.add_flag("--help,-h", help);
    ValueOption width{"--width", {}}, to{"--to", {}}, type{"--type", {}}, size{"--size", {}};
    if ((command.options & kOptionWidth) != 0) addValue(app, width);
    if ((command.options & kOptionTo) != 0) addValue(app, to);
    if ((command.options & kOptionType) != 0) addValue(app, type);
    if ((command.options & kOptionSize) != 0) addValue(app, size);
    if ((command.options & kOptionParents) != 0) app.add_flag("-p,--parents", args.parents);
    if ((command.options & kOptionTyped) != 0) app.add_flag("--typed", args.typed);
    if ((command.options & kOptionHex) != 0) app.add_flag("--hex", args.hex);
    if ((command.options & kOptionRaw) != 0) app.add_flag("--raw", args.raw);
    if ((command.options & kOptionForce) != 0) app.add_flag("--force", args.force);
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
        if (what.starts_with("--to")) return failUsage("--to needs text or stream, not nothing", name);
        if (what.starts_with("--width")) return failUsage("--width needs a value", name);
        if (what.starts_with("--type")) return failUsage("--type needs a value", name);
        if (what.starts_with("--size")) return failUsage("--size needs a value", name);
        return failUsage(what, name);
    } catch (const CLI::ParseError &e) {
        return failUsage(e.what(), name);
    }
    if (help) {
        std::fputs(commandHelp(command).c_str(), stdout);
        return finishStandardOutput() == kExitOk ? kHelpShown : kExitWrite;
    }
    for (const std::string &extra : app.remaining()) {
        if (extra == "--") continue;
        if (extra.size() > 1 && extra[0] == '-') return failUsage("unknown option for " + name + ": " + extra, name);
        return failUsage("too many arguments: " + extra, name);
    }
    if (size.given()) {
        int bytes = 0;
        if (!parseWidth(size.values.back(), bytes))
            return failUsage("--size needs a number of bytes, not '" + size.values.back() + "'", name);
        args.sizeGiven = true;
        args.size = static_cast<std::size_t>(bytes);
    }
    if (width.given() && !parseWidth(width.values.back(), args.width)) {
        fail(kExitUsage, "--width needs a decimal number from 0 to " + std::to_string(INT_MAX) + ", not '" +
                             width.values.back() + "' (see blbtool " + name + " --help)");
        return kExitUsage;
    }
    if (to.given()) {
        args.to = to.values.back();
        if (args.to != "text" && args.to != "stream")
            return failUsage("--to needs text or stream, not " + args.to, name);
    }
    if (type.given()) {
        if (type.values.back().size() != 1)
            return failUsage("--type needs one byte, not '" + type.values.back() + "'", name);
        args.typeGiven = true;
        args.type = static_cast<unsigned char>(type.values.back()[0]);
    }
    if (args.positional.size() > command.maxPositional)
        return failUsage("too many arguments: " + args.positional[command.maxPositional], name);
    if (args.positional.size() < command.minPositional) return failUsage("missing arguments for " + name, name);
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
        std::fputs(generalHelp().c_str(), stdout);
        return finishStandardOutput();
    }
    if (first == "--version") {
        std::fputs("blbtool " BLBTOOL_VERSION "\n", stdout);
        return finishStandardOutput();
    }
    for (const Command &command : commands()) {
        if (first != command.name) continue;
        Arguments args;
        const int exit = parseArguments(command, std::vector<std::string>(argv + 2, argv + argc), args);
        if (exit == kHelpShown) return kExitOk;
        if (exit != kExitOk) return exit;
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
        return fail(kExitRead, "not enough memory");
    }
}
