/*
 * What the C++ face's tests share: the error code a throwing form threw, a
 * refusal tried in both error styles, the bytes of a string or of a slot,
 * and the small settings tree most of them start from.
 */
#ifndef VODOV32_TESTS_FACE_SUPPORT_H
#define VODOV32_TESTS_FACE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "vodov32.hpp"

namespace facetest {

// The error code a throwing call threw (none when it returned).
template <class F>
std::error_code thrown(F &&call) {
    try {
        call();
    } catch (const vodov32::error &e) {
        return e.code();
    }
    return {};
}

// One call refused in both error styles: its std::error_code form and its
// throwing form, and the code both must give.
struct BothForms {
    const char *name;
    std::function<void(std::error_code &)> ecForm;
    std::function<void()> throwingForm;
    std::error_code expected;
};

// Runs every case in both forms; after each form, unchanged() checks what a
// refusal must leave as it was (the blob, a file).
template <class Unchanged>
void expectBothForms(std::span<const BothForms> cases, Unchanged &&unchanged) {
    for (const BothForms &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        c.ecForm(ec);
        EXPECT_EQ(ec, c.expected) << ec.message();
        unchanged();
        EXPECT_EQ(thrown(c.throwingForm), c.expected);
        unchanged();
    }
}

// The bytes of a string, for the byte-span parameters.
inline std::span<const std::byte> bytesOf(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// The bytes of the slot at a path.
inline std::vector<unsigned char> bytesAt(const vodov32::blob &b, const char *path) {
    const auto data = b.at(path).data();
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    return {p, p + data.size()};
}

// A small settings tree: two frames, a text value, a number, raw bytes and
// an empty frame.
inline vodov32::blob sample() {
    vodov32::blob b;
    b.add_text("settings/name", "vodov32");
    b.add_value("settings/window/width", std::uint32_t{1280}, 'i');
    b.add_copy("settings/window/raw", bytesOf(std::string_view("\x07\xc8\0z", 4)), 'b');
    b.add_frame("settings/empty");
    return b;
}

} // namespace facetest

#endif
