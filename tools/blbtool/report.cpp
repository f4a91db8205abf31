// The one line of every failure, and bytes shown as listings show them.
#include "report.hpp"

#include <cstdio>
#include <cerrno>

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

Exit exitOf(int code) {
    switch (code) {
    case BLB_ERR_NOT_FOUND:
        return kExitNotFound;
    case BLB_ERR_NOT_SLOT:
    case BLB_ERR_NOT_FRAME:
    case BLB_ERR_NO_LABEL:
        return kExitMismatch;
    default:
        return kExitWrite;
    }
}

int fail(Exit exit, std::string_view text) {
    line(text);
    return exit;
}

std::string statusText(int code) {
    const char *name = blbStatusName(code);
    if (name == nullptr) return "result " + std::to_string(code);
    const std::string sentence = statusMessage(code);
    return (sentence.empty() ? std::string() : sentence + " ") + "(" + name + ")";
}

std::string statusMessage(int code) {
    const char *sentence = blbStatusMessage(code);
    if (sentence == nullptr) return {};
    // The library's sentence, as the middle of the tool's line: no capital
    // at its start (unless a name begins it), no full stop at its end.
    std::string message = sentence;
    if (message.size() > 1 && message[0] >= 'A' && message[0] <= 'Z' && !(message[1] >= 'A' && message[1] <= 'Z'))
        message[0] = static_cast<char>(message[0] - 'A' + 'a');
    if (!message.empty() && message.back() == '.') message.pop_back();
    return message;
}

int failStatus(Exit exit, std::string_view who, std::string_view what, int code) {
    return fail(exit, std::string(who) + ": " + std::string(what) + ": " + statusText(code));
}

int failSystem(Exit exit, std::string_view who, std::string_view what, int error) {
    return fail(exit, std::string(who) + ": " + std::string(what) + ": " +
                          std::generic_category().message(error != 0 ? error : EIO));
}

int fail(Exit exit, std::string_view who, std::string_view what, const std::error_code &ec) {
    // A code of the library's own category is named as the library names it;
    // any other (the system's) by its message.
    if (ec.category() == vodov32::error_category() && blbStatusName(ec.value()) != nullptr)
        return failStatus(exit, who, what, ec.value());
    return fail(exit, std::string(who) + ": " + std::string(what) + ": " + ec.message());
}

int failUsage(std::string_view message, std::string_view command) {
    std::string text(message);
    text += command.empty() ? " (see blbtool --help)" : " (see blbtool " + std::string(command) + " --help)";
    line(text);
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
