/*
 * vodov32.hpp: the C++20 face of vodov32, header-only, over the C functions of
 * vodov32.h. It compiles into the application and adds no export.
 *
 *   vodov32::blob           owns a BlbBlob and destroys it (move-only; clone()
 *                           makes an equal blob)
 *   vodov32::node           a read-only view of one node; children() walks a
 *                           frame's children as a forward range by the links
 *   vodov32::stream_buffer  owns a binary stream made by to_stream()
 *   vodov32::frame_scope    opens a frame; when it ends, the cursor climbs
 *                           back to the depth it had before
 *   vodov32::check_text     the library's report on a text: its result, and
 *                           the line and column where reading stopped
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
 * Lookups (find) give an empty node instead of failing. Every outcome is
 * taken from blbStatus(), the calling thread's own status, so two blobs may
 * be used on two threads at once (each blob by one thread at a time).
 *
 * Typed values. set, add_value, get, value_or and node::as take arithmetic
 * types, enumerations, std::byte and the types a program opts in with
 * is_value. Values of more than one byte are stored and read in network
 * byte order (most significant byte first, as the stream's own words and
 * blbHostToNetOrder), so a file reads the same on every machine; the option
 * vodov32::native_order keeps this machine's order instead (for values
 * stored by release 1.1.0, which stored them so). A type opted in with
 * is_value is stored as it lies in memory. Each value gets a data-type byte
 * unless the call names one:
 *
 *   integers of any width (char types included) and enumerations   'i'
 *   float 'f', double 'd', long double 'e'     bool 'b'     std::byte 'x'
 *   text (std::string, std::string_view, a C string or literal)     's'
 *   a type opted in with is_value                                   'x'
 *
 * A read may name the byte it expects (a slot of another byte is an error,
 * type_mismatch); a read that names none takes any byte. Text goes to set and
 * add_value as to set_text and add_text, and reads as std::string or
 * std::string_view. A typed read of an enumeration without a fixed
 * underlying type does not compile: four bytes may hold a number outside it.
 *
 * Views. node::data(), node::text() and get<std::string_view> point into a
 * slot's bytes. They live until the slot is released (removed, or its blob
 * destroyed) or its value is replaced: set and set_text on that slot release
 * the bytes the view points to. Moving the slot within or between blobs,
 * copying it, and every change to other nodes leave a view valid. No call on
 * a temporary blob or stream buffer hands out a view into it.
 *
 * Ownership. add_copy, add_text, add_value, set and set_text give the slot a
 * copy of the caller's bytes, made with this program's malloc and released by
 * a destructor defined here with this program's free, so on Windows the copy
 * never crosses C runtimes. add_borrowed stores the caller's pointer: the
 * bytes must outlive the slot. A copy made by blob::copy or blob::clone holds
 * the library's buffer and, unless the caller gave the source a destructor of
 * its own, a release function of the library's (blbFree after copy, the one
 * its stream reader gives after clone); the stream buffer and every text the
 * library hands out go back through blbFree.
 *
 * Text values. A value read from the text form whose bytes all lie below
 * 0x80 and whose last byte is not zero gains one zero byte, counted in its
 * size; node::size() and node::data() show it. add_text stores that zero byte
 * itself, so a text value reads back unchanged from both forms;
 * node::text() leaves it out and node::has_trailing_zero() tells whether it
 * was there. A typed value can gain the byte too; typed reads take a value
 * of sizeof(T) + 1 bytes ending in zero.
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

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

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
// their numbers, and the conditions of this header's own.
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
    // the rest of the text was not read.
    text_stopped = 256,
    // A typed read of a slot whose size is not the size of the type.
    size_mismatch = 257,
    // A typed read of bytes that are no value of the type (a bool other than
    // 0 or 1).
    bad_value = 258,
    // A read that names a data-type byte, of a slot with another one.
    type_mismatch = 259,
};

namespace status_detail {

// This header's own conditions; the library's codes are named by the library.
struct own_row {
    int code;
    const char *name;
    const char *message;
};
inline constexpr own_row own_table[] = {
    {256, "text_stopped", "A character where a top-level entry could begin begins none; the rest was not read."},
    {257, "size_mismatch", "The slot's size is not the size of the type read."},
    {258, "bad_value", "The slot's bytes are no value of the type read (a bool other than 0 or 1)."},
    {259, "type_mismatch", "The slot's data-type byte is not the one the read expects."},
};

inline std::string_view view_of(const char *s) noexcept { return s != nullptr ? std::string_view(s) : std::string_view(); }

inline const own_row *find_own(int code) noexcept {
    for (const own_row &row : own_table)
        if (row.code == code) return &row;
    return nullptr;
}

// The name of any code of this library's category, its own included.
inline std::string_view any_name(int code) noexcept {
    if (const own_row *row = find_own(code)) return row->name;
    return view_of(blbStatusName(code));
}

} // namespace status_detail

// The name of a status code or text-reader result as vodov32.h spells it
// ("BLB_ERR_NOT_FOUND"), as the library gives it; empty for a number the
// library never produces.
inline std::string_view status_name(int code) noexcept { return status_detail::view_of(blbStatusName(code)); }

// What a status code, text-reader result or errc value means, in plain
// words; empty for a number this library never produces.
inline std::string_view describe(int code) noexcept {
    if (const status_detail::own_row *row = status_detail::find_own(code)) return row->message;
    return status_detail::view_of(blbStatusMessage(code));
}

namespace status_detail {

class category_impl final : public std::error_category {
public:
    const char *name() const noexcept override { return "vodov32"; }
    std::string message(int code) const override {
        const std::string_view name = any_name(code);
        if (name.empty()) return "unknown vodov32 status " + std::to_string(code);
        return std::string(name) + ": " + std::string(describe(code));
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
    return status_detail::any_name(ec.value());
}

// ---------------------------------------------------------------------------
// Typed values

// The types that typed values (add_value, set, get, value_or) take:
// arithmetic types, enumerations and std::byte; a program opts in a trivially
// copyable type of its own by specialising is_value (stored as it lies in
// memory). Pointers, views and spans are not values (their bytes are an
// address); text has functions of its own and goes to set and add_value too.
template <class T>
struct is_value : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::byte>> {};
template <class T>
inline constexpr bool is_value_v = is_value<std::remove_cv_t<T>>::value;

// Whether values are kept in network byte order (the default) or in this
// machine's.
enum class byte_order { network, native };
inline constexpr byte_order network_order = byte_order::network;
inline constexpr byte_order native_order = byte_order::native;

// What a typed call says about its value: the data-type byte to store or to
// expect (none: the type's default when storing, any byte when reading) and
// the byte order. Made from a byte ('i'), an order (native_order) or both
// ({'i', native_order}).
class value_options {
public:
    constexpr value_options() noexcept = default;
    constexpr value_options(char type) noexcept : type_(static_cast<unsigned char>(type)), has_type_(true) {}
    constexpr value_options(unsigned char type) noexcept : type_(type), has_type_(true) {}
    // A byte given as an int, as vodov32.h's functions take it (its low byte).
    constexpr value_options(int type) noexcept : type_(static_cast<unsigned char>(type)), has_type_(true) {}
    constexpr value_options(byte_order order) noexcept : order_(order) {}
    constexpr value_options(char type, byte_order order) noexcept : value_options(type) { order_ = order; }
    constexpr value_options(unsigned char type, byte_order order) noexcept : value_options(type) { order_ = order; }

    constexpr bool has_type() const noexcept { return has_type_; }
    constexpr unsigned char type() const noexcept { return type_; }
    constexpr byte_order order() const noexcept { return order_; }

private:
    unsigned char type_ = 0;
    bool has_type_ = false;
    byte_order order_ = byte_order::network;
};

namespace status_detail {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "vodov32: typed values need a machine of one byte order");

template <class T>
inline constexpr bool is_text_v = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                  std::is_same_v<T, const char *> || std::is_same_v<T, char *> ||
                                  (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);
template <class T>
inline constexpr bool is_text_read_v = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

// An enumeration with a fixed underlying type takes any value of that type;
// one without (enum E { a, b }) only those of its range, so bytes read into
// it could make a value it cannot hold.
template <class T>
concept fixed_enum = std::is_enum_v<T> && requires { T{std::underlying_type_t<T>{}}; };
template <class T>
inline constexpr bool is_readable_v =
    (is_value_v<T> && std::is_trivially_copyable_v<T>) || is_text_read_v<T>;
template <class T>
inline constexpr bool is_storable_v = (is_value_v<T> && std::is_trivially_copyable_v<T>) || is_text_v<T>;

// Numbers and enumerations of more than one byte change order; a type opted
// in with is_value keeps its layout.
template <class T>
inline constexpr bool reorders_v = (std::is_arithmetic_v<T> || std::is_enum_v<T>) && sizeof(T) > 1;

// The default data-type byte of a type (see the table at the head).
template <class T>
constexpr unsigned char default_type() noexcept {
    using U = std::remove_cv_t<T>;
    if constexpr (is_text_v<U>) return 's';
    else if constexpr (std::is_same_v<U, bool>) return 'b';
    else if constexpr (std::is_same_v<U, std::byte>) return 'x';
    else if constexpr (std::is_same_v<U, float>) return 'f';
    else if constexpr (std::is_same_v<U, double>) return 'd';
    else if constexpr (std::is_same_v<U, long double>) return 'e';
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) return 'i';
    else return 'x';
}

inline void reverse_bytes(unsigned char *p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n / 2; ++i) std::swap(p[i], p[n - 1 - i]);
}

// The bytes of a value as stored: in network order unless asked otherwise.
template <class T>
void to_bytes(const T &value, byte_order order, unsigned char *out) noexcept {
    std::memcpy(out, &value, sizeof(T));
    if constexpr (reorders_v<T> && std::endian::native == std::endian::little)
        if (order == byte_order::network) reverse_bytes(out, sizeof(T));
}
template <class T>
T from_bytes(const void *stored, byte_order order) noexcept {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, stored, sizeof(T));
    if constexpr (reorders_v<T> && std::endian::native == std::endian::little)
        if (order == byte_order::network) reverse_bytes(bytes, sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace status_detail

// ---------------------------------------------------------------------------
// The text report

// What the library's text reader made of a text (its BlbTextReport): its
// result, whether the text ended between top-level entries, and where and
// why reading stopped.
struct text_verdict {
    // The reader's result: BLB_PARSE_EOF (32) at the end of the text, 0 for
    // a top-level character that begins no entry, a BLB_PARSE_* failure, or
    // -1 (an entry that cannot be added or closed, or a read error).
    int result = BLB_PARSE_EOF;
    // The text reads (result 32) and ends between top-level entries.
    bool complete = true;
    // The byte where reading stopped: its offset from 0, its line from 1
    // (counted by LF bytes) and its column from 1, in bytes. For a text that
    // ends, complete or cut, the position just past its last byte.
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // A sentence, the library's for its codes ("No colon follows a slot's
    // label."); empty when complete.
    std::string_view reason;
    // For result -1, the status the failing add or close stored (15, 25, 12,
    // 11), or 0 for a read error.
    int status = 0;
    explicit operator bool() const noexcept { return complete; }
};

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
// the line and column (1-based, in bytes) where the library's reader stopped,
// and the reader's result (code()). what() reads "FILE:LINE:COL: reason
// (BLB_PARSE_...)", or "LINE:COL: ..." for a text in memory.
class parse_error : public error {
public:
    parse_error(std::error_code ec, const std::string &what_arg, std::filesystem::path file, std::uint64_t line,
                std::uint64_t column, std::uint64_t offset)
        : error(ec, what_arg, std::move(file)), what_(what_arg), line_(line), column_(column), offset_(offset) {}
    // Exactly "FILE:LINE:COL: reason (NAME)", as compilers print positions.
    const char *what() const noexcept override { return what_.what(); }
    std::uint64_t line() const noexcept { return line_; }
    std::uint64_t column() const noexcept { return column_; }
    std::uint64_t offset() const noexcept { return offset_; }

private:
    std::runtime_error what_;  // copied without throwing, as an exception must be
    std::uint64_t line_;
    std::uint64_t column_;
    std::uint64_t offset_;
};
#endif

namespace detail {

// The status the library stored on this thread for the call that just
// failed. A failure never reads as success, even where it stored none.
inline std::error_code last_error() noexcept {
    const int code = blbStatus();
    if (code == BLB_OK) return make_error_code(errc::failed);
    return {code, error_category()};
}

inline void set(std::error_code &ec, int status) noexcept {
    if (status == 0) ec.clear();
    else ec = last_error();
}

// The outcome of a save: a system call's errno where one failed, else the
// library's status.
inline void set_saved(std::error_code &ec, int status) noexcept {
    if (status == 0) ec.clear();
    else if (blbStatus() == BLB_ERR_FAILED && errno != 0) ec = std::error_code(errno, std::generic_category());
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

// A buffer the library handed out, released with blbFree.
struct library_buffer {
    char *bytes = nullptr;
    library_buffer() = default;
    library_buffer(const library_buffer &) = delete;
    library_buffer &operator=(const library_buffer &) = delete;
    ~library_buffer() { blbFree(bytes); }
};

// A buffer of this program's own that grows, for a text read from a stream.
struct grown_buffer {
    char *bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    grown_buffer() = default;
    grown_buffer(const grown_buffer &) = delete;
    grown_buffer &operator=(const grown_buffer &) = delete;
    ~grown_buffer() { std::free(bytes); }
};

// Reads what the stream holds from where it stands to its end. 0, ENOMEM
// when the text does not fit in memory, or the read's errno (EIO where it
// left none).
inline int read_all(std::FILE *in, grown_buffer &out) noexcept {
    for (;;) {
        if (out.size == out.capacity) {
            const std::size_t grown = out.capacity < 65536 ? 65536 : out.capacity * 2;
            if (grown <= out.capacity) return ENOMEM;
            void *bigger = std::realloc(out.bytes, grown);
            if (bigger == nullptr) return ENOMEM;
            out.bytes = static_cast<char *>(bigger);
            out.capacity = grown;
        }
        errno = 0;
        const std::size_t got = std::fread(out.bytes + out.size, 1, out.capacity - out.size, in);
        out.size += got;
        if (got != 0) continue;
        if (std::ferror(in)) return errno != 0 ? errno : EIO;
        return 0;
    }
}

// One read by the library's reader, from memory or from a file, with its
// report and the status it stored.
struct text_read {
    BlbBlob *blob = nullptr;
    int result = -1;
    int status = BLB_OK;
    int read_errno = 0;  // for -1 without a blob: why the file did not read
    BlbTextReport report{};
};

inline text_read read_text(std::string_view text) noexcept {
    text_read r;
    r.report.size = sizeof r.report;
    r.result = blbReadText(text.data(), text.size(), &r.blob, &vodov32_hpp_quiet_handler, &r.report);
    r.status = blbStatus();
    return r;
}
inline text_read read_text_file(const char *path) noexcept {
    text_read r;
    r.report.size = sizeof r.report;
    errno = 0;
    r.result = blbReadTextFile(path, &r.blob, &vodov32_hpp_quiet_handler, &r.report);
    r.read_errno = errno;
    r.status = blbStatus();
    return r;
}

inline text_verdict verdict_of(const text_read &r) noexcept {
    text_verdict v;
    v.result = r.result;
    v.complete = r.result == BLB_PARSE_EOF && r.report.complete != 0 && r.blob != nullptr;
    v.offset = r.report.offset;
    v.line = r.report.line;
    v.column = r.report.column;
    if (v.complete) return v;
    if (r.result == -1 && r.blob != nullptr) {
        v.status = r.status;
        v.reason = describe(r.status);
    } else if (r.result == -1) {
        v.reason = "The text cannot be read.";
    } else if (r.result == BLB_PARSE_EOF && r.blob == nullptr) {
        v.result = BLB_PARSE_NO_MEMORY;
        v.reason = describe(BLB_PARSE_NO_MEMORY);
    } else if (r.result == BLB_PARSE_EOF) {
        v.reason = "The text ends inside an entry.";
    } else {
        v.reason = describe(r.result == 0 ? static_cast<int>(errc::text_stopped) : r.result);
    }
    return v;
}

// What a read that did not give a complete text means as an error.
inline std::error_code text_error(const text_read &r) noexcept {
    if (r.result == BLB_PARSE_EOF && r.blob != nullptr) return make_error_code(errc::parse_eof);
    if (r.result == 0) return make_error_code(errc::text_stopped);
    if (r.result == -1 && r.blob != nullptr) {
        if (r.status == BLB_OK) return make_error_code(errc::failed);
        return {r.status, error_category()};
    }
    if (r.result == -1 && r.read_errno != 0) return {r.read_errno, std::generic_category()};
    if (r.result == -1 || r.result == BLB_PARSE_EOF) return std::make_error_code(std::errc::not_enough_memory);
    return {r.result, error_category()};
}

// A file name as the C functions take it. On Windows the narrow form of the
// name (which the library opens); a name without one is refused.
struct native_name {
#if defined(_WIN32)
    std::string storage;
#endif
    const char *c_str = nullptr;
    native_name(const std::filesystem::path &path, std::error_code &ec) noexcept {
#if defined(_WIN32)
#  if VODOV32_HPP_EXCEPTIONS
        try {
            storage = path.string();
        } catch (const std::bad_alloc &) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return;
        } catch (const std::exception &) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return;
        }
#  else
        storage = path.string();
#  endif
        c_str = storage.c_str();
#else
        c_str = path.c_str();
#endif
        ec.clear();
    }
};

inline std::FILE *open_for_reading(const std::filesystem::path &path) noexcept {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

} // namespace detail

// The library's report on a text, without keeping a blob: its result,
// whether it is complete, and where and why reading stopped. The reader
// builds the blob and lets it go.
inline text_verdict check_text(std::string_view text) noexcept {
    detail::text_read r = detail::read_text(text);
    const text_verdict v = detail::verdict_of(r);
    if (r.blob != nullptr) blbDestroy(r.blob);
    return v;
}

// The same for what a stream holds from where it stands to its end, read
// into memory first. A read error gives result -1 with status 0 (errno as
// the C library left it), a text too large for memory result 34.
inline text_verdict check_text(std::FILE *file) noexcept {
    text_verdict v;
    v.result = -1;
    v.complete = false;
    if (file == nullptr) {
        v.reason = "No stream.";
        return v;
    }
    detail::grown_buffer text;
    const int error = detail::read_all(file, text);
    if (error == ENOMEM) {
        v.result = BLB_PARSE_NO_MEMORY;
        v.reason = describe(BLB_PARSE_NO_MEMORY);
        return v;
    }
    if (error != 0) {
        v.reason = "The text cannot be read.";
        errno = error;
        return v;
    }
    return check_text(std::string_view(text.bytes, text.size));
}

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
// cursor; only statistics() calls the library. Valid while the node lives;
// the bytes of a slot, as data() and text() give them, until its value is
// replaced (see Views at the head). An empty view answers every question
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

    // A slot's bytes as a T (see is_value and Typed values at the head);
    // fails with not_slot for a frame, not_found for an empty view,
    // type_mismatch when the options name a data-type byte the slot does not
    // have, and size_mismatch when the size is not sizeof(T). The size
    // sizeof(T) + 1 with a last byte of zero is taken too: a value whose
    // bytes all lie below 0x80 reads back from the text form as a text
    // value, with one zero byte appended. A bool is read only from a byte 0
    // or 1 (bad_value otherwise). T = std::string or std::string_view reads
    // the slot's text without the zero byte a text value ends with
    // (node::text()); the view points into the slot.
    template <class T>
    T as(value_options options, std::error_code &ec) const noexcept(!std::is_same_v<T, std::string>) {
        static_assert(!std::is_enum_v<T> || !is_value_v<T> || status_detail::fixed_enum<T>,
                      "vodov32: a typed read of an enumeration needs a fixed underlying type (enum class E, or "
                      "enum E : int): bytes read into one without could be a value outside it");
        static_assert(status_detail::is_readable_v<T>,
                      "vodov32: typed reads take arithmetic types, enums and std::byte (or a type opted in "
                      "with vodov32::is_value); a pointer, view or span is not a value: use add_text or set_text "
                      "for text, and read it as std::string or std::string_view");
        if (!is_slot()) {
            ec = make_error_code(n_ == nullptr ? errc::not_found : errc::not_slot);
            return T{};
        }
        if (options.has_type() && options.type() != n_->dataType) {
            ec = make_error_code(errc::type_mismatch);
            return T{};
        }
        if constexpr (status_detail::is_text_read_v<T>) {
            ec.clear();
            return T(text());
        } else {
            if (n_->size != sizeof(T) && !(n_->size == sizeof(T) + 1 && has_trailing_zero())) {
                ec = make_error_code(errc::size_mismatch);
                return T{};
            }
            if constexpr (std::is_same_v<std::remove_cv_t<T>, bool>) {
                unsigned char byte = 0;
                std::memcpy(&byte, n_->data, 1);
                if (byte > 1) {
                    ec = make_error_code(errc::bad_value);
                    return T{};
                }
                ec.clear();
                return byte == 1;
            } else {
                ec.clear();
                return status_detail::from_bytes<std::remove_cv_t<T>>(n_->data, options.order());
            }
        }
    }
    template <class T>
    T as(std::error_code &ec) const noexcept(!std::is_same_v<T, std::string>) {
        return as<T>(value_options(), ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T as(value_options options = {}) const {
        std::error_code ec;
        T value = as<T>(options, ec);
        detail::or_throw(ec, "typed read", label().empty() ? nullptr : n_->label);
        return value;
    }
#endif

    friend constexpr bool operator==(node, node) noexcept = default;

private:
    const BlbNode *n_ = nullptr;
};

// A frame's children, walked by the sibling links: a forward range and a
// borrowed view, usable with range-for (auto &, const auto & or a node by
// value) and the range algorithms. Its iterator holds the node it stands on
// and hands out a reference to it, valid until that iterator moves on: copy
// the node to keep it. It never moves the blob's cursor. Valid while the
// frame's child list is left unchanged.
class children_range {
public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = node;
        using difference_type = std::ptrdiff_t;
        using reference = const node &;
        using pointer = const node *;

        constexpr iterator() noexcept = default;
        constexpr explicit iterator(const BlbNode *n) noexcept : at_(n) {}
        const node &operator*() const noexcept { return at_; }
        const node *operator->() const noexcept { return &at_; }
        iterator &operator++() noexcept {
            at_ = node(at_.get()->next);
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend constexpr bool operator==(const iterator &a, const iterator &b) noexcept { return a.at_ == b.at_; }

    private:
        node at_;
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

// A binary stream made by blob::to_stream(): owns the library's buffer and
// releases it with blbFree. A contiguous range of const std::byte.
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

    // Gives the buffer up; the caller releases it with blbFree.
    unsigned char *release() noexcept {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }
    void reset() noexcept {
        blbFree(data_);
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
    // Copying a blob costs a walk of the whole tree and its own memory: it is
    // asked for by name, with clone().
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

    // An equal blob of its own: the same frames and slots with the same
    // labels, bytes and data-type bytes, each slot owning a copy that the
    // library releases, and the cursor on the same frame (the one-deep bookmark
    // is not carried). An empty blob (only its root frame) clones too. It
    // goes through the binary stream: time and passing memory linear in the
    // blob's size, walks without recursion. Fails with no_blob for an empty
    // handle and with failed where the stream cannot carry the blob (a label
    // holding the byte 0x80) or memory runs out.
    blob clone(std::error_code &ec) const noexcept {
        stream_buffer s = to_stream(ec);
        if (ec) return blob(nullptr);
        blob copy = from_stream(s.span(), ec);
        if (!ec) copy.follow_cursor(*this);
        return copy;
    }
#if VODOV32_HPP_EXCEPTIONS
    blob clone() const {
        std::error_code ec;
        blob copy = clone(ec);
        detail::or_throw(ec, "clone");
        return copy;
    }
#endif

    // --- making a blob from its two forms

    // A blob rebuilt from a binary stream of exactly these bytes.
    static blob from_stream(std::span<const std::byte> bytes, std::error_code &ec) noexcept {
        if (!detail::fits32(bytes.size())) {
            ec = make_error_code(errc::bad_stream);
            return blob(nullptr);
        }
        BlbBlob *b = blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                          static_cast<std::uint32_t>(bytes.size()), &vodov32_hpp_quiet_handler);
        if (b == nullptr) ec = detail::last_error();
        else ec.clear();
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

    // A blob read from a text in memory by the library's reader. Succeeds
    // only when the text reads and ends between top-level entries; otherwise
    // ec holds the reader's result (parse_eof for a text that ends inside an
    // entry, text_stopped for a top-level character that begins no entry) or
    // the library's status when an entry could not be added, and the blob is
    // empty. where, when given, receives the library's report: the line and
    // column where reading stopped.
    static blob from_text(std::string_view text, std::error_code &ec, text_verdict *where = nullptr) noexcept {
        return finish_text(detail::read_text(text), ec, where);
    }

    // The same for a text file, read once. A regular file (or what a link
    // leads to) is read by the library from its name; a pipe, FIFO, terminal
    // or other device (/dev/stdin, a process substitution) is read into
    // memory first, to its end, and given to the same reader. A file that
    // cannot be opened or read (a folder) gives the system's error.
    static blob from_text_file(const std::filesystem::path &path, std::error_code &ec,
                               text_verdict *where = nullptr) noexcept {
        if (where != nullptr) *where = text_verdict{};
        std::error_code status_ec;
        const std::filesystem::file_type type = std::filesystem::status(path, status_ec).type();
        using ft = std::filesystem::file_type;
        if (status_ec || type == ft::regular || type == ft::directory || type == ft::not_found) {
            const detail::native_name name(path, ec);
            if (ec) return blob(nullptr);
            return finish_text(detail::read_text_file(name.c_str), ec, where);
        }
        std::FILE *in = detail::open_for_reading(path);
        if (in == nullptr) {
            ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
            return blob(nullptr);
        }
        detail::grown_buffer text;
        const int error = detail::read_all(in, text);
        std::fclose(in);
        if (error != 0) {
            ec = std::error_code(error, std::generic_category());
            return blob(nullptr);
        }
        return from_text(std::string_view(text.bytes, text.size), ec, where);
    }
#if VODOV32_HPP_EXCEPTIONS
    // Throw parse_error (file, line, column) for a text that does not read
    // or is cut, and error (naming the file) for one that cannot be read.
    static blob from_text(std::string_view text) {
        std::error_code ec;
        text_verdict where;
        blob b = from_text(text, ec, &where);
        throw_text_error(ec, where, std::filesystem::path());
        return b;
    }
    static blob from_text_file(const std::filesystem::path &path) {
        std::error_code ec;
        text_verdict where;
        blob b = from_text_file(path, ec, &where);
        throw_text_error(ec, where, path);
        return b;
    }
#endif

    // A blob read from a binary stream file by the library (blbReadStreamFile):
    // a regular file, FIFO, pipe or device, read once. ec holds the stream
    // reader's code (bad_stream, short_stream, stream_version) for bytes
    // that are no stream, or the system's error for a file that does not
    // open or read (no_such_file_or_directory, is_a_directory).
    static blob from_stream_file(const std::filesystem::path &path, std::error_code &ec) noexcept {
        const detail::native_name name(path, ec);
        if (ec) return blob(nullptr);
        BlbBlob *b = nullptr;
        errno = 0;
        const int status = blbReadStreamFile(name.c_str, &b, &vodov32_hpp_quiet_handler);
        detail::set_saved(ec, status);
        return blob(b);
    }

    // Either form by path (blbReadFile): a file that begins with the
    // stream's first word is read as a stream, any other as a text, with
    // from_text_file's rules. where, when given, receives the verdict: for a
    // stream, complete when it reads, and line 0, which no text has.
    static blob from_file(const std::filesystem::path &path, std::error_code &ec,
                          text_verdict *where = nullptr) noexcept {
        if (where != nullptr) *where = text_verdict{};
        const detail::native_name name(path, ec);
        if (ec) return blob(nullptr);
        detail::text_read r;
        r.report.size = sizeof r.report;
        errno = 0;
        r.result = blbReadFile(name.c_str, &r.blob, &vodov32_hpp_quiet_handler, &r.report);
        r.read_errno = errno;
        r.status = blbStatus();
        if (r.report.line != 0) return finish_text(r, ec, where);
        // A stream: read whole, or refused with the stream reader's code.
        if (where != nullptr) {
            where->result = r.result;
            where->complete = r.blob != nullptr;
            where->offset = r.report.offset;
            where->line = where->column = 0;
            if (r.blob == nullptr) {
                where->status = r.status;
                where->reason = describe(r.status);
            }
        }
        detail::set_saved(ec, r.blob != nullptr ? 0 : -1);
        return blob(r.blob);
    }
#if VODOV32_HPP_EXCEPTIONS
    static blob from_stream_file(const std::filesystem::path &path) {
        std::error_code ec;
        blob b = from_stream_file(path, ec);
        detail::or_throw(ec, "stream read", path);
        return b;
    }
    // Throws parse_error for a text that does not read or is cut, and error
    // (naming the file) for a stream refused or a file that does not read.
    static blob from_file(const std::filesystem::path &path) {
        std::error_code ec;
        text_verdict where;
        blob b = from_file(path, ec, &where);
        if (where.line == 0) detail::or_throw(ec, "read", path);
        else throw_text_error(ec, where, path);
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

    // The text form as a string (blbWriteText), byte for byte what
    // write_text writes.
    std::string to_text(int width, std::error_code &ec) const {
        detail::library_buffer text;
        std::size_t size = 0;
        if (blbWriteText(b_, width, &text.bytes, &size) != 0) {
            ec = detail::last_error();
            return {};
        }
        ec.clear();
        return std::string(text.bytes, size);
    }
    std::string to_text(std::error_code &ec) const { return to_text(0, ec); }
#if VODOV32_HPP_EXCEPTIONS
    std::string to_text(int width = 0) const {
        std::error_code ec;
        std::string s = to_text(width, ec);
        detail::or_throw(ec, "text write");
        return s;
    }
#endif

    // Save the text form or the binary stream to the file at path through
    // the library's safe save (blbSaveText, blbSaveStream): a failure leaves
    // the previous file as it was. A system call that failed gives the
    // system's error, anything else the library's status.
    void to_text_file(const std::filesystem::path &path, int width, std::error_code &ec) const noexcept {
        const detail::native_name name(path, ec);
        if (ec) return;
        errno = 0;
        detail::set_saved(ec, blbSaveText(b_, name.c_str, width));
    }
    void to_text_file(const std::filesystem::path &path, std::error_code &ec) const noexcept {
        to_text_file(path, 0, ec);
    }
    void to_stream_file(const std::filesystem::path &path, std::error_code &ec) const noexcept {
        const detail::native_name name(path, ec);
        if (ec) return;
        errno = 0;
        detail::set_saved(ec, blbSaveStream(b_, name.c_str));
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
    // Whether the path names a node, as a container's contains reads.
    bool contains(const path_arg &path) const noexcept { return static_cast<bool>(find(path)); }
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

    // A slot's bytes read as a T (see node::as and Typed values at the
    // head); the options may name the data-type byte expected and the byte
    // order. A view (std::string_view) is not read from a temporary blob.
    template <class T>
    T get(const path_arg &path, value_options options, std::error_code &ec) const & noexcept(
        !std::is_same_v<T, std::string>) {
        node n = find(path, ec);
        if (ec) return T{};
        return n.as<T>(options, ec);
    }
    template <class T>
    T get(const path_arg &path, std::error_code &ec) const & noexcept(!std::is_same_v<T, std::string>) {
        return get<T>(path, value_options(), ec);
    }
    template <class T>
        requires(!std::is_same_v<T, std::string_view>)
    T get(const path_arg &path, value_options options, std::error_code &ec) const && noexcept(
        !std::is_same_v<T, std::string>) {
        return static_cast<const blob &>(*this).get<T>(path, options, ec);
    }
    template <class T>
        requires(!std::is_same_v<T, std::string_view>)
    T get(const path_arg &path, std::error_code &ec) const && noexcept(!std::is_same_v<T, std::string>) {
        return static_cast<const blob &>(*this).get<T>(path, value_options(), ec);
    }
    template <class T>
        requires std::is_same_v<T, std::string_view>
    T get(const path_arg &, value_options, std::error_code &) const && = delete;
    template <class T>
        requires std::is_same_v<T, std::string_view>
    T get(const path_arg &, std::error_code &) const && = delete;
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T get(const path_arg &path, value_options options = {}) const & {
        std::error_code ec;
        T value = get<T>(path, options, ec);
        detail::or_throw(ec, "typed read", path.c_str());
        return value;
    }
    template <class T>
        requires(!std::is_same_v<T, std::string_view>)
    T get(const path_arg &path, value_options options = {}) const && {
        return static_cast<const blob &>(*this).get<T>(path, options);
    }
    template <class T>
        requires std::is_same_v<T, std::string_view>
    T get(const path_arg &, value_options = {}) const && = delete;
#endif

    // The value at the path as a T, or fallback when the path names nothing.
    // A node that is there but cannot be read as a T (a frame, another size,
    // another data-type byte than the options name) is an error: ec tells it
    // and fallback is given.
    template <class T>
    T value_or(const path_arg &path, T fallback, value_options options, std::error_code &ec) const
        noexcept(!std::is_same_v<T, std::string>) {
        static_assert(!std::is_same_v<T, std::string_view>, "vodov32: value_or gives text as std::string");
        node n = find(path, ec);
        if (ec == errc::not_found) {
            ec.clear();
            return fallback;
        }
        if (ec) return fallback;
        T value = n.as<T>(options, ec);
        return ec ? fallback : value;
    }
    template <class T>
    T value_or(const path_arg &path, T fallback, std::error_code &ec) const noexcept(!std::is_same_v<T, std::string>) {
        return value_or<T>(path, std::move(fallback), value_options(), ec);
    }
    std::string value_or(const path_arg &path, const char *fallback, value_options options, std::error_code &ec) const {
        return value_or<std::string>(path, std::string(fallback), options, ec);
    }
    std::string value_or(const path_arg &path, const char *fallback, std::error_code &ec) const {
        return value_or<std::string>(path, std::string(fallback), value_options(), ec);
    }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T value_or(const path_arg &path, T fallback, value_options options = {}) const {
        std::error_code ec;
        T value = value_or<T>(path, std::move(fallback), options, ec);
        detail::or_throw(ec, "typed read", path.c_str());
        return value;
    }
    std::string value_or(const path_arg &path, const char *fallback, value_options options = {}) const {
        return value_or<std::string>(path, std::string(fallback), options);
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
        add_owned(path, bytes.data(), bytes.size(), false, type, ec);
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
        add_owned(path, text.data(), text.size(), true, type, ec);
    }
    void add_text(const path_arg &path, std::string_view text, std::error_code &ec) noexcept {
        add_text(path, text, 's', ec);
    }

    // Appends a copy of a typed value (see Typed values at the head): a
    // number in network byte order unless the options say native_order, with
    // the type's default data-type byte unless they name one. Text goes where
    // add_text goes.
    template <class T>
    void add_value(const path_arg &path, const T &value, value_options options, std::error_code &ec) noexcept {
        static_assert(status_detail::is_storable_v<T>,
                      "vodov32: add_value stores arithmetic types, enums, std::byte and text (or a type opted in "
                      "with vodov32::is_value); a pointer, view or span would store an address: use add_text");
        store<T>(path, value, options, false, ec);
    }
    template <class T>
    void add_value(const path_arg &path, const T &value, std::error_code &ec) noexcept {
        add_value(path, value, value_options(), ec);
    }

    // Replaces the value of the first slot at the path, as insert_or_assign
    // does, or adds the slot when the path names nothing: the slot then holds
    // a copy of the value's bytes (as add_value makes them) and its data-type
    // byte, and the bytes it held are released through its destructor (the
    // library does not release them on an update): views of them end here.
    // Text goes where set_text goes. A frame at the path is refused with
    // not_slot.
    template <class T>
    void set(const path_arg &path, const T &value, value_options options, std::error_code &ec) noexcept {
        static_assert(status_detail::is_storable_v<T>,
                      "vodov32: set stores arithmetic types, enums, std::byte and text (or a type opted in with "
                      "vodov32::is_value); a pointer, view or span would store an address: use set_text");
        store<T>(path, value, options, true, ec);
    }
    template <class T>
    void set(const path_arg &path, const T &value, std::error_code &ec) noexcept {
        set(path, value, value_options(), ec);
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
    void add_value(const path_arg &path, const T &value, value_options options = {}) {
        std::error_code ec;
        add_value(path, value, options, ec);
        detail::or_throw(ec, "add slot", path.c_str());
    }
    template <class T>
    void set(const path_arg &path, const T &value, value_options options = {}) {
        std::error_code ec;
        set(path, value, options, ec);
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
    // add_text, add_value, set) gets the library's release function blbFree,
    // so the buffer goes back where it came from; a caller's own destructor
    // is kept, as blbCopyNode keeps it, and then receives the library's
    // buffer. What was copied before a failure stays, with the same owners.
    void copy(const path_arg &from, blob &target, const path_arg &to, std::error_code &ec) const noexcept {
        if (!from.ok() || !to.ok()) {
            ec = !from.ok() ? from.error() : to.error();
            return;
        }
        // The copies are appended to the target frame: those after its last
        // child of now. A copy only adds nodes, so that child stays.
        BlbNode *frame = target.b_ != nullptr ? blbFindNode(target.b_, to.c_str()) : nullptr;
        if (frame != nullptr && frame->type != 'f') frame = nullptr;
        BlbNode *last = frame != nullptr ? frame->lastChild : nullptr;
        // Both cursors end where they were: the source is left as it was.
        const int status = blbCopyNodeByName(const_cast<BlbBlob *>(b_), from.c_str(), target.b_, to.c_str());
        const std::error_code outcome = status == 0 ? std::error_code() : detail::last_error();
        if (frame != nullptr) adopt_copies(target.b_, frame, last != nullptr ? last->next : frame->firstChild);
        ec = outcome;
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
    // A copy of size bytes (and a zero byte for a text) that this header's
    // destructor releases, its size in total; null with ec set when the size
    // does not fit a slot or memory ran out.
    static unsigned char *owned_copy(const void *bytes, std::size_t size, bool text, std::size_t &total,
                                     std::error_code &ec) noexcept {
        total = size + (text ? 1 : 0);
        if (!detail::fits32(total) || total < size) {
            ec = std::make_error_code(std::errc::value_too_large);
            return nullptr;
        }
        unsigned char *copy = static_cast<unsigned char *>(std::malloc(total == 0 ? 1 : total));
        if (copy == nullptr) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return nullptr;
        }
        if (size != 0) std::memcpy(copy, bytes, size);
        if (text) copy[size] = 0;
        return copy;
    }

    // A slot holding a copy of size bytes (and a zero byte for a text),
    // released by this header's destructor.
    void add_owned(const path_arg &path, const void *bytes, std::size_t size, bool text, unsigned char type,
                   std::error_code &ec) noexcept {
        if (!path.ok()) {
            ec = path.error();
            return;
        }
        std::size_t total = 0;
        unsigned char *copy = owned_copy(bytes, size, text, total, ec);
        if (copy == nullptr) return;
        const int status = blbAddSlot(b_, path.c_str(), copy, static_cast<std::uint32_t>(total), type,
                                      &vodov32_hpp_release_copy);
        if (status != 0) std::free(copy);
        detail::set(ec, status);
    }

    // add_value and set: text as text, a value as its bytes in the order
    // asked for.
    template <class T>
    void store(const path_arg &path, const T &value, value_options options, bool replace, std::error_code &ec) noexcept {
        const unsigned char type = options.has_type() ? options.type() : status_detail::default_type<T>();
        if constexpr (status_detail::is_text_v<T>) {
            std::string_view text;
            if constexpr (std::is_pointer_v<T>) {
                if (value == nullptr) {
                    ec = std::make_error_code(std::errc::invalid_argument);
                    return;
                }
            }
            text = value;
            if (replace) replace_or_add(path, text.data(), text.size(), true, type, ec);
            else add_owned(path, text.data(), text.size(), true, type, ec);
        } else {
            unsigned char bytes[sizeof(T)];
            status_detail::to_bytes(value, options.order(), bytes);
            if (replace) replace_or_add(path, bytes, sizeof bytes, false, type, ec);
            else add_owned(path, bytes, sizeof bytes, false, type, ec);
        }
    }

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
            if (blbStatus() != BLB_ERR_NOT_FOUND) ec = detail::last_error();
            else add_owned(path, bytes, size, text, type, ec);
            return;
        }
        if (n->type != 's') {
            ec = make_error_code(errc::not_slot);
            return;
        }
        std::size_t total = 0;
        unsigned char *copy = owned_copy(bytes, size, text, total, ec);
        if (copy == nullptr) return;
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
        BlbNode *n = first;
        while (n != nullptr) {
            if (n->type == 's') {
                if (n->destructor == nullptr || n->destructor == &vodov32_hpp_release_copy)
                    blbSetDestructor(owner, n, &blbFree);
            } else if (n->firstChild != nullptr) {
                n = n->firstChild;
                continue;
            }
            while (n != frame && n->next == nullptr) n = n->parent;
            n = n == frame ? nullptr : n->next;
        }
    }

    // Puts the cursor on the frame of this blob that lies where the source's
    // current frame lies. The clone has the source's shape, so one pre-order
    // walk of both in step, by the links, finds it.
    void follow_cursor(const blob &source) noexcept {
        const BlbNode *const target = source.b_->current;
        const BlbNode *s = source.b_->root;
        BlbNode *mine = b_->root;
        while (s != target) {
            if (s->type == 'f' && s->firstChild != nullptr) {
                s = s->firstChild;
                mine = mine->firstChild;
                continue;
            }
            while (s != nullptr && s->next == nullptr) {
                s = s->parent;
                mine = mine->parent;
            }
            if (s == nullptr) return;
            s = s->next;
            mine = mine->next;
        }
        if (mine != b_->root) blbOpenCurrentFrame(b_, &mine);
    }

    static blob finish_text(detail::text_read r, std::error_code &ec, text_verdict *where) noexcept {
        if (where != nullptr) *where = detail::verdict_of(r);
        blob read(r.blob);
        if (r.result == BLB_PARSE_EOF && r.blob != nullptr && r.report.complete != 0) {
            ec.clear();
            return read;
        }
        ec = detail::text_error(r);
        return blob(nullptr);
    }

#if VODOV32_HPP_EXCEPTIONS
    static void throw_text_error(const std::error_code &ec, const text_verdict &where,
                                 const std::filesystem::path &file) {
        if (!ec) return;
        if (ec.category() != error_category() || where.line == 0) detail::or_throw(ec, "text read", file);
        std::string what = file.empty() ? std::string() : file.string() + ":";
        std::string_view reason = where.reason;
        if (!reason.empty() && reason.back() == '.') reason.remove_suffix(1);
        what += std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + std::string(reason);
        const std::string_view name = status_name(ec);
        if (!name.empty()) what += " (" + std::string(name) + ")";
        throw parse_error(ec, what, file, where.line, where.column, where.offset);
    }
#endif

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

} // inline namespace VODOV32_HPP_ABI
} // namespace vodov32

#endif /* VODOV32_HPP */
