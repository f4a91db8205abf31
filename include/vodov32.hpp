/*
 * vodov32.hpp: the C++20 face of vodov32, header-only, over the C functions of
 * vodov32.h. It compiles into the application and adds no export.
 *
 *   vodov32::blob           owns a BlbBlob and destroys it (move-only)
 *   vodov32::node           a read-only view of one node; children() walks a
 *                           frame's children as a forward range by the links
 *   vodov32::stream_buffer  owns a binary stream made by to_stream()
 *   vodov32::frame_scope    opens a frame; when it ends, the cursor climbs
 *                           back to the depth it had before
 *   vodov32::check_text     what the text reader makes of a text, with the
 *                           line and column where it stops (text_verdict)
 *   vodov32::write_file     replaces a file safely (also to_text_file and
 *                           to_stream_file)
 *   vodov32::errc           every status code and text-reader result, as an
 *                           std::error_code enumeration (category "vodov32"),
 *                           named by status_name and explained by describe
 *   vodov32::error          thrown by the throwing forms (an std::system_error
 *                           naming its file or label path); parse_error adds
 *                           the line and column
 *
 * Errors. Every operation that can fail comes in two forms: one that throws
 * vodov32::error, and one that takes std::error_code & and never throws
 * anything of its own (the few that build an std::string can still meet
 * std::bad_alloc). Only the second form exists when exceptions are turned off.
 * Lookups (find) give an empty node instead of failing.
 *
 * Values. Typed values are arithmetic types, enums, std::byte and the types a
 * program opts in with is_value; text goes through add_text and set_text and
 * reads as std::string or std::string_view.
 *
 * The status cell. blbLastError is one int for the whole process, shared by
 * every blob and thread and overwritten by each call; the header reads it
 * straight after the call that failed (and clears it before the two readers,
 * which can fail without storing a code). Use a blob, and the library, from
 * one thread at a time.
 *
 * Ownership. add_copy, add_text, add_value, set and set_text give the slot a
 * copy of the caller's bytes, made with this program's malloc and released by
 * a destructor defined here with this program's free, so on Windows the copy
 * never crosses C runtimes. add_borrowed stores the caller's pointer: the
 * bytes must outlive the slot. A copy made by blob::copy holds the library's
 * buffer and, unless the caller gave the source a destructor of its own, the
 * library's release function. The stream buffer comes from the library and
 * is released with the library's own free. No call on a temporary blob or
 * stream buffer hands out a view into it.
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
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>
#include <new>

#if defined(_WIN32)
#  include <atomic>
#  include <chrono>
#  include <fcntl.h>
#  include <io.h>
#  include <process.h>
#  include <share.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#  define VODOV32_HPP_EXCEPTIONS 1
#else
#  define VODOV32_HPP_EXCEPTIONS 0
#endif

/* Built without exceptions, the classes have no throwing forms. Each kind
   lives in an inline namespace of its own, so that a program whose parts are
   built both ways holds two sets of distinct classes rather than two
   different definitions of one: a blob of one kind handed to a function of
   the other fails to link instead of misbehaving. The codes, their category
   and their names are shared by both. */
#if VODOV32_HPP_EXCEPTIONS
#  define VODOV32_HPP_ABI with_exceptions
#else
#  define VODOV32_HPP_ABI without_exceptions
#endif

/* Marks a view whose life is bound to the object it came from, where the
   compiler checks it. */
#if defined(__has_cpp_attribute)
#  if __has_cpp_attribute(clang::lifetimebound)
#    define VODOV32_HPP_LIFETIMEBOUND [[clang::lifetimebound]]
#  endif
#endif
#ifndef VODOV32_HPP_LIFETIMEBOUND
#  define VODOV32_HPP_LIFETIMEBOUND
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
    // A typed read of bytes that are no value of the type (a bool other than
    // 0 or 1).
    bad_value = 258,
};

namespace status_detail {

// One row of the table of codes: the number, its name as vodov32.h spells it
// and what it means in plain words.
struct status_row {
    int code;
    std::string_view name;
    std::string_view message;
};

inline constexpr status_row status_table[] = {
    {BLB_OK, "BLB_OK", "success"},
    {BLB_ERR_NO_BLOB, "BLB_ERR_NO_BLOB", "the blob handle is null"},
    {BLB_ERR_NO_SOURCE_BLOB, "BLB_ERR_NO_SOURCE_BLOB", "the source blob handle is null"},
    {BLB_ERR_NO_TARGET_BLOB, "BLB_ERR_NO_TARGET_BLOB", "the target blob handle is null"},
    {BLB_ERR_NOT_SLOT, "BLB_ERR_NOT_SLOT", "the node is a frame where a slot is required"},
    {BLB_ERR_NOT_FRAME, "BLB_ERR_NOT_FRAME", "the node is a slot where a frame is required"},
    {BLB_ERR_NOT_FOUND, "BLB_ERR_NOT_FOUND", "the label path names no node"},
    {BLB_ERR_SOURCE_NOT_FOUND, "BLB_ERR_SOURCE_NOT_FOUND", "the source path names no node"},
    {BLB_ERR_TARGET_NOT_FOUND, "BLB_ERR_TARGET_NOT_FOUND", "the target path names no node"},
    {BLB_ERR_NO_CURRENT_NODE, "BLB_ERR_NO_CURRENT_NODE", "the node pointer holds null"},
    {BLB_ERR_AT_ROOT, "BLB_ERR_AT_ROOT", "the current frame is the root frame"},
    {BLB_ERR_FAILED, "BLB_ERR_FAILED",
     "the operation failed (a path that cannot be resolved, memory, a copy stopped part-way)"},
    {BLB_ERR_NO_NODE, "BLB_ERR_NO_NODE", "the node is null, or the root frame where a node with a parent is required"},
    {BLB_ERR_NO_DATA, "BLB_ERR_NO_DATA", "the new data is null or of size 0"},
    {BLB_ERR_NO_LABEL, "BLB_ERR_NO_LABEL", "the label path is null or empty"},
    {BLB_ERR_NO_SOURCE_LABEL, "BLB_ERR_NO_SOURCE_LABEL", "the source path is null or empty"},
    {BLB_ERR_NO_SOURCE_NODE, "BLB_ERR_NO_SOURCE_NODE", "the source node is null"},
    {BLB_ERR_NO_TARGET_LABEL, "BLB_ERR_NO_TARGET_LABEL", "the target path is null or empty"},
    {BLB_ERR_NO_TARGET_NODE, "BLB_ERR_NO_TARGET_NODE", "the target frame is null"},
    {BLB_ERR_BAD_ARGUMENT, "BLB_ERR_BAD_ARGUMENT", "a flag outside 0 and 1, or no error handler"},
    {BLB_ERR_BAD_STREAM, "BLB_ERR_BAD_STREAM", "the stream is missing, empty, or inconsistent with itself"},
    {BLB_ERR_SHORT_STREAM, "BLB_ERR_SHORT_STREAM", "the stream ends inside its header"},
    {BLB_ERR_STREAM_VERSION, "BLB_ERR_STREAM_VERSION", "the stream's version words are not 1, 0, 1"},
    {BLB_ERR_NULL_DATA, "BLB_ERR_NULL_DATA", "a slot is to be added with a null data pointer"},
    {BLB_ERR_ZERO_SIZE, "BLB_ERR_ZERO_SIZE", "a slot is to be added with size 0"},
    {BLB_ERR_END_OF_LIST, "BLB_ERR_END_OF_LIST", "there is no next sibling"},
    {BLB_ERR_IS_ROOT, "BLB_ERR_IS_ROOT", "the node to move is a root frame"},
    {BLB_ERR_IN_USE, "BLB_ERR_IN_USE", "the node is the current frame or one of its ancestors"},
    {BLB_ERR_COPY_INTO_SELF, "BLB_ERR_COPY_INTO_SELF", "the copy's target frame lies inside the source"},
    {BLB_ERR_MOVE_INTO_SELF, "BLB_ERR_MOVE_INTO_SELF", "the move's target frame lies inside the node moved"},
    {BLB_PARSE_EOF, "BLB_PARSE_EOF", "the text ends inside an entry"},
    {BLB_PARSE_NO_MEMORY, "BLB_PARSE_NO_MEMORY", "a string buffer of the text reader cannot grow"},
    {BLB_PARSE_BAD_ESCAPE, "BLB_PARSE_BAD_ESCAPE", "a backslash begins no escape"},
    {BLB_PARSE_NO_LABEL_COLON, "BLB_PARSE_NO_LABEL_COLON", "no ':' after a slot's label"},
    {BLB_PARSE_NO_TYPE_COLON, "BLB_PARSE_NO_TYPE_COLON", "no ':' after a slot's data type"},
    {BLB_PARSE_NO_SIZE_COLON, "BLB_PARSE_NO_SIZE_COLON", "no ':' after a slot's size"},
    {BLB_PARSE_NO_FRAME_LABEL, "BLB_PARSE_NO_FRAME_LABEL", "'(' is not followed by a quoted label"},
    {BLB_PARSE_BAD_TOKEN, "BLB_PARSE_BAD_TOKEN", "a character inside a frame begins no entry"},
    // This header's own conditions (errc::text_stopped, size_mismatch, bad_value).
    {256, "text_stopped", "a character where a top-level entry could begin begins none; the rest was not read"},
    {257, "size_mismatch", "the slot's size is not the size of the type read"},
    {258, "bad_value", "the slot's bytes are no value of the type read (a bool other than 0 or 1)"},
};

// The row of a code, or an empty one (name and message empty) for a number
// this library never produces.
constexpr status_row find_status(int code) noexcept {
    for (const status_row &row : status_table)
        if (row.code == code) return row;
    return {code, {}, {}};
}

} // namespace status_detail

// The name of a status code or text-reader result as vodov32.h spells it
// ("BLB_ERR_NOT_FOUND"); empty for a number the library never produces.
constexpr std::string_view status_name(int code) noexcept {
    if (code < 0 || code > BLB_PARSE_BAD_TOKEN) return {};
    return status_detail::find_status(code).name;
}

// What a status code, text-reader result or errc value means, in plain
// words; empty for a number this library never produces.
constexpr std::string_view describe(int code) noexcept {
    return status_detail::find_status(code).message;
}

namespace status_detail {

class category_impl final : public std::error_category {
public:
    const char *name() const noexcept override { return "vodov32"; }
    std::string message(int code) const override {
        const status_row row = find_status(code);
        if (row.name.empty()) return "unknown vodov32 status " + std::to_string(code);
        return std::string(row.name) + ": " + std::string(row.message);
    }
    std::error_condition default_error_condition(int code) const noexcept override {
        if (code == BLB_PARSE_NO_MEMORY) return std::errc::not_enough_memory;
        return {code, *this};
    }
};

} // namespace status_detail

inline const std::error_category &error_category() noexcept {
    static const status_detail::category_impl category;
    return category;
}

inline std::error_code make_error_code(errc e) noexcept {
    return {static_cast<int>(e), error_category()};
}

} // namespace vodov32

template <>
struct std::is_error_code_enum<vodov32::errc> : std::true_type {};

namespace vodov32 {

// The name of an error code of this library's category ("BLB_ERR_NOT_FOUND",
// "BLB_PARSE_NO_LABEL_COLON", "text_stopped"); empty for a code of any other
// category, so that a system error is never named as a status of ours.
inline std::string_view status_name(const std::error_code &ec) noexcept {
    if (ec.category() != error_category()) return {};
    return status_detail::find_status(ec.value()).name;
}

// The types that typed values (add_value, set, get, value_or) take: their
// bytes as they lie in memory are the value. Arithmetic types, enumerations
// and std::byte; a program opts in a trivially copyable type of its own by
// specialising is_value. Pointers, views and spans are not values (their
// bytes are an address): text goes through add_text, set_text and the reads
// as std::string or std::string_view.
template <class T>
struct is_value : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::byte>> {};
template <class T>
inline constexpr bool is_value_v = is_value<std::remove_cv_t<T>>::value;

namespace status_detail {
template <class T>
inline constexpr bool is_text_read_v = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;
template <class T>
inline constexpr bool is_readable_v = (is_value_v<T> && std::is_trivially_copyable_v<T>) || is_text_read_v<T>;
} // namespace status_detail

inline namespace VODOV32_HPP_ABI {

#if VODOV32_HPP_EXCEPTIONS
// What the throwing forms throw: the error code, the operation and what it
// was about. path1() is the file for reading and writing files and the label
// path (as text) for a lookup or an edit; empty where there is neither.
class error : public std::system_error {
public:
    error(std::error_code ec, const std::string &what_arg) : std::system_error(ec, what_arg) {}
    error(std::error_code ec, const std::string &what_arg, std::filesystem::path about)
        : std::system_error(ec, what_arg), path1_(std::move(about)) {}
    const std::filesystem::path &path1() const noexcept { return path1_; }

private:
    std::filesystem::path path1_;
};

// A text that does not read: the file (path1(), empty for a text in memory),
// the 1-based line and column (in bytes) of the first byte that fails, and
// the reader's result (code()). what() reads "FILE:LINE:COL: reason
// (BLB_PARSE_...)".
class parse_error : public error {
public:
    parse_error(std::error_code ec, const std::string &what_arg, std::filesystem::path file, std::size_t line,
                std::size_t column, std::size_t offset)
        : error(ec, what_arg, std::move(file)), what_(what_arg), line_(line), column_(column), offset_(offset) {}
    // Exactly "FILE:LINE:COL: reason (NAME)", as compilers print positions.
    const char *what() const noexcept override { return what_.what(); }
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }
    std::size_t offset() const noexcept { return offset_; }

private:
    std::runtime_error what_;  // copied without throwing, as an exception must be
    std::size_t line_;
    std::size_t column_;
    std::size_t offset_;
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
// The one road from an error code to an exception, for every throwing form:
// throws vodov32::error naming the operation and what it was about.
inline void or_throw(const std::error_code &ec, const char *operation, const char *about = nullptr) {
    if (!ec) return;
    std::string what = std::string("vodov32: ") + operation;
    if (about == nullptr) throw error(ec, what);
    what += " '";
    what += about;
    what += "'";
    throw error(ec, what, std::filesystem::path(about));
}
inline void or_throw(const std::error_code &ec, const char *operation, const std::filesystem::path &file) {
    if (!ec) return;
    throw error(ec, std::string("vodov32: ") + operation + " '" + file.string() + "'", file);
}
#endif

// Sizes and counts of the C interface are 32-bit.
inline bool fits32(std::size_t n) noexcept {
    return n <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace detail

// ---------------------------------------------------------------------------
// The text check

// What the text reader (blbFileToBlob) makes of a text, found without
// building a blob: its result, whether the text ends between top-level
// entries, and where and why it stops.
struct text_verdict {
    // blbFileToBlob's result for exactly these bytes: BLB_PARSE_EOF (32), 0,
    // a BLB_PARSE_* failure or -1 (an entry that cannot be added or closed,
    // or a read error).
    int result = BLB_PARSE_EOF;
    // The text reads (result 32) and ends between top-level entries.
    bool complete = true;
    // The first byte that fails: its offset, 1-based line and 1-based column
    // in bytes. For a text that ends inside an entry, the position just past
    // its last byte (offset = its length). All 0 when complete.
    std::size_t offset = 0;
    std::size_t line = 0;
    std::size_t column = 0;
    // Plain words, e.g. "no ':' after a slot's label"; empty when complete.
    std::string_view reason;
    // For result -1, the status that the failing add or close stores in
    // blbLastError (15, 25, 12, 11), or 0 for a read error.
    int status = 0;
    explicit operator bool() const noexcept { return complete; }
};

namespace detail {

// The bytes of a text as the reader takes them, from memory or from a file
// in blocks, with the line and column of any byte read so far. Lines are
// counted lazily, and only forward, so the whole scan stays one pass.
class text_source {
public:
    struct position {
        std::size_t offset, line, column;
    };

    explicit text_source(std::string_view text) noexcept
        : begin_(reinterpret_cast<const unsigned char *>(text.data())), next_(begin_), end_(begin_ + text.size()),
          counted_(begin_) {}
    text_source(std::FILE *file, unsigned char *block, std::size_t size) noexcept
        : begin_(block), next_(block), end_(block), counted_(block), file_(file), block_(block), block_size_(size) {}

    int get() noexcept { return next_ != end_ ? *next_++ : refill(); }
    bool read_error() const noexcept { return read_error_; }

    // The byte read last.
    position last() noexcept { return at(next_ - 1); }
    // Just past the last byte: where the text ended.
    position end() noexcept { return at(next_); }

private:
    position at(const unsigned char *p) noexcept {
        while (counted_ < p) {
            const void *nl = std::memchr(counted_, '\n', static_cast<std::size_t>(p - counted_));
            if (nl == nullptr) {
                counted_ = p;
                break;
            }
            counted_ = static_cast<const unsigned char *>(nl) + 1;
            ++lines_;
            line_start_ = base_ + static_cast<std::size_t>(counted_ - begin_);
        }
        const std::size_t offset = base_ + static_cast<std::size_t>(p - begin_);
        return {offset, lines_ + 1, offset - line_start_ + 1};
    }
    int refill() noexcept {
        // Once ended, a stream is not asked again: a terminal would wait.
        if (file_ == nullptr || ended_) return EOF;
        at(end_);
        const std::size_t got = std::fread(block_, 1, block_size_, file_);
        if (got == 0) {
            ended_ = true;
            if (std::ferror(file_)) read_error_ = true;
            return EOF;
        }
        base_ += static_cast<std::size_t>(end_ - begin_);
        begin_ = counted_ = block_;
        next_ = block_ + 1;
        end_ = block_ + got;
        return block_[0];
    }

    const unsigned char *begin_;
    const unsigned char *next_;
    const unsigned char *end_;
    const unsigned char *counted_;
    std::size_t base_ = 0;
    std::size_t lines_ = 0;
    std::size_t line_start_ = 0;
    std::FILE *file_ = nullptr;
    unsigned char *block_ = nullptr;
    std::size_t block_size_ = 0;
    bool ended_ = false;
    bool read_error_ = false;
};

// The frames and slots that the reader's adds would make, kept only as far
// as later label paths can see: for each frame, the first child of each
// label (the one a lookup finds) and whether it is a frame. Labels live in
// one arena, found through one open-addressed table.
class text_model {
public:
    static constexpr std::size_t no_child = static_cast<std::size_t>(-1);
    static constexpr std::size_t slot = static_cast<std::size_t>(-2);

    // The child of frame labelled piece: a frame's number, slot, or no_child.
    std::size_t find(std::size_t frame, std::string_view piece) const noexcept {
        if (table_.empty()) return no_child;
        const std::size_t e = table_[probe(frame, piece, hash(frame, piece))].entry;
        return e == 0 ? no_child : entries_[e - 1].child;
    }
    // Appends a child (child: new_frame() or slot); the first of a label stays
    // the one found.
    void add(std::size_t frame, std::string_view piece, std::size_t child) {
        if (2 * (entries_.size() + 1) > table_.size()) rehash(table_.empty() ? 64 : 2 * table_.size());
        const std::uint64_t h = hash(frame, piece);
        cell &at = table_[probe(frame, piece, h)];
        if (at.entry != 0) return;
        entries_.push_back({frame, arena_.size(), piece.size(), child});
        arena_.append(piece);
        at = {h, entries_.size()};
    }
    std::size_t new_frame(std::size_t parent) {
        parents_.push_back(parent);
        return parents_.size() - 1;
    }
    std::size_t parent(std::size_t frame) const noexcept { return parents_[frame]; }

    // blbAddFrame (make current) and blbAddSlot on the model, with their
    // status: 0, or what the library stores when it refuses.
    int add_node(std::string_view path, bool frame, std::size_t &current) {
        if (path.empty()) return BLB_ERR_NO_LABEL;
        const std::size_t before = current;
        std::size_t at = current;
        if (path.front() == '/') {
            at = 0;
            path.remove_prefix(1);
        }
        const std::size_t last = path.rfind('/');
        const std::string_view leaf = last == std::string_view::npos ? path : path.substr(last + 1);
        if (last != std::string_view::npos) {
            std::string_view rest = path.substr(0, last);
            while (true) {
                const std::size_t cut = rest.find('/');
                const std::string_view piece = rest.substr(0, cut);
                if (!piece.empty()) {
                    std::size_t child = find(at, piece);
                    if (child == slot) return BLB_ERR_FAILED;
                    if (child == no_child) {
                        child = new_frame(at);
                        add(at, piece, child);
                    }
                    at = child;
                }
                if (cut == std::string_view::npos) break;
                rest.remove_prefix(cut + 1);
            }
        }
        if (leaf.empty()) return BLB_ERR_FAILED;
        if (frame) {
            const std::size_t made = new_frame(at);
            add(at, leaf, made);
            current = made;
        } else {
            add(at, leaf, slot);
            current = before;
        }
        return 0;
    }

private:
    struct entry {
        std::size_t frame, label, length, child;
    };
    // A cell of the table keeps the whole hash, so that a probe reads an
    // entry and its label only when the hash is the same.
    struct cell {
        std::uint64_t hash;
        std::size_t entry;  // 1 + the entry's index; 0 for an empty cell
    };
    static std::uint64_t hash(std::size_t frame, std::string_view piece) noexcept {
        std::uint64_t h = 1469598103934665603ull ^ frame;
        for (char c : piece) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    // The cell holding frame's child labelled piece, or the empty cell where
    // it would go.
    std::size_t probe(std::size_t frame, std::string_view piece, std::uint64_t h) const noexcept {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            const cell &c = table_[i];
            if (c.entry == 0) return i;
            if (c.hash != h) continue;
            const entry &x = entries_[c.entry - 1];
            if (x.frame == frame && std::string_view(arena_).substr(x.label, x.length) == piece) return i;
        }
    }
    void rehash(std::size_t size) {
        std::vector<cell> old(size, cell{0, 0});
        old.swap(table_);
        for (const cell &c : old) {
            if (c.entry == 0) continue;
            std::size_t i = static_cast<std::size_t>(c.hash) & (size - 1);
            while (table_[i].entry != 0) i = (i + 1) & (size - 1);
            table_[i] = c;
        }
    }

    std::vector<std::size_t> parents_{no_child};  // the root frame is frame 0
    std::vector<entry> entries_;
    std::vector<cell> table_;
    std::string arena_;
};

// The scan itself: the reader's grammar step for step (see the text reader
// in the library), each failure with its byte.
class text_scan {
public:
    explicit text_scan(text_source &in) noexcept : in_(in) {}

    text_verdict run() {
        int c = 0;
        bool pending = false;
        for (;;) {
            if (!pending && !significant(c)) return finish_end(true);
            pending = false;
            if (c == '(') {
                if (!frame_entry()) return verdict_;
                if (!skip_comment(c)) return finish_end(true);
                pending = true;
            } else if (c == '"') {
                if (!slot_entry()) return verdict_;
            } else {
                fail(0, in_.last());
                return verdict_;
            }
        }
    }

private:
    using position = text_source::position;

    static bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

    bool significant(int &c) noexcept {
        for (;;) {
            c = in_.get();
            if (c == EOF) return false;
            if (c >= 0x21 && c <= 0x7E) return true;
        }
    }
    // A failure found at a byte; always false, to be returned.
    bool fail(int result, position at, std::string_view reason = {}, int status = 0) noexcept {
        verdict_.result = result;
        verdict_.complete = false;
        verdict_.offset = at.offset;
        verdict_.line = at.line;
        verdict_.column = at.column;
        verdict_.reason = reason.empty() ? describe(result == 0 ? 256 : result) : reason;
        verdict_.status = status;
        return false;
    }
    // The text ended: between top-level entries when complete is true.
    text_verdict finish_end(bool complete) noexcept {
        if (in_.read_error()) {
            fail(-1, in_.end(), "the text cannot be read");
        } else if (complete) {
            verdict_ = text_verdict{};
        } else {
            fail(BLB_PARSE_EOF, in_.end(), "the text ends inside an entry");
        }
        return verdict_;
    }
    bool cut() noexcept {
        finish_end(false);
        return false;
    }
    bool refused(int status, position at) noexcept {
        std::string_view why;
        switch (status) {
        case BLB_ERR_NO_LABEL: why = "an entry's label is empty"; break;
        case BLB_ERR_ZERO_SIZE: why = "a slot's data is empty"; break;
        case BLB_ERR_AT_ROOT: why = "a ')' closes the root frame (a frame's label led to the root)"; break;
        default: why = "a label path leads through a slot or ends with '/'"; break;
        }
        return fail(-1, at, why, status);
    }

    // A quoted string whose opening quote is read: its bytes go to label up
    // to the first zero byte when label is given; count tells whether any
    // byte was read. 0, 32 or 35, as the reader's.
    int quoted(std::string *label, bool &any) {
        any = false;
        bool zero = false;
        int pending = EOF;
        bool has_pending = false;
        for (;;) {
            int c = has_pending ? pending : in_.get();
            has_pending = false;
            if (c == EOF) return BLB_PARSE_EOF;
            if (c == '"') return 0;
            int value = c;
            if (c == '\\') {
                const position at = in_.last();
                const int r = escape(in_.get(), value);
                if (r == -1) {
                    if (!significant(pending)) return BLB_PARSE_EOF;
                    has_pending = true;
                    continue;
                }
                if (r == BLB_PARSE_BAD_ESCAPE) {
                    escape_at_ = at;
                    return r;
                }
                if (r != 0) return r;
            }
            any = true;
            const auto byte = static_cast<unsigned char>(value);
            if (byte == 0) zero = true;
            if (label != nullptr && !zero) label->push_back(static_cast<char>(byte));
        }
    }
    // What follows a backslash (first is that byte): 0 with a value, -1 for a
    // line continuation, 32 or 35.
    int escape(int first, int &value) noexcept {
        if (first == EOF) return BLB_PARSE_EOF;
        if (is_digit(first)) {
            const int second = in_.get();
            if (second == EOF) return BLB_PARSE_EOF;
            const int third = in_.get();
            if (third == EOF) return BLB_PARSE_EOF;
            value = 100 * (first - '0') + 10 * (second - '0') + (third - '0');
            return 0;
        }
        switch (first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first) {
        case 'T': value = '\t'; return 0;
        case 'N': value = '\n'; return 0;
        case 'R': value = '\r'; return 0;
        case 'B': value = '\b'; return 0;
        case 'A': value = '\a'; return 0;
        case 'F': value = '\f'; return 0;
        case 'V': value = '\v'; return 0;
        case '"': value = '"'; return 0;
        case '\\': value = '\\'; return 0;
        case '\n': return -1;
        default: return BLB_PARSE_BAD_ESCAPE;
        }
    }
    // A failure of quoted(): false.
    bool string_failed(int r) noexcept {
        if (r == BLB_PARSE_EOF) return cut();
        return fail(r, escape_at_);
    }
    bool expect_colon(int code) noexcept {
        int c = 0;
        if (!significant(c)) return cut();
        if (c != ':') return fail(code, in_.last());
        return true;
    }

    // A slot entry whose label's opening quote was read last.
    bool slot_entry() {
        const position start = in_.last();
        label_.clear();
        bool any = false;
        int r = quoted(&label_, any);
        if (r != 0) return string_failed(r);
        if (!expect_colon(BLB_PARSE_NO_LABEL_COLON)) return false;
        // The data type: one significant character, or an escape; a
        // backslash directly followed by a colon is the backslash type.
        int c = 0;
        if (!significant(c)) return cut();
        bool colon_read = false;
        if (c == '\\') {
            const position at = in_.last();
            const int after = in_.get();
            if (after == EOF) return cut();
            if (after == ':') {
                colon_read = true;
            } else {
                int value = 0;
                r = escape(after, value);
                if (r == BLB_PARSE_EOF) return cut();
                if (r != 0) return fail(BLB_PARSE_BAD_ESCAPE, at);
            }
        }
        if (!colon_read && !expect_colon(BLB_PARSE_NO_TYPE_COLON)) return false;
        // The size digits, unread; blank bytes may stand before the colon
        // but not between digits.
        if (!significant(c)) return cut();
        while (is_digit(c)) c = in_.get();
        if (c != ':') {
            if (!significant(c)) return cut();
            if (c != ':') return fail(BLB_PARSE_NO_SIZE_COLON, in_.last());
        }
        // Any significant character stands for the data's opening quote.
        if (!significant(c)) return cut();
        const position data = in_.last();
        r = quoted(nullptr, any);
        if (r != 0) return string_failed(r);
        if (label_.empty()) return refused(BLB_ERR_NO_LABEL, start);
        if (!any) return refused(BLB_ERR_ZERO_SIZE, data);
        std::size_t current = current_;
        const int status = model_.add_node(label_, false, current);
        if (status != 0) return refused(status, start);
        return true;
    }

    // A frame entry whose "(" was read last, with everything inside it.
    bool frame_entry() {
        std::size_t open = 0;
        int c = 0;
        bool pending = false;
        for (;;) {
            if (!significant(c)) return cut();
            if (c != '"') return fail(BLB_PARSE_NO_FRAME_LABEL, in_.last());
            const position start = in_.last();
            label_.clear();
            bool any = false;
            const int r = quoted(&label_, any);
            if (r != 0) return string_failed(r);
            const int status = model_.add_node(label_, true, current_);
            if (status != 0) return refused(status, start);
            ++open;
            for (;;) {
                if (!pending && !significant(c)) return cut();
                pending = false;
                if (c == ')') {
                    if (current_ == 0) return refused(BLB_ERR_AT_ROOT, in_.last());
                    current_ = model_.parent(current_);
                    if (--open == 0) return true;
                    if (!skip_comment(c)) return cut();
                    pending = true;
                } else if (c == '(') {
                    break;
                } else if (c == '"') {
                    if (!slot_entry()) return false;
                } else {
                    return fail(BLB_PARSE_BAD_TOKEN, in_.last());
                }
            }
        }
    }

    // After a frame's ")": the next significant character past an optional
    // "/" comment that runs to the end of its line. False at the end.
    bool skip_comment(int &c) noexcept {
        if (!significant(c)) return false;
        if (c != '/') return true;
        for (int b = in_.get(); b != EOF && b != '\n'; b = in_.get()) {
        }
        return significant(c);
    }

    text_source &in_;
    text_model model_;
    std::size_t current_ = 0;
    std::string label_;
    position escape_at_{};
    text_verdict verdict_;
};

inline text_verdict run_text_scan(text_source &in) noexcept {
#if VODOV32_HPP_EXCEPTIONS
    try {
        return text_scan(in).run();
    } catch (const std::bad_alloc &) {
        text_verdict v;
        v.result = BLB_PARSE_NO_MEMORY;
        v.complete = false;
        v.reason = "no memory for the check";
        return v;
    }
#else
    return text_scan(in).run();
#endif
}

} // namespace detail

// Scans a text as the library's reader does and tells what blbFileToBlob
// makes of exactly these bytes: its result, whether the text is complete,
// and where and why it stops. Builds no blob; holds, besides the text, only
// the labels of the frames and slots it meets (later label paths may find
// them), never their data.
inline text_verdict check_text(std::string_view text) noexcept {
    detail::text_source in(text);
    return detail::run_text_scan(in);
}

// The same for what a stream holds from where it stands to its end, read in
// blocks, so that a large file is never held in memory. A read error gives
// result -1 with status 0 (errno as the C library left it).
inline text_verdict check_text(std::FILE *file) noexcept {
    if (file == nullptr) {
        text_verdict v;
        v.result = -1;
        v.complete = false;
        v.reason = "no stream";
        return v;
    }
    unsigned char block[16384];
    detail::text_source in(file, block, sizeof block);
    return detail::run_text_scan(in);
}

// ---------------------------------------------------------------------------
// Writing a file safely

namespace detail {

// An output file that replaces its target only when complete: a regular file
// (or a new one) is written as a temporary file in the same folder, synced
// and renamed over the target, so a failure leaves the previous file as it
// was; a symbolic link is followed and the file it leads to is replaced; a
// device, FIFO or other non-regular target is written in place.
class file_output {
public:
    file_output() = default;
    file_output(const file_output &) = delete;
    file_output &operator=(const file_output &) = delete;
    ~file_output() { abandon(); }

    // Opens the output for target; ec tells why it cannot be.
    void open(const std::filesystem::path &target, std::error_code &ec) noexcept {
#if VODOV32_HPP_EXCEPTIONS
        try {
            open_file(target, ec);
        } catch (const std::bad_alloc &) {
            abandon();
            ec = std::make_error_code(std::errc::not_enough_memory);
        }
#else
        open_file(target, ec);
#endif
    }
    std::FILE *file() const noexcept { return file_; }

    // Flushes and closes the output; a temporary file goes to the disk and
    // then over the target. On failure the temporary file is removed.
    void commit(std::error_code &ec) noexcept {
        if (file_ == nullptr) {
            ec = std::make_error_code(std::errc::bad_file_descriptor);
            return;
        }
        int error = 0;
        bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
        if (failed) error = errno != 0 ? errno : EIO;
        if (!failed && !temporary_.empty() && sync(file_) != 0) {
            failed = true;
            error = errno;
        }
        if (std::fclose(file_) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        file_ = nullptr;
        if (failed) {
            abandon();
            ec = std::error_code(error != 0 ? error : EIO, std::generic_category());
            return;
        }
        if (!temporary_.empty()) {
            std::filesystem::rename(temporary_, destination_, ec);
            if (ec) {
                abandon();
                return;
            }
            temporary_.clear();
#if !defined(_WIN32)
            // The folder's entry to the disk too, where the system allows.
            std::filesystem::path folder = destination_.parent_path();
            int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY);
            if (fd >= 0) {
                static_cast<void>(::fsync(fd));
                ::close(fd);
            }
#endif
        }
        ec.clear();
    }

    // Closes and removes what was written; the target stays as it was.
    void abandon() noexcept {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        if (!temporary_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary_, ignored);
            temporary_.clear();
        }
    }

private:
    static int sync(std::FILE *f) noexcept {
#if defined(_WIN32)
        return _commit(_fileno(f));
#else
        return ::fsync(fileno(f));
#endif
    }

#if defined(_WIN32)
    void open_file(const std::filesystem::path &target, std::error_code &ec) {
        destination_ = target;
        struct _stat64 info;
        const bool exists = _wstat64(target.c_str(), &info) == 0;
        if (exists && (info.st_mode & _S_IFREG) == 0) {
            file_ = _wfopen(target.c_str(), L"wb");
            if (file_ == nullptr) ec = std::error_code(errno, std::generic_category());
            else ec.clear();
            return;
        }
        if (exists && _waccess(target.c_str(), 2) != 0) {
            ec = std::error_code(errno, std::generic_category());
            return;
        }
        static std::atomic<unsigned> serial{0};
        const std::filesystem::path folder = target.parent_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
            std::filesystem::path name = folder / (L".vodov32-" + std::to_wstring(_getpid()) + L"-" +
                                                   std::to_wstring(serial++) + L"-" + std::to_wstring(tick % 100000) + L".tmp");
            int fd = -1;
            errno_t e = _wsopen_s(&fd, name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO,
                                  _S_IREAD | _S_IWRITE);
            if (e == 0) {
                temporary_ = name;
                file_ = _fdopen(fd, "wb");
                if (file_ == nullptr) {
                    _close(fd);
                    abandon();
                    ec = std::make_error_code(std::errc::io_error);
                    return;
                }
                ec.clear();
                return;
            }
            if (e != EEXIST) {
                ec = std::error_code(e, std::generic_category());
                return;
            }
        }
        ec = std::make_error_code(std::errc::file_exists);
    }
#else
    void open_file(const std::filesystem::path &target, std::error_code &ec) {
        // A device, FIFO or socket, also one reached through a link (as
        // /dev/stdout leads to a pipe), is written in place. No O_CREAT:
        // should the name vanish meanwhile, nothing is made in its place.
        struct stat info;
        if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY);
            if (fd >= 0) file_ = ::fdopen(fd, "wb");
            if (file_ == nullptr) {
                ec = std::error_code(errno, std::generic_category());
                if (fd >= 0) ::close(fd);
                return;
            }
            ec.clear();
            return;
        }
        // The name that symbolic links finally lead to; it need not exist.
        std::filesystem::path at = target;
        for (int hops = 0;; ++hops) {
            struct stat link;
            if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
            if (hops == 40) {
                ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                return;
            }
            std::filesystem::path to = std::filesystem::read_symlink(at, ec);
            if (ec) return;
            at = to.is_absolute() ? to : at.parent_path() / to;
        }
        destination_ = at;
        const bool exists = ::stat(at.c_str(), &info) == 0;
        if (exists && !S_ISREG(info.st_mode)) {
            // It changed under us since the first look: replace no device.
            ec = std::make_error_code(std::errc::invalid_argument);
            return;
        }
        // A file the user may not write is not replaced either.
        if (exists && ::access(at.c_str(), W_OK) != 0) {
            ec = std::error_code(errno, std::generic_category());
            return;
        }
        std::string name = (at.parent_path() / ".vodov32-XXXXXX").native();
        if (at.parent_path().empty()) name = ".vodov32-XXXXXX";
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            ec = std::error_code(errno, std::generic_category());
            return;
        }
        temporary_ = name;
        // 0600 while written; then the mode (and, where allowed, the owner)
        // of the file replaced, or what the umask gives a new file.
        mode_t mode;
        if (exists) {
            mode = info.st_mode & 07777;
            if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
                ::fchown(fd, info.st_uid, info.st_gid) != 0)
                mode &= 0777;  // no set-user or set-group bits for a file that changes owner
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
            ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            abandon();
            return;
        }
        ec.clear();
    }
#endif

    std::FILE *file_ = nullptr;
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
};

} // namespace detail

// Writes the bytes to the file at path, replacing it safely (see
// detail::file_output): a failure leaves the previous file as it was.
inline void write_file(const std::filesystem::path &path, std::span<const std::byte> bytes,
                       std::error_code &ec) noexcept {
    detail::file_output out;
    out.open(path, ec);
    if (ec) return;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
        ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        out.abandon();
        return;
    }
    out.commit(ec);
}
#if VODOV32_HPP_EXCEPTIONS
inline void write_file(const std::filesystem::path &path, std::span<const std::byte> bytes) {
    std::error_code ec;
    write_file(path, bytes, ec);
    detail::or_throw(ec, "write", path);
}
#endif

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

    // A slot's bytes as a T (see is_value); fails with not_slot for a frame,
    // not_found for an empty view and size_mismatch when the size is not
    // sizeof(T). The size sizeof(T) + 1 with a last byte of zero is taken
    // too: a value whose bytes all lie below 0x80 reads back from the text
    // form as a text value, with one zero byte appended. A bool is read only
    // from a byte 0 or 1 (bad_value otherwise). T = std::string or
    // std::string_view reads the slot's text without the zero byte a text
    // value ends with (node::text()); the view points into the slot.
    template <class T>
    T as(std::error_code &ec) const noexcept(!std::is_same_v<T, std::string>) {
        static_assert(status_detail::is_readable_v<T>,
                      "vodov32: typed reads take arithmetic types, enums and std::byte (or a type opted in "
                      "with vodov32::is_value); a pointer, view or span is not a value: use add_text or set_text "
                      "for text, and read it as std::string or std::string_view");
        if (!is_slot()) {
            ec = make_error_code(n_ == nullptr ? errc::not_found : errc::not_slot);
            return T{};
        }
        if constexpr (status_detail::is_text_read_v<T>) {
            ec.clear();
            return T(text());
        } else {
            T value{};
            if (n_->size != sizeof(T) && !(n_->size == sizeof(T) + 1 && has_trailing_zero())) {
                ec = make_error_code(errc::size_mismatch);
                return value;
            }
            if constexpr (std::is_same_v<std::remove_cv_t<T>, bool>) {
                unsigned char byte = 0;
                std::memcpy(&byte, n_->data, 1);
                if (byte > 1) {
                    ec = make_error_code(errc::bad_value);
                    return value;
                }
                value = byte == 1;
            } else {
                std::memcpy(&value, n_->data, sizeof(T));
            }
            ec.clear();
            return value;
        }
    }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T as() const {
        std::error_code ec;
        T value = as<T>(ec);
        detail::or_throw(ec, "typed read", label().empty() ? nullptr : n_->label);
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

} // inline namespace VODOV32_HPP_ABI
} // namespace vodov32

// The iterators do not point into the range object, and copying it is cheap.
// (Both variable templates are declared by <span>, which specialises them
// for spans; <ranges> is not needed for them and costs a tenth of a second.)
template <>
inline constexpr bool std::ranges::enable_borrowed_range<vodov32::children_range> = true;
template <>
inline constexpr bool std::ranges::enable_view<vodov32::children_range> = true;

namespace vodov32 {
inline namespace VODOV32_HPP_ABI {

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

    // Views into the buffer, never from a temporary one, which would release
    // the bytes with itself (blob.to_stream().span()).
    const std::byte *data() const & noexcept VODOV32_HPP_LIFETIMEBOUND {
        return reinterpret_cast<const std::byte *>(data_);
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::byte *begin() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return data(); }
    const std::byte *end() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return data() + size_; }
    std::span<const std::byte> span() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return {data(), size_}; }
    const std::byte *data() const && = delete;
    const std::byte *begin() const && = delete;
    const std::byte *end() const && = delete;
    std::span<const std::byte> span() const && = delete;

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
        detail::or_throw(ec, "new blob");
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
        detail::or_throw(ec, "stream read");
        return b;
    }
    static blob from_stream(std::span<const unsigned char> bytes) { return from_stream(std::as_bytes(bytes)); }
#endif

    // A blob read from a text file. Succeeds only when the text reads and
    // ends between top-level entries (check_text's verdict); otherwise ec
    // holds the reader's result (parse_eof for a text that ends inside an
    // entry, text_stopped for a top-level character that begins no entry),
    // the library's status when an entry could not be added, or the system's
    // error when the file cannot be opened or read (a directory, say), and
    // the blob is empty. where, when given, receives the check's verdict
    // with the line and column of the first byte that fails.
    static blob from_text_file(const std::filesystem::path &path, std::error_code &ec,
                               text_verdict *where = nullptr) noexcept {
#if VODOV32_HPP_EXCEPTIONS
        try {
            return read_text_file(path, ec, where);
        } catch (const std::bad_alloc &) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return blob(nullptr);
        } catch (const std::exception &) {
            // A name that has no form in this system's narrow encoding.
            ec = std::make_error_code(std::errc::invalid_argument);
            return blob(nullptr);
        }
#else
        return read_text_file(path, ec, where);
#endif
    }
#if VODOV32_HPP_EXCEPTIONS
    // Throws parse_error (file, line, column) for a text that does not read
    // or is cut, and error (naming the file) for one that cannot be read.
    static blob from_text_file(const std::filesystem::path &path) {
        std::error_code ec;
        text_verdict where;
        blob b = from_text_file(path, ec, &where);
        if (ec && ec.category() == error_category() && where.line != 0) {
            std::string what = path.string() + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) +
                               ": " + std::string(where.reason);
            std::string_view name = status_name(where.result == -1 ? where.status : where.result);
            if (where.result == 0) name = "text_stopped";
            if (!name.empty()) what += " (" + std::string(name) + ")";
            throw parse_error(ec, what, path, where.line, where.column, where.offset);
        }
        detail::or_throw(ec, "text read", path);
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
        detail::or_throw(ec, "stream write");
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
        detail::or_throw(ec, "text write");
    }
#endif

    // The text form as a string.
    std::string to_text(int width, std::error_code &ec) const;
    std::string to_text(std::error_code &ec) const { return to_text(0, ec); }
#if VODOV32_HPP_EXCEPTIONS
    std::string to_text(int width = 0) const {
        std::error_code ec;
        std::string s = to_text(width, ec);
        detail::or_throw(ec, "text write");
        return s;
    }
#endif

    // Writes the text form to the file at path, replacing it safely: a
    // failure leaves the previous file as it was (see write_file).
    void to_text_file(const std::filesystem::path &path, int width, std::error_code &ec) const noexcept {
        if (b_ == nullptr) {
            ec = make_error_code(errc::no_blob);
            return;
        }
        detail::file_output out;
        out.open(path, ec);
        if (ec) return;
        blbBlobToFile(const_cast<BlbBlob *>(b_), out.file(), width);
        out.commit(ec);
    }
    void to_text_file(const std::filesystem::path &path, std::error_code &ec) const noexcept {
        to_text_file(path, 0, ec);
    }
    // Writes the binary stream to the file at path, replacing it safely.
    void to_stream_file(const std::filesystem::path &path, std::error_code &ec) const noexcept {
        stream_buffer bytes = to_stream(ec);
        if (ec) return;
        write_file(path, bytes.span(), ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    void to_text_file(const std::filesystem::path &path, int width = 0) const {
        std::error_code ec;
        to_text_file(path, width, ec);
        detail::or_throw(ec, "text write", path);
    }
    void to_stream_file(const std::filesystem::path &path) const {
        std::error_code ec;
        to_stream_file(path, ec);
        detail::or_throw(ec, "stream write", path);
    }
#endif

    // --- views and lookups

    // The root frame, the current frame (the cursor), the node at a path.
    // Views into the blob: none is handed out by a temporary blob, which
    // would release the node with itself (blob::from_text_file(p).at("x")).
    node root() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return node(b_ != nullptr ? b_->root : nullptr); }
    node current() const & noexcept VODOV32_HPP_LIFETIMEBOUND {
        return node(b_ != nullptr ? b_->current : nullptr);
    }
    node root() const && = delete;
    node current() const && = delete;
    // The four counters of the blob, the root frame not counted.
    vodov32::statistics counters() const noexcept {
        if (b_ == nullptr) return {};
        return {b_->frameCount, b_->slotCount, b_->labelBytes, b_->dataBytes};
    }

    // The node at a label path (from the root frame with a leading "/", else
    // from the current frame), or an empty node; ec tells why it is empty.
    node find(const path_arg &path, std::error_code &ec) const & noexcept VODOV32_HPP_LIFETIMEBOUND {
        if (!path.ok()) {
            ec = path.error();
            return {};
        }
        const BlbNode *n = blbFindNode(const_cast<BlbBlob *>(b_), path.c_str());
        if (n == nullptr) ec = detail::last_error();
        else ec.clear();
        return node(n);
    }
    node find(const path_arg &path) const & noexcept VODOV32_HPP_LIFETIMEBOUND {
        std::error_code ec;
        return find(path, ec);
    }
    node find(const path_arg &, std::error_code &) const && = delete;
    node find(const path_arg &) const && = delete;
#if VODOV32_HPP_EXCEPTIONS
    // The node at a path; throws when there is none.
    node at(const path_arg &path) const & VODOV32_HPP_LIFETIMEBOUND {
        std::error_code ec;
        node n = find(path, ec);
        detail::or_throw(ec, "lookup", path.c_str());
        return n;
    }
    node at(const path_arg &) const && = delete;
#endif

    // A slot's bytes read as a T (see node::as and is_value). A view
    // (std::string_view) is not read from a temporary blob.
    template <class T>
    T get(const path_arg &path, std::error_code &ec) const & noexcept(!std::is_same_v<T, std::string>) {
        node n = find(path, ec);
        if (ec) return T{};
        return n.as<T>(ec);
    }
    template <class T>
        requires(!std::is_same_v<T, std::string_view>)
    T get(const path_arg &path, std::error_code &ec) const && noexcept(!std::is_same_v<T, std::string>) {
        return static_cast<const blob &>(*this).get<T>(path, ec);
    }
    template <class T>
        requires std::is_same_v<T, std::string_view>
    T get(const path_arg &, std::error_code &) const && = delete;
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T get(const path_arg &path) const & {
        std::error_code ec;
        T value = get<T>(path, ec);
        detail::or_throw(ec, "typed read", path.c_str());
        return value;
    }
    template <class T>
        requires(!std::is_same_v<T, std::string_view>)
    T get(const path_arg &path) const && {
        return static_cast<const blob &>(*this).get<T>(path);
    }
    template <class T>
        requires std::is_same_v<T, std::string_view>
    T get(const path_arg &) const && = delete;
#endif

    // The value at the path as a T, or fallback when the path names nothing.
    // A node that is there but cannot be read as a T (a frame, another size)
    // is an error: ec tells it and fallback is given.
    template <class T>
    T value_or(const path_arg &path, T fallback, std::error_code &ec) const
        noexcept(!std::is_same_v<T, std::string>) {
        static_assert(!std::is_same_v<T, std::string_view>, "vodov32: value_or gives text as std::string");
        node n = find(path, ec);
        if (ec == errc::not_found) {
            ec.clear();
            return fallback;
        }
        if (ec) return fallback;
        T value = n.as<T>(ec);
        return ec ? fallback : value;
    }
    std::string value_or(const path_arg &path, const char *fallback, std::error_code &ec) const {
        return value_or<std::string>(path, std::string(fallback), ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T value_or(const path_arg &path, T fallback) const {
        std::error_code ec;
        T value = value_or<T>(path, std::move(fallback), ec);
        detail::or_throw(ec, "typed read", path.c_str());
        return value;
    }
    std::string value_or(const path_arg &path, const char *fallback) const {
        return value_or<std::string>(path, std::string(fallback));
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
        detail::or_throw(ec, "statistics", path.c_str());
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
    void add_value(const path_arg &path, const T &value, unsigned char type, std::error_code &ec) noexcept {
        static_assert(is_value_v<T> && std::is_trivially_copyable_v<T>,
                      "vodov32: add_value stores arithmetic types, enums and std::byte (or a type opted in with "
                      "vodov32::is_value); a pointer, view or span would store an address: use add_text");
        add_copy(path, std::as_bytes(std::span<const T, 1>(&value, 1)), type, ec);
    }

    // Replaces the value of the first slot at the path, as insert_or_assign
    // does, or adds the slot when the path names nothing: the slot then holds
    // a copy of the value's bytes and this data type, and the value it held
    // is released through its destructor (the library does not release it
    // on an update). A frame at the path is refused with not_slot.
    template <class T>
    void set(const path_arg &path, const T &value, unsigned char type, std::error_code &ec) noexcept {
        static_assert(is_value_v<T> && std::is_trivially_copyable_v<T>,
                      "vodov32: set stores arithmetic types, enums and std::byte (or a type opted in with "
                      "vodov32::is_value); a pointer, view or span would store an address: use set_text");
        replace_or_add(path, &value, sizeof(T), false, type, ec);
    }
    // set for a text value: its characters and one zero byte, as add_text.
    void set_text(const path_arg &path, std::string_view text, unsigned char type, std::error_code &ec) noexcept {
        replace_or_add(path, text.data(), text.size(), true, type, ec);
    }
    void set_text(const path_arg &path, std::string_view text, std::error_code &ec) noexcept {
        set_text(path, text, 's', ec);
    }

#if VODOV32_HPP_EXCEPTIONS
    void add_frame(const path_arg &path) {
        std::error_code ec;
        add_frame(path, ec);
        detail::or_throw(ec, "add frame", path.c_str());
    }
    void add_copy(const path_arg &path, std::span<const std::byte> bytes, unsigned char type) {
        std::error_code ec;
        add_copy(path, bytes, type, ec);
        detail::or_throw(ec, "add slot", path.c_str());
    }
    void add_borrowed(const path_arg &path, std::span<const std::byte> bytes, unsigned char type) {
        std::error_code ec;
        add_borrowed(path, bytes, type, ec);
        detail::or_throw(ec, "add slot", path.c_str());
    }
    void add_text(const path_arg &path, std::string_view text, unsigned char type = 's') {
        std::error_code ec;
        add_text(path, text, type, ec);
        detail::or_throw(ec, "add slot", path.c_str());
    }
    template <class T>
    void add_value(const path_arg &path, const T &value, unsigned char type) {
        std::error_code ec;
        add_value(path, value, type, ec);
        detail::or_throw(ec, "add slot", path.c_str());
    }
    template <class T>
    void set(const path_arg &path, const T &value, unsigned char type) {
        std::error_code ec;
        set(path, value, type, ec);
        detail::or_throw(ec, "set", path.c_str());
    }
    void set_text(const path_arg &path, std::string_view text, unsigned char type = 's') {
        std::error_code ec;
        set_text(path, text, type, ec);
        detail::or_throw(ec, "set", path.c_str());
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
    // children) to the frame at to, within the blob or in another one. Each
    // copied slot owns a fresh buffer from the library; a slot whose source
    // had no destructor (add_borrowed) or this header's own (add_copy,
    // add_text, add_value, set) gets the library's release function, so the
    // buffer goes back where it came from; a caller's own destructor is kept,
    // as blbCopyNode keeps it, and then receives the library's buffer. What
    // was copied before a failure stays, with the same owners.
    void copy(const path_arg &from, blob &target, const path_arg &to, std::error_code &ec) const noexcept {
        if (!from.ok() || !to.ok()) {
            ec = !from.ok() ? from.error() : to.error();
            return;
        }
        // The copies are appended to the target frame: those after its last
        // child of now.
        BlbNode *frame = target.b_ != nullptr ? blbFindNode(target.b_, to.c_str()) : nullptr;
        BlbNode *last = frame != nullptr && frame->type == 'f' ? frame->lastChild : nullptr;
        // Both cursors end where they were: the source is left as it was.
        const int status = blbCopyNodeByName(const_cast<BlbBlob *>(b_), from.c_str(), target.b_, to.c_str());
        const int stored = blbLastError;
        if (frame != nullptr && frame->type == 'f')
            adopt_copies(target.b_, frame, last != nullptr ? last->next : frame->firstChild);
        blbLastError = stored;
        detail::set(ec, status);
    }
    void copy(const path_arg &from, const path_arg &to, std::error_code &ec) noexcept {
        copy(from, *this, to, ec);
    }

#if VODOV32_HPP_EXCEPTIONS
    void remove(const path_arg &path) {
        std::error_code ec;
        remove(path, ec);
        detail::or_throw(ec, "remove", path.c_str());
    }
    void move(const path_arg &from, blob &target, const path_arg &to) {
        std::error_code ec;
        move(from, target, to, ec);
        detail::or_throw(ec, "move", from.c_str());
    }
    void move(const path_arg &from, const path_arg &to) {
        std::error_code ec;
        move(from, *this, to, ec);
        detail::or_throw(ec, "move", from.c_str());
    }
    void copy(const path_arg &from, blob &target, const path_arg &to) const {
        std::error_code ec;
        copy(from, target, to, ec);
        detail::or_throw(ec, "copy", from.c_str());
    }
    void copy(const path_arg &from, const path_arg &to) {
        std::error_code ec;
        copy(from, *this, to, ec);
        detail::or_throw(ec, "copy", from.c_str());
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
    // set and set_text: a copy of size bytes (and a zero byte for a text).
    void replace_or_add(const path_arg &path, const void *bytes, std::size_t size, bool text, unsigned char type,
                        std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        if (b_ == nullptr) {
            ec = make_error_code(errc::no_blob);
            return;
        }
        BlbNode *n = blbFindNode(b_, path.c_str());
        if (n == nullptr) {
            if (blbLastError != BLB_ERR_NOT_FOUND) {
                ec = detail::last_error();
            } else if (text) {
                add_text(path, std::string_view(static_cast<const char *>(bytes), size), type, ec);
            } else {
                add_copy(path, std::span<const std::byte>(static_cast<const std::byte *>(bytes), size), type, ec);
            }
            return;
        }
        if (n->type != 's') {
            ec = make_error_code(errc::not_slot);
            return;
        }
        const std::size_t total = size + (text ? 1 : 0);
        if (!detail::fits32(total)) {
            ec = std::make_error_code(std::errc::value_too_large);
            return;
        }
        unsigned char *copy = static_cast<unsigned char *>(std::malloc(total == 0 ? 1 : total));
        if (copy == nullptr) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return;
        }
        if (size != 0) std::memcpy(copy, bytes, size);
        if (text) copy[size] = 0;
        void *const old = n->data;
        const BlbDestructor old_release = n->destructor;
        const int status = blbUpdateData(b_, n, copy, static_cast<std::uint32_t>(total), type);
        if (status != 0) {
            std::free(copy);
            detail::set(ec, status);
            return;
        }
        blbSetDestructor(b_, n, &vodov32_hpp_release_copy);
        if (old_release != nullptr) old_release(old);
        ec.clear();
    }

    // Gives every slot from first to the end of frame's children, and below
    // them, whose destructor is none or this header's, the library's release
    // function. Walks by the links, without recursion.
    static void adopt_copies(BlbBlob *owner, const BlbNode *frame, BlbNode *first) noexcept {
        const BlbDestructor release = detail::library_free();
        BlbNode *n = first;
        while (n != nullptr) {
            if (n->type == 's') {
                if (n->destructor == nullptr || n->destructor == &vodov32_hpp_release_copy)
                    blbSetDestructor(owner, n, release);
            } else if (n->firstChild != nullptr) {
                n = n->firstChild;
                continue;
            }
            while (n != frame && n->next == nullptr) n = n->parent;
            n = n == frame ? nullptr : n->next;
        }
    }

    static blob read_text_file(const std::filesystem::path &path, std::error_code &ec, text_verdict *where) {
        if (where != nullptr) *where = text_verdict{};
#if defined(_WIN32)
        const std::string name = path.string();
        const char *c_path = name.c_str();
        std::FILE *file = _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
#else
        const char *c_path = path.c_str();
        std::FILE *file = std::fopen(c_path, "rb");
#endif
        if (file == nullptr) {
            ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
            return blob(nullptr);
        }
        // The check first: it tells a cut text from a complete one and sees
        // a read error (a directory) as one; the reader then builds the blob.
        errno = 0;
        const text_verdict verdict = check_text(file);
        const int read_errno = errno;
        std::fclose(file);
        if (where != nullptr) *where = verdict;
        if (verdict.result == -1 && verdict.status == 0) {
            ec = std::error_code(read_errno != 0 ? read_errno : EIO, std::generic_category());
            return blob(nullptr);
        }
        BlbBlob *raw = nullptr;
        errno = 0;
        blbLastError = BLB_OK;  // the reader stores no code of its own
        const int result = blbFileToBlob(c_path, &raw, &vodov32_hpp_quiet_handler);
        blob read(raw);
        if (result == BLB_PARSE_EOF && raw != nullptr && verdict.complete) {
            ec.clear();
            return read;
        }
        if (result != verdict.result && where != nullptr) *where = text_verdict{};  // the file changed meanwhile
        if (result == BLB_PARSE_EOF && raw != nullptr) ec = make_error_code(errc::parse_eof);
        else if (result == 0) ec = make_error_code(errc::text_stopped);
        else if (result == -1 && raw != nullptr) ec = detail::last_error();
        else if (result == -1) ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        else if (result == BLB_PARSE_EOF) ec = std::make_error_code(std::errc::not_enough_memory);
        else ec = {result, error_category()};
        return blob(nullptr);
    }

    BlbBlob *b_ = nullptr;
};

// Opens a frame for the life of the scope. Its rule, decided by depth alone
// (the number of frames above a frame; the root frame's is 0), never by a
// node's address: when the scope ends, the cursor climbs by its parent links
// until it is at the depth it had when the scope began; a cursor at that
// depth or above stays where it is. It never descends, and the climb costs
// at most the depth. A frame opened by a relative path lies inside the frame
// that was current, and that frame and the cursor's other ancestors cannot be
// deleted or moved while the cursor is below them; so when the cursor stayed
// inside the opened frame (the usual case, whatever was deleted or made
// elsewhere meanwhile), the scope ends on the frame that was current before.
// After an absolute path to elsewhere, or when the cursor was moved out by
// other calls, it ends on the cursor's own ancestor at that depth. Not
// copyable, not movable; made by blob::open or directly, and ended before its
// blob is.
class frame_scope {
public:
    // Opens the frame at the path. On failure ec is set, the cursor stays
    // where it was and the scope holds nothing.
    frame_scope(blob &b, const path_arg &path, std::error_code &ec) noexcept { enter(b.get(), path, ec); }
#if VODOV32_HPP_EXCEPTIONS
    frame_scope(blob &b, const path_arg &path) {
        std::error_code ec;
        enter(b.get(), path, ec);
        detail::or_throw(ec, "open frame", path.c_str());
    }
#endif
    frame_scope(const frame_scope &) = delete;
    frame_scope &operator=(const frame_scope &) = delete;
    ~frame_scope() { restore(); }

    explicit operator bool() const noexcept { return blob_ != nullptr; }
    // The depth the cursor goes back to when the scope ends.
    std::size_t depth() const noexcept { return depth_; }
    // The cursor's frame at the depth of the frame opened: that frame while
    // the cursor stays inside it; empty when the scope holds nothing or the
    // cursor is above that depth.
    node frame() const noexcept {
        if (blob_ == nullptr) return {};
        const BlbNode *at = blob_->current;
        std::size_t d = depth_of(at);
        if (d < opened_depth_) return {};
        for (; d > opened_depth_; --d) at = at->parent;
        return node(at);
    }

private:
    static std::size_t depth_of(const BlbNode *n) noexcept {
        std::size_t d = 0;
        for (const BlbNode *up = n != nullptr ? n->parent : nullptr; up != nullptr; up = up->parent) ++d;
        return d;
    }
    void enter(BlbBlob *raw, const path_arg &path, std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        const std::size_t before = raw != nullptr ? depth_of(raw->current) : 0;
        int status = blbOpenFrameByName(raw, path.c_str());
        detail::set(ec, status);
        if (status == 0) {
            blob_ = raw;
            depth_ = before;
            opened_depth_ = depth_of(raw->current);
        }
    }
    void restore() noexcept {
        if (blob_ == nullptr) return;
        BlbNode *target = blob_->current;
        for (std::size_t d = depth_of(target); d > depth_; --d) target = target->parent;
        if (target != blob_->current) blbOpenCurrentFrame(blob_, &target);
        blob_ = nullptr;
    }

    BlbBlob *blob_ = nullptr;
    std::size_t depth_ = 0;
    std::size_t opened_depth_ = 0;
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

} // inline namespace VODOV32_HPP_ABI
} // namespace vodov32

#endif /* VODOV32_HPP */
