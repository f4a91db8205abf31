// The commands of blbtool, each over a blob loaded by the one routine of
// input.hpp, with the help each gives and what they share: the check that a
// text reads back.
#ifndef BLBTOOL_COMMANDS_HPP
#define BLBTOOL_COMMANDS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace blbtool {

// The options a command may take, as bits of Command::options.
enum Option : unsigned {
    kOptionWidth = 1u << 0,    // --width N
    kOptionTo = 1u << 1,       // --to text|stream
    kOptionHex = 1u << 2,      // --hex
    kOptionRaw = 1u << 3,      // --raw
    kOptionForce = 1u << 4,    // --force
    kOptionType = 1u << 5,     // --type T
    kOptionSize = 1u << 6,     // --size N
    kOptionParents = 1u << 7,  // -p, --parents
    kOptionTyped = 1u << 8,    // --typed
};

// What the command line gave a command: its file names and paths in order,
// and its options (each command takes only some of them).
struct Arguments {
    std::vector<std::string> positional;
    int width = 0;
    std::string to;  // "text", "stream" or empty: as the target's name says, else the other form
    bool hex = false;
    bool raw = false;
    bool force = false;
    bool typeGiven = false;
    unsigned char type = 's';
    bool sizeGiven = false;
    std::size_t size = 0;
    bool parents = false;  // set -p: make the frames on the path
    bool typed = false;    // cat --typed: slots and their values, one a line
};

struct Command {
    const char *name;
    const char *usage;    // the command and its arguments, as the help shows them
    const char *summary;  // one line for blbtool --help
    const char *details;  // what blbtool COMMAND --help adds, lines of at most 78 columns
    std::size_t minPositional, maxPositional;
    unsigned options;
    int (*run)(const Arguments &);
};

// The commands, in the order the help names them.
const std::vector<Command> &commands();

// What an option means, one line for each option's entry in the help.
const char *optionHelp(Option option, const Command &command);

} // namespace blbtool

#endif
