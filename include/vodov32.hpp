/*
 * vodov32.hpp: the C++20 face of vodov32, header-only, over the C functions of
 * vodov32.h. It compiles into the application and adds no export.
 *
 *   vodov32::blob           owns a BlbBlob and destroys it (move-only)
 *   vodov32::node           a read-only view of one node; children() walks a
 *                           frame's children as a forward range by the links
 *   vodov32::stream_buffer  owns a binary stream made by to_stream()
 *   vodov32::frame_scope    opens a frame and puts the cursor back when it ends
 *   vodov32::errc           every status code and text-reader result, as an
 *                           std::error_code enumeration (category "vodov32")
 *   vodov32::error          thrown by the throwing forms (an std::system_error)
 *
 * Errors. Every operation that can fail comes in two forms: one that throws
 * vodov32::error, and one that takes std::error_code & and never throws
 * anything of its own (the few that build an std::string can still meet
 * std::bad_alloc). Only the second form exists when exceptions are turned off.
 * Lookups (find) give an empty node instead of failing.
 *
 * The status cell. blbLastError is one int for the whole process, shared by
 * every blob and thread and overwritten by each call; the header reads it
 * straight after the call that failed (and clears it before the two readers,
 * which can fail without storing a code). Use a blob, and the library, from
 * one thread at a time.
 *
 * Ownership. add_copy, add_text and add_value give the slot a copy of the
 * caller's bytes, made with this program's malloc and released by a
 * destructor defined here with this program's free, so on Windows the copy
 * never crosses C runtimes. add_borrowed stores the caller's pointer: the bytes
 * must outlive the slot. The stream buffer comes from the library and is
 * released with the library's own free.
 *
 * Text values. A value read from the text form whose bytes all lie below
 * 0x80 and whose last byte is not zero gains one zero byte, counted in its
 * size; node::size() and node::data() show it. add_text stores that zero byte
 * itself, so a text value reads back unchanged from both forms;
 * node::text() leaves it out and node::has_trailing_zero() tells whether it
 * was there. A value added with add_value can gain the byte too (a double
 * 11.5 does on a little-endian machine); typed reads take a value of
 * sizeof(T) + 1 bytes ending in zero.
 *
 * Error handler. Blobs made here install a handler that does nothing (the
 * library keeps one handler for the process, and every blob creation
 * replaces it); a failure is reported as an error instead.
 */
#ifndef VODOV32_HPP
#define VODOV32_HPP

#if !defined(__cplusplus) || (__cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L))
#  error "vodov32.hpp needs C++20; C programs include vodov32.h"
#endif

#include "vodov32.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#  include <atomic>
#  include <chrono>
#  include <fcntl.h>
#  include <io.h>
#  include <process.h>
#  include <share.h>
#  include <sys/stat.h>
#endif

#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#  define VODOV32_HPP_EXCEPTIONS 1
#else
#  define VODOV32_HPP_EXCEPTIONS 0
#endif

/* The slot destructor of the copies made here, and the error handler of the
   blobs made here: C functions defined in the program itself. */
extern "C" {
inline void vodov32_hpp_release_copy(void *data) noexcept { std::free(data); }
inline void vodov32_hpp_quiet_handler(const char *, int, const char *) noexcept {}
}

namespace vodov32 {

// ---------------------------------------------------------------------------
// Errors

// The library's status codes (2 to 31) and text-reader results (32 to 40) by
// their numbers, and two conditions of this header's own.
enum class errc : int {
    no_blob = BLB_ERR_NO_BLOB,
    no_source_blob = BLB_ERR_NO_SOURCE_BLOB,
    no_target_blob = BLB_ERR_NO_TARGET_BLOB,
    not_slot = BLB_ERR_NOT_SLOT,
    not_frame = BLB_ERR_NOT_FRAME,
    not_found = BLB_ERR_NOT_FOUND,
    source_not_found = BLB_ERR_SOURCE_NOT_FOUND,
    target_not_found = BLB_ERR_TARGET_NOT_FOUND,
    no_current_node = BLB_ERR_NO_CURRENT_NODE,
    at_root = BLB_ERR_AT_ROOT,
    failed = BLB_ERR_FAILED,
    no_node = BLB_ERR_NO_NODE,
    no_data = BLB_ERR_NO_DATA,
    no_label = BLB_ERR_NO_LABEL,
    no_source_label = BLB_ERR_NO_SOURCE_LABEL,
    no_source_node = BLB_ERR_NO_SOURCE_NODE,
    no_target_label = BLB_ERR_NO_TARGET_LABEL,
    no_target_node = BLB_ERR_NO_TARGET_NODE,
    bad_argument = BLB_ERR_BAD_ARGUMENT,
    bad_stream = BLB_ERR_BAD_STREAM,
    short_stream = BLB_ERR_SHORT_STREAM,
    stream_version = BLB_ERR_STREAM_VERSION,
    null_data = BLB_ERR_NULL_DATA,
    zero_size = BLB_ERR_ZERO_SIZE,
    end_of_list = BLB_ERR_END_OF_LIST,
    is_root = BLB_ERR_IS_ROOT,
    in_use = BLB_ERR_IN_USE,
    copy_into_self = BLB_ERR_COPY_INTO_SELF,
    move_into_self = BLB_ERR_MOVE_INTO_SELF,
    parse_eof = BLB_PARSE_EOF,
    parse_no_memory = BLB_PARSE_NO_MEMORY,
    parse_bad_escape = BLB_PARSE_BAD_ESCAPE,
    parse_no_label_colon = BLB_PARSE_NO_LABEL_COLON,
    parse_no_type_colon = BLB_PARSE_NO_TYPE_COLON,
    parse_no_size_colon = BLB_PARSE_NO_SIZE_COLON,
    parse_no_frame_label = BLB_PARSE_NO_FRAME_LABEL,
    parse_bad_token = BLB_PARSE_BAD_TOKEN,
    // The text reader's result 0: a top-level character begins no entry, and
    // the rest of the file was not read.
    text_stopped = 256,
    // A typed read of a slot whose size is not the size of the type.
    size_mismatch = 257,
};

// The name of a status code or text-reader result as vodov32.h spells it
// ("BLB_ERR_NOT_FOUND"); empty for a number the library never produces.
constexpr std::string_view status_name(int code) noexcept {
    switch (code) {
    case BLB_OK: return "BLB_OK";
    case BLB_ERR_NO_BLOB: return "BLB_ERR_NO_BLOB";
    case BLB_ERR_NO_SOURCE_BLOB: return "BLB_ERR_NO_SOURCE_BLOB";
    case BLB_ERR_NO_TARGET_BLOB: return "BLB_ERR_NO_TARGET_BLOB";
    case BLB_ERR_NOT_SLOT: return "BLB_ERR_NOT_SLOT";
    case BLB_ERR_NOT_FRAME: return "BLB_ERR_NOT_FRAME";
    case BLB_ERR_NOT_FOUND: return "BLB_ERR_NOT_FOUND";
    case BLB_ERR_SOURCE_NOT_FOUND: return "BLB_ERR_SOURCE_NOT_FOUND";
    case BLB_ERR_TARGET_NOT_FOUND: return "BLB_ERR_TARGET_NOT_FOUND";
    case BLB_ERR_NO_CURRENT_NODE: return "BLB_ERR_NO_CURRENT_NODE";
    case BLB_ERR_AT_ROOT: return "BLB_ERR_AT_ROOT";
    case BLB_ERR_FAILED: return "BLB_ERR_FAILED";
    case BLB_ERR_NO_NODE: return "BLB_ERR_NO_NODE";
    case BLB_ERR_NO_DATA: return "BLB_ERR_NO_DATA";
    case BLB_ERR_NO_LABEL: return "BLB_ERR_NO_LABEL";
    case BLB_ERR_NO_SOURCE_LABEL: return "BLB_ERR_NO_SOURCE_LABEL";
    case BLB_ERR_NO_SOURCE_NODE: return "BLB_ERR_NO_SOURCE_NODE";
    case BLB_ERR_NO_TARGET_LABEL: return "BLB_ERR_NO_TARGET_LABEL";
    case BLB_ERR_NO_TARGET_NODE: return "BLB_ERR_NO_TARGET_NODE";
    case BLB_ERR_BAD_ARGUMENT: return "BLB_ERR_BAD_ARGUMENT";
    case BLB_ERR_BAD_STREAM: return "BLB_ERR_BAD_STREAM";
    case BLB_ERR_SHORT_STREAM: return "BLB_ERR_SHORT_STREAM";
    case BLB_ERR_STREAM_VERSION: return "BLB_ERR_STREAM_VERSION";
    case BLB_ERR_NULL_DATA: return "BLB_ERR_NULL_DATA";
    case BLB_ERR_ZERO_SIZE: return "BLB_ERR_ZERO_SIZE";
    case BLB_ERR_END_OF_LIST: return "BLB_ERR_END_OF_LIST";
    case BLB_ERR_IS_ROOT: return "BLB_ERR_IS_ROOT";
    case BLB_ERR_IN_USE: return "BLB_ERR_IN_USE";
    case BLB_ERR_COPY_INTO_SELF: return "BLB_ERR_COPY_INTO_SELF";
    case BLB_ERR_MOVE_INTO_SELF: return "BLB_ERR_MOVE_INTO_SELF";
    case BLB_PARSE_EOF: return "BLB_PARSE_EOF";
    case BLB_PARSE_NO_MEMORY: return "BLB_PARSE_NO_MEMORY";
    case BLB_PARSE_BAD_ESCAPE: return "BLB_PARSE_BAD_ESCAPE";
    case BLB_PARSE_NO_LABEL_COLON: return "BLB_PARSE_NO_LABEL_COLON";
    case BLB_PARSE_NO_TYPE_COLON: return "BLB_PARSE_NO_TYPE_COLON";
    case BLB_PARSE_NO_SIZE_COLON: return "BLB_PARSE_NO_SIZE_COLON";
    case BLB_PARSE_NO_FRAME_LABEL: return "BLB_PARSE_NO_FRAME_LABEL";
    case BLB_PARSE_BAD_TOKEN: return "BLB_PARSE_BAD_TOKEN";
    default: return {};
    }
}

namespace detail {

constexpr const char *describe(int code) noexcept {
    switch (code) {
    case BLB_ERR_NO_BLOB: return "the blob handle is null";
    case BLB_ERR_NO_SOURCE_BLOB: return "the source blob handle is null";
    case BLB_ERR_NO_TARGET_BLOB: return "the target blob handle is null";
    case BLB_ERR_NOT_SLOT: return "the node is a frame where a slot is required";
    case BLB_ERR_NOT_FRAME: return "the node is a slot where a frame is required";
    case BLB_ERR_NOT_FOUND: return "the label path names no node";
    case BLB_ERR_SOURCE_NOT_FOUND: return "the source path names no node";
    case BLB_ERR_TARGET_NOT_FOUND: return "the target path names no node";
    case BLB_ERR_NO_CURRENT_NODE: return "the node pointer holds null";
    case BLB_ERR_AT_ROOT: return "the current frame is the root frame";
    case BLB_ERR_FAILED: return "the operation failed (a path that cannot be resolved, memory, a copy stopped part-way)";
    case BLB_ERR_NO_NODE: return "the node is null, or the root frame where a node with a parent is required";
    case BLB_ERR_NO_DATA: return "the new data is null or of size 0";
    case BLB_ERR_NO_LABEL: return "the label path is null or empty";
    case BLB_ERR_NO_SOURCE_LABEL: return "the source path is null or empty";
    case BLB_ERR_NO_SOURCE_NODE: return "the source node is null";
    case BLB_ERR_NO_TARGET_LABEL: return "the target path is null or empty";
    case BLB_ERR_NO_TARGET_NODE: return "the target frame is null";
    case BLB_ERR_BAD_ARGUMENT: return "a flag outside 0 and 1, or no error handler";
    case BLB_ERR_BAD_STREAM: return "the stream is missing, empty, or inconsistent with itself";
    case BLB_ERR_SHORT_STREAM: return "the stream ends inside its header";
    case BLB_ERR_STREAM_VERSION: return "the stream's version words are not 1, 0, 1";
    case BLB_ERR_NULL_DATA: return "a slot is to be added with a null data pointer";
    case BLB_ERR_ZERO_SIZE: return "a slot is to be added with size 0";
    case BLB_ERR_END_OF_LIST: return "there is no next sibling";
    case BLB_ERR_IS_ROOT: return "the node to move is a root frame";
    case BLB_ERR_IN_USE: return "the node is the current frame or one of its ancestors";
    case BLB_ERR_COPY_INTO_SELF: return "the copy's target frame lies inside the source";
    case BLB_ERR_MOVE_INTO_SELF: return "the move's target frame lies inside the node moved";
    case BLB_PARSE_EOF: return "the text ended inside an entry";
    case BLB_PARSE_NO_MEMORY: return "a string buffer of the text reader cannot grow";
    case BLB_PARSE_BAD_ESCAPE: return "an escape sequence in a quoted string is not a defined one";
    case BLB_PARSE_NO_LABEL_COLON: return "no ':' after a slot's label";
    case BLB_PARSE_NO_TYPE_COLON: return "no ':' after a slot's data type";
    case BLB_PARSE_NO_SIZE_COLON: return "no ':' after a slot's size";
    case BLB_PARSE_NO_FRAME_LABEL: return "'(' is not followed by a quoted label";
    case BLB_PARSE_BAD_TOKEN: return "an unexpected character inside a frame";
    default: return nullptr;
    }
}

class category_impl final : public std::error_category {
public:
    const char *name() const noexcept override { return "vodov32"; }
    std::string message(int code) const override {
        if (code == static_cast<int>(errc::text_stopped))
            return "text_stopped: a top-level character begins no entry; the rest of the text was not read";
        if (code == static_cast<int>(errc::size_mismatch))
            return "size_mismatch: the slot's size is not the size of the type read";
        const char *what = describe(code);
        if (what == nullptr) return "unknown vodov32 status " + std::to_string(code);
        return std::string(status_name(code)) + ": " + what;
    }
    std::error_condition default_error_condition(int code) const noexcept override {
        if (code == BLB_PARSE_NO_MEMORY) return std::errc::not_enough_memory;
        return {code, *this};
    }
};

} // namespace detail

inline const std::error_category &error_category() noexcept {
    static const detail::category_impl category;
    return category;
}

inline std::error_code make_error_code(errc e) noexcept {
    return {static_cast<int>(e), error_category()};
}

} // namespace vodov32

template <>
struct std::is_error_code_enum<vodov32::errc> : std::true_type {};

namespace vodov32 {

#if VODOV32_HPP_EXCEPTIONS
// What the throwing forms throw: the error code with the operation's name.
class error : public std::system_error {
public:
    using std::system_error::system_error;
};
#endif

namespace detail {

// The status the library stored for the call that just failed. A failure
// never reads as success, even where the cell was left at 0.
inline std::error_code last_error() noexcept {
    int code = blbLastError;
    if (code == BLB_OK) return make_error_code(errc::failed);
    return {code, error_category()};
}

inline void set(std::error_code &ec, int status) noexcept {
    if (status == 0) ec.clear();
    else ec = last_error();
}

#if VODOV32_HPP_EXCEPTIONS
[[noreturn]] inline void raise(const std::error_code &ec, const char *what) {
    throw error(ec, std::string("vodov32: ") + what);
}
inline void check(const std::error_code &ec, const char *what) {
    if (ec) raise(ec, what);
}
#endif

// Sizes and counts of the C interface are 32-bit.
inline bool fits32(std::size_t n) noexcept {
    return n <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace detail

// ---------------------------------------------------------------------------
// Paths

// A label path as the C functions take it: a NUL-terminated string. Built
// from const char *, std::string or std::string_view. A const char * and a
// std::string are used in place; a std::string_view is copied, into a small
// buffer of its own when it fits (no heap allocation) and into one
// allocation otherwise. A path with an embedded zero byte, which the C
// functions would cut short, is refused as an invalid argument. Made for
// parameters: it may point into the string it was made from.
class path_arg {
public:
    static constexpr std::size_t small_size = 256;

    path_arg(const char *path) noexcept : ptr_(path) {}
    path_arg(const std::string &path) noexcept {
        if (path.find('\0') != std::string::npos) bad_ = std::errc::invalid_argument;
        else ptr_ = path.c_str();
    }
    path_arg(std::string_view path) noexcept {
        if (path.find('\0') != std::string_view::npos) {
            bad_ = std::errc::invalid_argument;
            return;
        }
        char *buffer = small_;
        if (path.size() >= small_size) {
            heap_ = static_cast<char *>(std::malloc(path.size() + 1));
            if (heap_ == nullptr) {
                bad_ = std::errc::not_enough_memory;
                return;
            }
            buffer = heap_;
        }
        if (!path.empty()) std::memcpy(buffer, path.data(), path.size());
        buffer[path.size()] = '\0';
        ptr_ = buffer;
    }
    path_arg(const path_arg &) = delete;
    path_arg &operator=(const path_arg &) = delete;
    ~path_arg() { std::free(heap_); }

    // The string for the C function; null when the path was refused.
    const char *c_str() const noexcept { return ptr_; }
    // Why the path was refused, or no error.
    std::error_code error() const noexcept { return std::make_error_code(bad_); }
    bool ok() const noexcept { return bad_ == std::errc{}; }
    // True when a copied path lives in the small buffer, with no allocation.
    bool in_small_buffer() const noexcept { return ptr_ == small_; }

private:
    const char *ptr_ = nullptr;
    char *heap_ = nullptr;
    std::errc bad_{};
    char small_[small_size];
};

// ---------------------------------------------------------------------------
// Views

// The four counts of a subtree (blbNodeStatistics) or of a whole blob (its
// counters, the root frame not counted).
struct statistics {
    std::uint32_t frames = 0;
    std::uint32_t slots = 0;
    std::uint32_t label_bytes = 0;
    std::uint32_t data_bytes = 0;
    friend bool operator==(const statistics &, const statistics &) = default;
};

class children_range;

// A read-only view of one node of a blob, or an empty view (a lookup that
// found nothing). It reads the node's public record and never moves the
// cursor; only statistics() calls the library (and so writes the status
// cell). Valid while the node lives; an empty view answers every question
// with an empty value.
class node {
public:
    constexpr node() noexcept = default;
    constexpr explicit node(const BlbNode *n) noexcept : n_(n) {}

    constexpr const BlbNode *get() const noexcept { return n_; }
    constexpr explicit operator bool() const noexcept { return n_ != nullptr; }
    constexpr bool empty() const noexcept { return n_ == nullptr; }

    std::string_view label() const noexcept { return n_ != nullptr ? std::string_view(n_->label) : std::string_view(); }
    bool is_frame() const noexcept { return n_ != nullptr && n_->type == 'f'; }
    bool is_slot() const noexcept { return n_ != nullptr && n_->type == 's'; }
    // A slot's size in bytes; a frame's number of children.
    std::uint32_t size() const noexcept { return n_ != nullptr ? n_->size : 0; }
    // A slot's data-type byte; 0 for a frame.
    unsigned char data_type() const noexcept { return is_slot() ? n_->dataType : 0; }
    // A slot's bytes; empty for a frame.
    std::span<const std::byte> data() const noexcept {
        if (!is_slot() || n_->data == nullptr) return {};
        return {static_cast<const std::byte *>(n_->data), n_->size};
    }
    // Whether a slot's last byte is zero, as that of a text value read from
    // the text form (and of one stored by add_text) is.
    bool has_trailing_zero() const noexcept {
        auto bytes = data();
        return !bytes.empty() && bytes.back() == std::byte{0};
    }
    // A slot's bytes as characters, without one trailing zero byte.
    std::string_view text() const noexcept {
        auto bytes = data();
        std::size_t n = bytes.size() - (has_trailing_zero() ? 1 : 0);
        return {reinterpret_cast<const char *>(bytes.data()), n};
    }
    // The frame that holds the node; empty for a root frame.
    node parent() const noexcept { return node(n_ != nullptr ? n_->parent : nullptr); }
    node next_sibling() const noexcept { return node(n_ != nullptr ? n_->next : nullptr); }
    // A frame's children in order; empty for a slot.
    children_range children() const noexcept;
    // The counts of the node and everything below it, the node included.
    vodov32::statistics statistics() const noexcept {
        vodov32::statistics s;
        if (n_ != nullptr)
            blbNodeStatistics(const_cast<BlbNode *>(n_), &s.frames, &s.slots, &s.label_bytes, &s.data_bytes);
        return s;
    }

    // A slot's bytes as a T; fails with not_slot for a frame, not_found for
    // an empty view and size_mismatch when the size is not sizeof(T). The
    // size sizeof(T) + 1 with a last byte of zero is taken too: a value whose
    // bytes all lie below 0x80 reads back from the text form as a text value,
    // with one zero byte appended.
    template <class T>
        requires std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>
    T as(std::error_code &ec) const noexcept {
        T value{};
        if (!is_slot()) {
            ec = make_error_code(n_ == nullptr ? errc::not_found : errc::not_slot);
        } else if (n_->size != sizeof(T) && !(n_->size == sizeof(T) + 1 && has_trailing_zero())) {
            ec = make_error_code(errc::size_mismatch);
        } else {
            std::memcpy(&value, n_->data, sizeof(T));
            ec.clear();
        }
        return value;
    }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
        requires std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>
    T as() const {
        std::error_code ec;
        T value = as<T>(ec);
        detail::check(ec, "typed read");
        return value;
    }
#endif

    friend constexpr bool operator==(node, node) noexcept = default;

private:
    const BlbNode *n_ = nullptr;
};

// A frame's children, walked by the sibling links: a forward range and a
// borrowed view, usable with range-for and the range algorithms. It never moves the
// blob's cursor. Valid while the frame's child list is left unchanged.
class children_range {
public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = node;
        using difference_type = std::ptrdiff_t;

        constexpr iterator() noexcept = default;
        constexpr explicit iterator(const BlbNode *n) noexcept : n_(n) {}
        node operator*() const noexcept { return node(n_); }
        iterator &operator++() noexcept {
            n_ = n_->next;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend constexpr bool operator==(iterator, iterator) noexcept = default;

    private:
        const BlbNode *n_ = nullptr;
    };

    constexpr children_range() noexcept = default;
    constexpr explicit children_range(const BlbNode *first) noexcept : first_(first) {}
    constexpr iterator begin() const noexcept { return iterator(first_); }
    constexpr iterator end() const noexcept { return iterator(); }
    constexpr bool empty() const noexcept { return first_ == nullptr; }
    node front() const noexcept { return node(first_); }

private:
    const BlbNode *first_ = nullptr;
};

inline children_range node::children() const noexcept {
    return children_range(is_frame() ? n_->firstChild : nullptr);
}

} // namespace vodov32

// The iterators do not point into the range object, and copying it is cheap.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<vodov32::children_range> = true;
template <>
inline constexpr bool std::ranges::enable_view<vodov32::children_range> = true;

namespace vodov32 {

// ---------------------------------------------------------------------------
// The binary stream

namespace detail {

// The library's own free, found through the interface: the library's readers
// give their slots its free as destructor, so the destructor of a slot read
// from a small stream names it. On Windows an application may use another C
// runtime than the DLL does, and the stream buffer must go back to the
// library's.
inline BlbDestructor probe_library_free() noexcept {
    static const unsigned char one_slot[57] = {
        0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0, 1,
        '_', '_', '_', 'B', 'L', 'O', 'B', 'R', 'O', 'O', 'T', '_', '_', '_', 0x80, 'f', 0, 0, 0, 1,
        'a', 0x80, 's', 0, 0, 0, 1, 'x', 0};
    BlbDestructor found = nullptr;
    BlbBlob *b = blbConvertFromStream(one_slot, sizeof one_slot, &vodov32_hpp_quiet_handler);
    if (b != nullptr) {
        if (b->root->firstChild != nullptr) found = b->root->firstChild->destructor;
        blbDestroy(b);
    }
    return found;
}

#if defined(_WIN32)
inline BlbDestructor library_free() noexcept {
    static const BlbDestructor release = [] {
        BlbDestructor found = probe_library_free();
        return found != nullptr ? found : BlbDestructor(&std::free);
    }();
    return release;
}
#else
inline BlbDestructor library_free() noexcept { return &std::free; }
#endif

} // namespace detail

// A binary stream made by blob::to_stream(): owns the library's buffer and
// releases it. A contiguous range of const std::byte.
class stream_buffer {
public:
    constexpr stream_buffer() noexcept = default;
    stream_buffer(unsigned char *adopted, std::uint32_t length) noexcept : data_(adopted), size_(length) {}
    stream_buffer(stream_buffer &&other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    stream_buffer &operator=(stream_buffer &&other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    stream_buffer(const stream_buffer &) = delete;
    stream_buffer &operator=(const stream_buffer &) = delete;
    ~stream_buffer() { reset(); }

    const std::byte *data() const noexcept { return reinterpret_cast<const std::byte *>(data_); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::byte *begin() const noexcept { return data(); }
    const std::byte *end() const noexcept { return data() + size_; }
    std::span<const std::byte> span() const noexcept { return {data(), size_}; }

    // Gives the buffer up; the caller releases it with the library's free.
    unsigned char *release() noexcept {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }
    void reset() noexcept {
        if (data_ != nullptr) detail::library_free()(data_);
        data_ = nullptr;
        size_ = 0;
    }

private:
    unsigned char *data_ = nullptr;
    std::uint32_t size_ = 0;
};

class frame_scope;

// ---------------------------------------------------------------------------
// The blob

// Owns one BlbBlob and destroys it. Move-only; a moved-from blob is empty,
// and every operation on an empty blob fails with no_blob.
class blob {
public:
    // An empty handle, owning nothing.
    explicit blob(std::nullptr_t) noexcept {}
    // Takes ownership of a blob made by the C functions.
    explicit blob(BlbBlob *adopted) noexcept : b_(adopted) {}
    // A new blob: only its root frame, which is current. On failure ec is set
    // and the blob is empty.
    explicit blob(std::error_code &ec) noexcept {
        b_ = blbInitialize(&vodov32_hpp_quiet_handler);
        if (b_ == nullptr) ec = std::make_error_code(std::errc::not_enough_memory);
        else ec.clear();
    }
#if VODOV32_HPP_EXCEPTIONS
    blob() {
        std::error_code ec;
        b_ = blob(ec).release();
        detail::check(ec, "new blob");
    }
#endif
    blob(blob &&other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
    blob &operator=(blob &&other) noexcept {
        if (this != &other) reset(std::exchange(other.b_, nullptr));
        return *this;
    }
    blob(const blob &) = delete;
    blob &operator=(const blob &) = delete;
    ~blob() { reset(); }

    BlbBlob *get() noexcept { return b_; }
    const BlbBlob *get() const noexcept { return b_; }
    explicit operator bool() const noexcept { return b_ != nullptr; }
    // Gives the blob up: the caller ends it with blbDestroy.
    [[nodiscard]] BlbBlob *release() noexcept { return std::exchange(b_, nullptr); }
    void reset(BlbBlob *adopted = nullptr) noexcept {
        BlbBlob *old = std::exchange(b_, adopted);
        if (old != nullptr) blbDestroy(old);
    }
    void swap(blob &other) noexcept { std::swap(b_, other.b_); }
    friend void swap(blob &a, blob &b) noexcept { a.swap(b); }

    // --- making a blob from its two forms

    // A blob rebuilt from a binary stream of exactly these bytes.
    static blob from_stream(std::span<const std::byte> bytes, std::error_code &ec) noexcept {
        if (!detail::fits32(bytes.size())) {
            ec = make_error_code(errc::bad_stream);
            return blob(nullptr);
        }
        blbLastError = BLB_OK;  // a failure inside blbInitialize stores nothing
        BlbBlob *b = blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                          static_cast<std::uint32_t>(bytes.size()), &vodov32_hpp_quiet_handler);
        if (b == nullptr) {
            ec = blbLastError == BLB_OK ? std::make_error_code(std::errc::not_enough_memory) : detail::last_error();
        } else {
            ec.clear();
        }
        return blob(b);
    }
    static blob from_stream(std::span<const unsigned char> bytes, std::error_code &ec) noexcept {
        return from_stream(std::as_bytes(bytes), ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    static blob from_stream(std::span<const std::byte> bytes) {
        std::error_code ec;
        blob b = from_stream(bytes, ec);
        detail::check(ec, "stream read");
        return b;
    }
    static blob from_stream(std::span<const unsigned char> bytes) { return from_stream(std::as_bytes(bytes)); }
#endif

    // A blob read from a text file. Succeeds only when the reader reached the
    // end of the file with every frame closed; otherwise ec holds the reader's
    // result (parse_eof for a file that ends inside a frame, text_stopped for
    // a top-level character that begins no entry), the library's status when
    // an entry could not be added, or the system's error when the file cannot
    // be opened, and the blob is empty. A text cut short inside a top-level
    // slot entry reads as complete: the reader cannot tell it apart.
    static blob from_text_file(const std::filesystem::path &path, std::error_code &ec) {
#if defined(_WIN32)
        std::string name;
#  if VODOV32_HPP_EXCEPTIONS
        try {
            name = path.string();
        } catch (const std::system_error &) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return blob(nullptr);
        }
#  else
        name = path.string();
#  endif
        const char *c_path = name.c_str();
#else
        const char *c_path = path.c_str();
#endif
        BlbBlob *raw = nullptr;
        errno = 0;
        blbLastError = BLB_OK;  // the reader stores no code of its own
        int result = blbFileToBlob(c_path, &raw, &vodov32_hpp_quiet_handler);
        blob read(raw);
        if (result == BLB_PARSE_EOF && raw != nullptr && raw->current == raw->root) {
            ec.clear();
            return read;
        }
        if (result == BLB_PARSE_EOF && raw != nullptr) ec = make_error_code(errc::parse_eof);
        else if (result == 0) ec = make_error_code(errc::text_stopped);
        else if (result == -1 && raw != nullptr) ec = detail::last_error();
        else if (result == -1 && errno != 0) ec = std::error_code(errno, std::generic_category());
        else if (result == -1) ec = blbLastError != BLB_OK ? detail::last_error() : std::make_error_code(std::errc::io_error);
        else if (result == BLB_PARSE_EOF) ec = std::make_error_code(std::errc::not_enough_memory);
        else ec = {result, error_category()};
        return blob(nullptr);
    }
#if VODOV32_HPP_EXCEPTIONS
    static blob from_text_file(const std::filesystem::path &path) {
        std::error_code ec;
        blob b = from_text_file(path, ec);
        detail::check(ec, "text read");
        return b;
    }
#endif

    // --- writing the two forms

    // The binary stream of the blob, in a buffer that releases itself.
    stream_buffer to_stream(std::error_code &ec) const noexcept {
        unsigned char *bytes = nullptr;
        std::uint32_t length = blbConvertToStream(const_cast<BlbBlob *>(b_), &bytes);
        if (bytes == nullptr) {
            ec = detail::last_error();
            return {};
        }
        ec.clear();
        return stream_buffer(bytes, length);
    }
#if VODOV32_HPP_EXCEPTIONS
    stream_buffer to_stream() const {
        std::error_code ec;
        stream_buffer s = to_stream(ec);
        detail::check(ec, "stream write");
        return s;
    }
#endif

    // Writes the text form to an open stream, which stays the caller's; a
    // non-zero width breaks long labels and data (open out in binary mode
    // then). Fails with invalid_argument for a null stream and io_error when
    // the stream reports a write error during the call.
    void write_text(std::FILE *out, int width, std::error_code &ec) const noexcept {
        if (b_ == nullptr) {
            ec = make_error_code(errc::no_blob);
            return;
        }
        if (out == nullptr) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return;
        }
        bool failed_before = std::ferror(out) != 0;
        blbBlobToFile(const_cast<BlbBlob *>(b_), out, width);
        if (!failed_before && std::ferror(out) != 0) ec = std::make_error_code(std::errc::io_error);
        else ec.clear();
    }
    void write_text(std::FILE *out, std::error_code &ec) const noexcept { write_text(out, 0, ec); }
#if VODOV32_HPP_EXCEPTIONS
    void write_text(std::FILE *out, int width = 0) const {
        std::error_code ec;
        write_text(out, width, ec);
        detail::check(ec, "text write");
    }
#endif

    // The text form as a string.
    std::string to_text(int width, std::error_code &ec) const;
    std::string to_text(std::error_code &ec) const { return to_text(0, ec); }
#if VODOV32_HPP_EXCEPTIONS
    std::string to_text(int width = 0) const {
        std::error_code ec;
        std::string s = to_text(width, ec);
        detail::check(ec, "text write");
        return s;
    }
#endif

    // --- views and lookups

    // The root frame, the current frame (the cursor), the node at a path.
    node root() const noexcept { return node(b_ != nullptr ? b_->root : nullptr); }
    node current() const noexcept { return node(b_ != nullptr ? b_->current : nullptr); }
    // The four counters of the blob, the root frame not counted.
    vodov32::statistics counters() const noexcept {
        if (b_ == nullptr) return {};
        return {b_->frameCount, b_->slotCount, b_->labelBytes, b_->dataBytes};
    }

    // The node at a label path (from the root frame with a leading "/", else
    // from the current frame), or an empty node; ec tells why it is empty.
    node find(const path_arg &path, std::error_code &ec) const noexcept {
        if (!path.ok()) {
            ec = path.error();
            return {};
        }
        const BlbNode *n = blbFindNode(const_cast<BlbBlob *>(b_), path.c_str());
        if (n == nullptr) ec = detail::last_error();
        else ec.clear();
        return node(n);
    }
    node find(const path_arg &path) const noexcept {
        std::error_code ec;
        return find(path, ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    // The node at a path; throws when there is none.
    node at(const path_arg &path) const {
        std::error_code ec;
        node n = find(path, ec);
        detail::check(ec, "lookup");
        return n;
    }
#endif

    // A slot's bytes read as a T (see node::as).
    template <class T>
        requires std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>
    T get(const path_arg &path, std::error_code &ec) const noexcept {
        node n = find(path, ec);
        if (ec) return T{};
        return n.as<T>(ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
        requires std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>
    T get(const path_arg &path) const {
        std::error_code ec;
        T value = get<T>(path, ec);
        detail::check(ec, "typed read");
        return value;
    }
#endif

    // The counts of the node at a path and everything below it ("/" counts
    // the root frame too).
    vodov32::statistics statistics(const path_arg &path, std::error_code &ec) const noexcept {
        vodov32::statistics s;
        if (!path.ok()) {
            ec = path.error();
            return s;
        }
        int status = blbNodeStatisticsByName(const_cast<BlbBlob *>(b_), path.c_str(), &s.frames, &s.slots,
                                             &s.label_bytes, &s.data_bytes);
        detail::set(ec, status);
        return status == 0 ? s : vodov32::statistics{};
    }
#if VODOV32_HPP_EXCEPTIONS
    vodov32::statistics statistics(const path_arg &path) const {
        std::error_code ec;
        vodov32::statistics s = statistics(path, ec);
        detail::check(ec, "statistics");
        return s;
    }
#endif

    // --- building

    // Appends a frame at the path, making the missing frames on the way.
    void add_frame(const path_arg &path, std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        detail::set(ec, blbAddFrame(b_, path.c_str(), 0));
    }

    // Appends a slot holding a copy of the bytes, which the slot owns and
    // releases. Nothing is kept when the add fails.
    void add_copy(const path_arg &path, std::span<const std::byte> bytes, unsigned char type, std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        if (!detail::fits32(bytes.size())) {
            ec = std::make_error_code(std::errc::value_too_large);
            return;
        }
        void *copy = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (copy == nullptr) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return;
        }
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        int status = blbAddSlot(b_, path.c_str(), copy, static_cast<std::uint32_t>(bytes.size()), type,
                                &vodov32_hpp_release_copy);
        if (status != 0) std::free(copy);
        detail::set(ec, status);
    }

    // Appends a slot that borrows the caller's bytes: they are not copied and
    // must stay valid and unchanged while the slot lives; the library never
    // releases them.
    void add_borrowed(const path_arg &path, std::span<const std::byte> bytes, unsigned char type,
                      std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        if (!detail::fits32(bytes.size())) {
            ec = std::make_error_code(std::errc::value_too_large);
            return;
        }
        // The library only reads slot data.
        detail::set(ec, blbAddSlot(b_, path.c_str(), const_cast<std::byte *>(bytes.data()),
                                   static_cast<std::uint32_t>(bytes.size()), type, nullptr));
    }

    // Appends a text value: a copy of the characters and one zero byte, so
    // that it reads back unchanged from the text form. An empty text is
    // stored as the zero byte alone.
    void add_text(const path_arg &path, std::string_view text, unsigned char type, std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        if (!detail::fits32(text.size() + 1)) {
            ec = std::make_error_code(std::errc::value_too_large);
            return;
        }
        char *copy = static_cast<char *>(std::malloc(text.size() + 1));
        if (copy == nullptr) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return;
        }
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        int status = blbAddSlot(b_, path.c_str(), copy, static_cast<std::uint32_t>(text.size() + 1), type,
                                &vodov32_hpp_release_copy);
        if (status != 0) std::free(copy);
        detail::set(ec, status);
    }
    void add_text(const path_arg &path, std::string_view text, std::error_code &ec) noexcept {
        add_text(path, text, 's', ec);
    }

    // Appends a copy of a value's bytes as they lie in memory (this machine's
    // byte order and layout).
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void add_value(const path_arg &path, const T &value, unsigned char type, std::error_code &ec) noexcept {
        add_copy(path, std::as_bytes(std::span<const T, 1>(&value, 1)), type, ec);
    }

#if VODOV32_HPP_EXCEPTIONS
    void add_frame(const path_arg &path) {
        std::error_code ec;
        add_frame(path, ec);
        detail::check(ec, "add frame");
    }
    void add_copy(const path_arg &path, std::span<const std::byte> bytes, unsigned char type) {
        std::error_code ec;
        add_copy(path, bytes, type, ec);
        detail::check(ec, "add slot");
    }
    void add_borrowed(const path_arg &path, std::span<const std::byte> bytes, unsigned char type) {
        std::error_code ec;
        add_borrowed(path, bytes, type, ec);
        detail::check(ec, "add slot");
    }
    void add_text(const path_arg &path, std::string_view text, unsigned char type = 's') {
        std::error_code ec;
        add_text(path, text, type, ec);
        detail::check(ec, "add slot");
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void add_value(const path_arg &path, const T &value, unsigned char type) {
        std::error_code ec;
        add_value(path, value, type, ec);
        detail::check(ec, "add slot");
    }
#endif

    // --- restructuring

    // Deletes the node at the path with its subtree; "/" empties the blob.
    void remove(const path_arg &path, std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        detail::set(ec, blbDeleteNodeByName(b_, path.c_str()));
    }
    // Moves the node at from to the end of the frame at to, within the blob
    // or into another one; nothing is copied.
    void move(const path_arg &from, blob &target, const path_arg &to, std::error_code &ec) noexcept {
        if (!from.ok() || !to.ok()) {
            ec = !from.ok() ? from.error() : to.error();
            return;
        }
        detail::set(ec, blbMoveNodeByName(b_, from.c_str(), target.b_, to.c_str()));
    }
    void move(const path_arg &from, const path_arg &to, std::error_code &ec) noexcept {
        move(from, *this, to, ec);
    }
    // Appends a copy of the node at from (for the root frame, of its
    // children) to the frame at to, within the blob or in another one. Copied
    // slots own fresh buffers and keep the source's destructors; what was
    // copied before a failure stays.
    void copy(const path_arg &from, blob &target, const path_arg &to, std::error_code &ec) const noexcept {
        if (!from.ok() || !to.ok()) {
            ec = !from.ok() ? from.error() : to.error();
            return;
        }
        // Both cursors end where they were: the source is left as it was.
        detail::set(ec, blbCopyNodeByName(const_cast<BlbBlob *>(b_), from.c_str(), target.b_, to.c_str()));
    }
    void copy(const path_arg &from, const path_arg &to, std::error_code &ec) noexcept {
        copy(from, *this, to, ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    void remove(const path_arg &path) {
        std::error_code ec;
        remove(path, ec);
        detail::check(ec, "remove");
    }
    void move(const path_arg &from, blob &target, const path_arg &to) {
        std::error_code ec;
        move(from, target, to, ec);
        detail::check(ec, "move");
    }
    void move(const path_arg &from, const path_arg &to) {
        std::error_code ec;
        move(from, *this, to, ec);
        detail::check(ec, "move");
    }
    void copy(const path_arg &from, blob &target, const path_arg &to) const {
        std::error_code ec;
        copy(from, target, to, ec);
        detail::check(ec, "copy");
    }
    void copy(const path_arg &from, const path_arg &to) {
        std::error_code ec;
        copy(from, *this, to, ec);
        detail::check(ec, "copy");
    }
#endif

    // --- the cursor

    // Opens the frame at the path for the life of the returned scope; relative
    // paths then start there. See frame_scope.
    [[nodiscard]] frame_scope open(const path_arg &path, std::error_code &ec) noexcept;
#if VODOV32_HPP_EXCEPTIONS
    [[nodiscard]] frame_scope open(const path_arg &path);
#endif

private:
    BlbBlob *b_ = nullptr;
};

// Opens a frame and, when it ends, makes the frame that was current before
// current again, whatever happened in between (an exception, a return, the
// cursor moved elsewhere). If that frame is gone by then (deleted, or moved
// into another blob), the root frame becomes current. Not copyable, not
// movable; made by blob::open or directly, and ended before its blob is.
class frame_scope {
public:
    // Opens the frame at the path. On failure ec is set, the cursor stays
    // where it was and the scope holds nothing.
    frame_scope(blob &b, const path_arg &path, std::error_code &ec) noexcept { enter(b.get(), path, ec); }
#if VODOV32_HPP_EXCEPTIONS
    frame_scope(blob &b, const path_arg &path) {
        std::error_code ec;
        enter(b.get(), path, ec);
        detail::check(ec, "open frame");
    }
#endif
    frame_scope(const frame_scope &) = delete;
    frame_scope &operator=(const frame_scope &) = delete;
    ~frame_scope() { restore(); }

    explicit operator bool() const noexcept { return blob_ != nullptr; }
    // The frame opened (empty when the scope holds nothing).
    node frame() const noexcept { return node(opened_); }

private:
    void enter(BlbBlob *raw, const path_arg &path, std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        BlbNode *before = raw != nullptr ? raw->current : nullptr;
        int status = blbOpenFrameByName(raw, path.c_str());
        detail::set(ec, status);
        if (status == 0) {
            blob_ = raw;
            before_ = before;
            opened_ = raw->current;
        }
    }
    // Whether n is a frame of the tree under root; compares pointers only, so
    // a released frame is never read.
    static bool in_tree(const BlbNode *root, const BlbNode *n) noexcept {
        const BlbNode *at = root;
        while (at != nullptr) {
            if (at == n) return true;
            if (at->type == 'f' && at->firstChild != nullptr) {
                at = at->firstChild;
                continue;
            }
            while (at != nullptr && at != root && at->next == nullptr) at = at->parent;
            if (at == nullptr || at == root) return false;
            at = at->next;
        }
        return false;
    }
    void restore() noexcept {
        if (blob_ == nullptr) return;
        BlbNode *target = before_;
        bool alive = false;
        for (const BlbNode *up = blob_->current; up != nullptr; up = up->parent)
            if (up == target) alive = true;
        if (!alive) alive = in_tree(blob_->root, target);
        if (!alive) target = blob_->root;
        if (target != blob_->current) blbOpenCurrentFrame(blob_, &target);
        blob_ = nullptr;
        opened_ = nullptr;
    }

    BlbBlob *blob_ = nullptr;
    BlbNode *before_ = nullptr;
    BlbNode *opened_ = nullptr;
};

inline frame_scope blob::open(const path_arg &path, std::error_code &ec) noexcept {
    return frame_scope(*this, path, ec);
}
#if VODOV32_HPP_EXCEPTIONS
inline frame_scope blob::open(const path_arg &path) { return frame_scope(*this, path); }
#endif

#if defined(_WIN32)
namespace detail {
// A scratch file of this program's own in the temporary directory, for update
// in binary mode, made exclusively and deleted when it is closed. (The C
// runtime's tmpfile() writes to the root of the drive, which is not always
// writable.) Null with ec set on failure.
inline std::FILE *scratch_file(std::error_code &ec) {
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return nullptr;
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::filesystem::path file = dir / (L"vodov32-" + std::to_wstring(_getpid()) + L"-" +
                                            std::to_wstring(serial++) + L"-" + std::to_wstring(tick) + L".tmp");
        int fd = -1;
        errno_t e = _wsopen_s(&fd, file.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                              _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (e == 0) {
            std::FILE *f = _fdopen(fd, "w+b");
            if (f == nullptr) {
                _close(fd);
                ec = std::make_error_code(std::errc::io_error);
            }
            return f;
        }
        if (e != EEXIST) {
            ec = std::error_code(e, std::generic_category());
            return nullptr;
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return nullptr;
}
} // namespace detail
#endif

inline std::string blob::to_text(int width, std::error_code &ec) const {
    std::string text;
    if (b_ == nullptr) {
        ec = make_error_code(errc::no_blob);
        return text;
    }
#if defined(_WIN32)
    std::FILE *out = detail::scratch_file(ec);
    if (out == nullptr) return text;
    blbBlobToFile(const_cast<BlbBlob *>(b_), out, width);
    bool ok = std::ferror(out) == 0 && std::fflush(out) == 0;
    long length = ok ? std::ftell(out) : -1;
    if (length < 0 || std::fseek(out, 0, SEEK_SET) != 0) {
        std::fclose(out);
        ec = std::make_error_code(std::errc::io_error);
        return text;
    }
    text.resize(static_cast<std::size_t>(length));
    std::size_t got = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), out);
    std::fclose(out);
    if (got != text.size()) {
        ec = std::make_error_code(std::errc::io_error);
        return std::string();
    }
#else
    char *buffer = nullptr;
    std::size_t length = 0;
    std::FILE *out = open_memstream(&buffer, &length);
    if (out == nullptr) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return text;
    }
    blbBlobToFile(const_cast<BlbBlob *>(b_), out, width);
    bool ok = std::ferror(out) == 0;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::free(buffer);
        ec = std::make_error_code(std::errc::not_enough_memory);
        return text;
    }
#  if VODOV32_HPP_EXCEPTIONS
    try {
        text.assign(buffer, length);
    } catch (...) {
        std::free(buffer);
        throw;
    }
#  else
    text.assign(buffer, length);
#  endif
    std::free(buffer);
#endif
    ec.clear();
    return text;
}

} // namespace vodov32

#endif /* VODOV32_HPP */
