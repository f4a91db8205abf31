// The six commands of blbtool, each over a blob loaded by the one routine of
// input.hpp, and what they share: the check that a text reads back.
#ifndef BLBTOOL_COMMANDS_HPP
#define BLBTOOL_COMMANDS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace blbtool {

// What the command line gave a command: its file names and paths in order,
// and its options (each command takes only some of them).
struct Arguments {
    std::vector<std::string> positional;
    int width = 0;
    std::string to;  // "text", "stream" or empty for the other form
    bool hex = false;
    bool force = false;
};

struct Command {
    const char *name;
    std::size_t minPositional, maxPositional;
    bool takesWidth, takesTo, takesHex, takesForce;
    int (*run)(const Arguments &);
};

// The commands, in the order the help names them.
const std::vector<Command> &commands();

} // namespace blbtool

#endif
