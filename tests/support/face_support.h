/*
 * What the C++ face's tests share: the error code a throwing form threw, the
 * bytes of a string or of a slot, and the small settings tree most of them
 * start from.
 */
#ifndef VODOV32_TESTS_FACE_SUPPORT_H
#define VODOV32_TESTS_FACE_SUPPORT_H

#include <cstddef>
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
