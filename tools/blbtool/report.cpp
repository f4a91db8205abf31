// The one line of every failure, and bytes shown as listings show them.
#include "report.hpp"

#include <cstdio>

#include "vodov32.hpp"

namespace blbtool {

namespace {

void line(std::string_view text) {
    // The line is put together first and written in one call by its length, so a zero byte inside
    // text does not cut it short.
    std::string out = "blbtool: ";
    out += text;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void appendShown(std::string &out, unsigned char byte, bool spaceVisible) {
    // Doubling the backslash keeps a literal one apart from the start of an escape.
    if (byte == '\\') {
        out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F && !(byte == ' ' && spaceVisible)) {
        out += static_cast<char>(byte);
    } else {
        char escape[8];
        // The escape is decimal, not octal or hex: a tab (9) gives \009 and 255 gives \255. A byte
        // never needs more than three digits, so five chars with the terminating zero fit.
        std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(byte));
        out += escape;
    }
}

} // namespace

int fail(std::string_view text) {
    line(text);
    return kExitFailed;
}

std::string statusText(int code) {
    std::string_view name = vodov32::status_name(code);
    // An empty name marks a code the library does not know; 42 would then read "result 42".
    if (name.empty()) return "result " + std::to_string(code);
    return std::string(name) + " (" + std::to_string(code) + ")";
}

int failStatus(std::string_view who, std::string_view what, int code) {
    return fail(std::string(who) + ": " + std::string(what) + ": " + statusText(code));
}

int fail(std::string_view who, std::string_view what, const std::error_code &ec) {
    std::string text = std::string(who) + ": " + std::string(what) + ": ";
    std::string_view name = vodov32::status_name(ec);
    // Without a library name, the error's own category supplies the wording.
    if (name.empty()) return fail(text + ec.message());
    return fail(text + std::string(name) + " (" + std::to_string(ec.value()) + ")");
}

int failUsage(std::string_view message) {
    line(std::string(message) + " (see blbtool --help)");
    return kExitUsage;
}

std::string shownLabel(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (char c : label) appendShown(out, static_cast<unsigned char>(c), false);
    return out;
}

std::string shownDataType(unsigned char type) {
    std::string out;
    // With true, a space (32) comes out as \032.
    appendShown(out, type, true);
    return out;
}

} // namespace blbtool
