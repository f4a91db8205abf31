// The one line of every failure, and bytes shown as listings show them.
//
// Every failure of blbtool ends in exactly one line on standard error that
// names the file (or "standard output") and what went wrong, in one shape: a
// code of the library as its sentence, then its name in parentheses (both
// the library's own, blbStatusMessage and blbStatusName), or the system's
// reason. Text that does not read names its line and column as well. The
// exit status tells a script the kind of failure (see Exit).
#ifndef BLBTOOL_REPORT_HPP
#define BLBTOOL_REPORT_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace blbtool {

// The exit status, one for each kind of failure a script may want to tell
// apart; the help and the manual page list them.
enum Exit : int {
    kExitOk = 0,
    kExitNotFound = 1,  // the path names nothing
    kExitUsage = 2,     // a bad command line
    kExitRead = 3,      // a file does not read (or memory ran out)
    kExitWrite = 4,     // a file or standard output cannot be written
    kExitMismatch = 5,  // the node or VALUE does not fit the request
};

// The exit status for a status code of a lookup or an edit: a path that
// names nothing, a node of the other kind, anything else not written.
Exit exitOf(int code);

// "blbtool: LINE", and exit.
int fail(Exit exit, std::string_view line);
// "blbtool: WHO: WHAT: SENTENCE (NAME)" for a code of the library, or
// "blbtool: WHO: WHAT: the system's message" for any other error.
int fail(Exit exit, std::string_view who, std::string_view what, const std::error_code &ec);
// The same for a status code or text-reader result given by its number.
int failStatus(Exit exit, std::string_view who, std::string_view what, int code);
// "blbtool: WHO: WHAT: the system's message for errno value error".
int failSystem(Exit exit, std::string_view who, std::string_view what, int error);
// "blbtool: MESSAGE (see blbtool --help)" or, for a command,
// "(see blbtool COMMAND --help)", and kExitUsage.
int failUsage(std::string_view message, std::string_view command = {});

// "SENTENCE (NAME)" for a code of the library, "result NUMBER" for another.
std::string statusText(int code);
// The library's sentence for a code, begun in lower case and without its
// full stop; an empty string for a number it has none for.
std::string statusMessage(int code);

// A label as listings show it: bytes 0x20 to 0x7E as themselves (a backslash
// doubled), any other as a three-digit escape.
std::string shownLabel(std::string_view label);
// A data type the same way, where a space is escaped too, so that it stays
// visible between the tabs of a listing.
std::string shownDataType(unsigned char type);

} // namespace blbtool

#endif
