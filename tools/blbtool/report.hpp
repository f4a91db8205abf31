// The one line of every failure, and bytes shown as listings show them.
//
// Every failure of blbtool ends in exactly one line on standard error that
// names the file (or "standard output") and what went wrong: a status code
// or text-reader result by name and number, or the system's error. Text that
// does not read names its line and column as well. The exit status tells the
// kind: 0 success, 1 a file or an operation failed, 2 a bad command line.
// Names and sentences of codes are the library's own (blbStatusName,
// blbStatusMessage).
#ifndef BLBTOOL_REPORT_HPP
#define BLBTOOL_REPORT_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace blbtool {

enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// "blbtool: LINE", and kExitFailed.
int fail(std::string_view line);
// "blbtool: WHO: WHAT: NAME (NUMBER)" for a code of the library, or
// "blbtool: WHO: WHAT: the system's message" for any other error.
int fail(std::string_view who, std::string_view what, const std::error_code &ec);
// The same for a status code or text-reader result given by its number.
int failStatus(std::string_view who, std::string_view what, int code);
// "blbtool: WHO: WHAT: the system's message for errno value error".
int failSystem(std::string_view who, std::string_view what, int error);
// "blbtool: MESSAGE (see blbtool --help)" or, for a command,
// "(see blbtool COMMAND --help)", and kExitUsage.
int failUsage(std::string_view message, std::string_view command = {});

// "NAME (NUMBER)" for a code of the library, "result NUMBER" for another.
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
