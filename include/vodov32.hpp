/*
 * vodov32.hpp: the C++20 face of vodov32, header-only, over the C functions of vodov32.h; it adds no export.
 *
 *   vodov32::blob           owns a BlbBlob and destroys it (move-only; clone() makes an equal blob)
 *   vodov32::node           a read-only handle on one node; children() walks a frame's children as a range of handles
 *   vodov32::stream_buffer  owns a binary stream made by to_stream()
 *   vodov32::frame_scope    opens a frame; when it ends, the frame that was current before is current again
 *   vodov32::check_text     the library's report on a text
 *   vodov32::errc           every status code and text-reader result, as an std::error_code enumeration
 *   vodov32::error          thrown by the throwing forms; parse_error adds the line and column
 *
 * Every operation that can fail has a form that takes std::error_code & and throws nothing of its own and, with
 * exceptions on, a throwing form over it. Outcomes come from blbStatus(), the calling thread's own status; a failed
 * call leaves the blob as it was. docs/cpp.md is the reference: the value table, how long views live, the scope rule
 * and the iteration rule.
 */
#ifndef VODOV32_HPP
#define VODOV32_HPP

#if !defined(__cplusplus) || (__cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L))
#  error "vodov32.hpp needs C++20; C programs include vodov32.h"
#endif

#include "vodov32.h"

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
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

/* Built without exceptions, the classes have no throwing forms. Each kind lives in an inline namespace of its own, so
   that a program whose parts are built both ways holds two sets of classes, not two definitions of one. */
#if VODOV32_HPP_EXCEPTIONS
#  define VODOV32_HPP_ABI with_exceptions
#else
#  define VODOV32_HPP_ABI without_exceptions
#endif

/* Marks a view whose life is bound to the object it came from, where the compiler checks it. */
#if defined(__has_cpp_attribute)
#  if __has_cpp_attribute(clang::lifetimebound)
#    define VODOV32_HPP_LIFETIMEBOUND [[clang::lifetimebound]]
#  endif
#endif
#ifndef VODOV32_HPP_LIFETIMEBOUND
#  define VODOV32_HPP_LIFETIMEBOUND
#endif

/* The slot destructor of the copies made here, and the error handler of the blobs made here. */
extern "C" {
inline void vodov32_hpp_release_copy(void *data) noexcept { std::free(data); }
inline void vodov32_hpp_quiet_handler(const char *, int, const char *) noexcept {}
}

namespace vodov32 {

// Errors
// The library's status codes and text-reader results by their numbers, and the header's own conditions (256 on).
enum class errc : int {
    no_blob = BLB_ERR_NO_BLOB, no_source_blob = BLB_ERR_NO_SOURCE_BLOB,
    no_target_blob = BLB_ERR_NO_TARGET_BLOB, not_slot = BLB_ERR_NOT_SLOT,
    not_frame = BLB_ERR_NOT_FRAME, not_found = BLB_ERR_NOT_FOUND,
    source_not_found = BLB_ERR_SOURCE_NOT_FOUND, target_not_found = BLB_ERR_TARGET_NOT_FOUND,
    no_current_node = BLB_ERR_NO_CURRENT_NODE, at_root = BLB_ERR_AT_ROOT,
    failed = BLB_ERR_FAILED, no_node = BLB_ERR_NO_NODE,
    no_data = BLB_ERR_NO_DATA, no_label = BLB_ERR_NO_LABEL,
    no_source_label = BLB_ERR_NO_SOURCE_LABEL, no_source_node = BLB_ERR_NO_SOURCE_NODE,
    no_target_label = BLB_ERR_NO_TARGET_LABEL, no_target_node = BLB_ERR_NO_TARGET_NODE,
    bad_argument = BLB_ERR_BAD_ARGUMENT, bad_stream = BLB_ERR_BAD_STREAM,
    short_stream = BLB_ERR_SHORT_STREAM, stream_version = BLB_ERR_STREAM_VERSION,
    null_data = BLB_ERR_NULL_DATA, zero_size = BLB_ERR_ZERO_SIZE,
    end_of_list = BLB_ERR_END_OF_LIST, is_root = BLB_ERR_IS_ROOT,
    in_use = BLB_ERR_IN_USE, copy_into_self = BLB_ERR_COPY_INTO_SELF,
    move_into_self = BLB_ERR_MOVE_INTO_SELF, parse_eof = BLB_PARSE_EOF,
    parse_no_memory = BLB_PARSE_NO_MEMORY, parse_bad_escape = BLB_PARSE_BAD_ESCAPE,
    parse_no_label_colon = BLB_PARSE_NO_LABEL_COLON, parse_no_type_colon = BLB_PARSE_NO_TYPE_COLON,
    parse_no_size_colon = BLB_PARSE_NO_SIZE_COLON, parse_no_frame_label = BLB_PARSE_NO_FRAME_LABEL,
    parse_bad_token = BLB_PARSE_BAD_TOKEN,
    text_stopped = 256,   // the reader's result 0: a top-level character begins no entry
    size_mismatch = 257,  // a typed read of a slot whose size is not the type's
    bad_value = 258,      // a typed read of bytes that are no value of the type
    type_mismatch = 259,  // a read that names a data-type byte, of a slot with another
};

namespace status_detail {

struct own_row { int code; const char *name, *message; };
inline constexpr own_row own_table[] = {
    {256, "text_stopped", "A character where a top-level entry could begin begins none; the rest was not read."},
    {257, "size_mismatch", "The slot's size is not the size of the type read."},
    {258, "bad_value", "The slot's bytes are no value of the type read (a bool other than 0 or 1)."},
    {259, "type_mismatch", "The slot's data-type byte is not the one the read expects."},
};

inline std::string_view view_of(const char *s) noexcept { return s != nullptr ? std::string_view(s) : std::string_view(); }

// The name (which 0) or the sentence (which 1) of a code of this category.
inline std::string_view text_of(int code, int which) noexcept {
    for (const own_row &row : own_table)
        if (row.code == code) return which == 0 ? row.name : row.message;
    return view_of(which == 0 ? blbStatusName(code) : blbStatusMessage(code));
}

class category_impl final : public std::error_category {
public:
    const char *name() const noexcept override { return "vodov32"; }
    std::string message(int code) const override {
        const std::string_view name = text_of(code, 0);
        if (name.empty()) return "unknown vodov32 status " + std::to_string(code);
        return std::string(name) + ": " + std::string(text_of(code, 1));
    }
    std::error_condition default_error_condition(int code) const noexcept override {
        return code == BLB_PARSE_NO_MEMORY ? std::errc::not_enough_memory : std::error_condition(code, *this);
    }
};

} // namespace status_detail

inline const std::error_category &error_category() noexcept {
    static const status_detail::category_impl category;
    return category;
}

inline std::error_code make_error_code(errc e) noexcept { return {static_cast<int>(e), error_category()}; }

// The name of a code ("BLB_ERR_NOT_FOUND", "text_stopped") and what it means; empty for a number this library never
// produces, and for an std::error_code of another category (an ENOENT is also 2).
inline std::string_view status_name(int code) noexcept { return status_detail::text_of(code, 0); }
inline std::string_view status_name(errc code) noexcept { return status_name(static_cast<int>(code)); }
inline std::string_view status_name(const std::error_code &ec) noexcept {
    return ec.category() == error_category() ? status_name(ec.value()) : std::string_view();
}
inline std::string_view describe(int code) noexcept { return status_detail::text_of(code, 1); }
inline std::string_view describe(errc code) noexcept { return describe(static_cast<int>(code)); }

} // namespace vodov32

template <>
struct std::is_error_code_enum<vodov32::errc> : std::true_type {};

namespace vodov32 {

// Typed values
// The types typed values take; a program opts in a type of its own by specialising is_value. Only values whose every
// byte belongs to them are stored (value_detail::exact_v).
template <class T>
struct is_value : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::byte>> {};
template <class T>
inline constexpr bool is_value_v = is_value<std::remove_cv_t<T>>::value;

// Whether values are kept in network byte order (the default) or in this machine's.
enum class byte_order { network, native };
inline constexpr byte_order network_order = byte_order::network;
inline constexpr byte_order native_order = byte_order::native;

// What a typed call says about its value: the data-type byte to store or to expect (none: the type's default, or any
// byte) and the byte order; made from a byte ('i', 0x69), an order (native_order) or both ({'i', native_order}).
class value_options {
public:
    constexpr value_options() noexcept = default;
    constexpr value_options(int type) noexcept : type_(static_cast<unsigned char>(type)), has_type_(true) {}
    constexpr value_options(byte_order order) noexcept : order_(order) {}
    constexpr value_options(int type, byte_order order) noexcept : value_options(type) { order_ = order; }

    constexpr bool has_type() const noexcept { return has_type_; }
    constexpr unsigned char type() const noexcept { return type_; }
    constexpr byte_order order() const noexcept { return order_; }

private:
    unsigned char type_ = 0;
    bool has_type_ = false;
    byte_order order_ = byte_order::network;
};

// The bytes of typed values: which types are stored, their default data-type byte, and their byte order.
namespace value_detail {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "vodov32: typed values need a machine of one byte order");

template <class T>
inline constexpr bool is_text_v = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                  std::is_same_v<T, const char *> || std::is_same_v<T, char *> ||
                                  (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);
template <class T>
inline constexpr bool is_text_read_v = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

// A long double is stored only where it is the 8-byte IEEE double: elsewhere it holds padding (x86's 80-bit form in
// 12 or 16 bytes) or a form another machine reads as another value (IEEE quad).
inline constexpr bool long_double_is_double = sizeof(long double) == sizeof(double) && LDBL_MANT_DIG == DBL_MANT_DIG;

// Whether every byte of a T belongs to its value, so that storing it stores no byte of indeterminate value.
template <class T>
constexpr bool exact() noexcept {
    if constexpr (std::is_same_v<T, long double>) return long_double_is_double;
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::byte>) return true;
    else return std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>;
}
template <class T>
inline constexpr bool exact_v = exact<std::remove_cv_t<T>>();

// An enumeration with a fixed underlying type takes any value of that type; one without, only those of its range.
template <class T>
concept fixed_enum = std::is_enum_v<T> && requires { T{std::underlying_type_t<T>{}}; };

// Refuses, with a message that says why, what typed calls do not take; text_ok: a text type of the call.
template <class T, bool text_ok>
constexpr void check_value() noexcept {
    static_assert(!is_value_v<T> || exact_v<T>,
                  "vodov32: a value is stored and read only where every byte belongs to it: long double here has "
                  "padding or a form of this machine's own (use a double), and a type opted in with "
                  "vodov32::is_value must have no padding (std::has_unique_object_representations)");
    static_assert(is_value_v<T> || text_ok,
                  "vodov32: typed values are arithmetic types, enums, std::byte and text (or a type opted in with "
                  "vodov32::is_value); a pointer, view or span would store an address: use add_text or set_text");
}

// A bool, or an enumeration over bool: read only from a byte 0 or 1.
template <class T>
constexpr bool over_bool() noexcept {
    if constexpr (std::is_enum_v<T>) return std::is_same_v<std::underlying_type_t<T>, bool>;
    else return std::is_same_v<T, bool>;
}

// The default data-type byte of a type (the table in docs/cpp.md).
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

// Numbers and enumerations of more than one byte change order; a type opted in with is_value keeps its layout.
template <class T>
inline constexpr bool reorders_v = (std::is_arithmetic_v<T> || std::is_enum_v<T>) && sizeof(T) > 1 &&
                                   std::endian::native == std::endian::little;

inline void reverse_bytes(unsigned char *p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n / 2; ++i) std::swap(p[i], p[n - 1 - i]);
}

// The bytes of a value as stored: in network order unless asked otherwise.
template <class T>
void to_bytes(const T &value, byte_order order, unsigned char *out) noexcept {
    std::memcpy(out, &value, sizeof(T));
    if constexpr (reorders_v<T>)
        if (order == byte_order::network) reverse_bytes(out, sizeof(T));
}
template <class T>
T from_bytes(const void *stored, byte_order order) noexcept {
    T value;
    std::memcpy(&value, stored, sizeof(T));
    if constexpr (reorders_v<T>)
        if (order == byte_order::network) reverse_bytes(reinterpret_cast<unsigned char *>(&value), sizeof(T));
    return value;
}

} // namespace value_detail

// The text report
// What the library's text reader made of a text (its BlbTextReport); one that no read filled says nothing was read.
struct text_verdict {
    // 32 at the end of the text, 0 for a top-level character that begins no entry, a BLB_PARSE_* failure (34: no
    // memory), or -1: nothing could be read, or an entry could not be added or closed.
    int result = -1;
    // The text reads (result 32) and ends between top-level entries.
    bool complete = false;
    // Where reading stopped: offset from 0, line (by LF bytes) and column (in bytes) from 1; 0 when nothing was read.
    std::uint64_t offset = 0, line = 0, column = 0;
    // A sentence saying why the text is not complete; empty when it is.
    std::string_view reason = "Nothing was read.";
    // For result -1 after an entry was read, the status its add or close stored.
    int status = 0;
    explicit operator bool() const noexcept { return complete; }
};

inline namespace VODOV32_HPP_ABI {

#if VODOV32_HPP_EXCEPTIONS
// What the throwing forms throw: the code, the operation and what it was about (path1(): the file, or the label path
// of a lookup or an edit). The parts are shared, so copying an error never throws.
class error : public std::system_error {
public:
    error(std::error_code ec, const std::string &what_arg, std::filesystem::path about = {})
        : error(ec, what_arg, std::move(about), std::string()) {}
    const std::filesystem::path &path1() const noexcept { return parts_->about; }
    const char *what() const noexcept override {
        return parts_->exact.empty() ? std::system_error::what() : parts_->exact.c_str();
    }

protected:
    // exact, when not empty, is what() as it stands.
    error(std::error_code ec, const std::string &what_arg, std::filesystem::path about, std::string exact)
        : std::system_error(ec, what_arg), parts_(std::make_shared<const parts>(parts{std::move(about), std::move(exact)})) {}

private:
    struct parts {
        std::filesystem::path about;
        std::string exact;
    };
    std::shared_ptr<const parts> parts_;
};

// A text that does not read: the file (path1()), the line and column where the reader stopped, the reader's result
// (code()); what() is exactly "FILE:LINE:COL: reason (BLB_PARSE_...)", or "LINE:COL: ..." for a text in memory.
class parse_error : public error {
public:
    parse_error(std::error_code ec, const std::string &what_arg, std::filesystem::path file, std::uint64_t line,
                std::uint64_t column, std::uint64_t offset)
        : error(ec, what_arg, std::move(file), what_arg), line_(line), column_(column), offset_(offset) {}
    std::uint64_t line() const noexcept { return line_; }
    std::uint64_t column() const noexcept { return column_; }
    std::uint64_t offset() const noexcept { return offset_; }

private:
    std::uint64_t line_, column_, offset_;
};
#endif

namespace detail {

// The outcome of the library call that just failed on this thread. Memory is told by errno, which the caller cleared
// and the library's allocation leaves at ENOMEM, where the status says BLB_ERR_FAILED (the stream reader's:
// BLB_ERR_BAD_STREAM). A failure never reads as success, even where it stored no status.
inline std::error_code last_error() noexcept {
    const int code = blbStatus();
    if ((code == BLB_ERR_FAILED || code == BLB_ERR_BAD_STREAM) && errno == ENOMEM)
        return std::make_error_code(std::errc::not_enough_memory);
    if (code == BLB_OK) return make_error_code(errc::failed);
    return {code, error_category()};
}

inline void set(std::error_code &ec, int status) noexcept {
    if (status == 0) ec.clear();
    else ec = last_error();
}

// The outcome of a save: a system call's errno where one failed, else the library's status.
inline void set_saved(std::error_code &ec, int status) noexcept {
    if (status != 0 && blbStatus() == BLB_ERR_FAILED && errno != 0) ec = std::error_code(errno, std::generic_category());
    else set(ec, status);
}

#if VODOV32_HPP_EXCEPTIONS
[[noreturn]] inline void throw_error(const std::error_code &ec, const char *operation, const std::filesystem::path &about) {
    std::string what = std::string("vodov32: ") + operation;
    if (!about.empty()) what += " '" + about.string() + "'";
    throw error(ec, what, about);
}
[[noreturn]] inline void throw_error(const std::error_code &ec, const char *operation, const char *about) {
    throw_error(ec, operation, about != nullptr ? std::filesystem::path(about) : std::filesystem::path());
}

// The throwing form of an operation: runs its std::error_code form, call, and throws what it set.
template <class About, class Call>
auto throwing(const char *operation, const About &about, Call &&call) {
    std::error_code ec;
    if constexpr (std::is_void_v<decltype(call(ec))>) {
        call(ec);
        if (ec) throw_error(ec, operation, about);
    } else {
        auto result = call(ec);
        if (ec) throw_error(ec, operation, about);
        return result;
    }
}
#endif

// Sets ec to why, and gives result: the failure path of the std::error_code forms.
inline void fail(std::error_code &ec, std::error_code why) noexcept { ec = why; }
template <class R>
R fail(std::error_code &ec, std::error_code why, R result) {
    ec = why;
    return result;
}

inline bool fits32(std::size_t n) noexcept { return n <= UINT32_MAX; }

// A buffer the library handed out, released with blbFree.
struct library_buffer {
    char *bytes = nullptr;
    library_buffer() = default;
    library_buffer(const library_buffer &) = delete;
    library_buffer &operator=(const library_buffer &) = delete;
    ~library_buffer() { blbFree(bytes); }
};

// The verdict on a text that could not be read at all: error is the reason (ENOMEM when it does not fit in memory).
inline text_verdict unread(int error) noexcept {
    text_verdict v;
    if (error == ENOMEM) v.result = BLB_PARSE_NO_MEMORY;
    v.reason = error == ENOMEM ? describe(BLB_PARSE_NO_MEMORY) : "The text cannot be read.";
    return v;
}

// One read by the library's reader, from memory or from a file, with its report and the status it stored.
struct text_read {
    BlbBlob *blob = nullptr;
    int result = -1, status = BLB_OK;
    int read_errno = 0;  // for -1 without a blob: why the file did not read
    BlbTextReport report{};
};

// The text, or with a file name that file, read as text or (either) as the form its first bytes say.
inline text_read read_text(std::string_view text, const char *file, bool either = false) noexcept {
    text_read r;
    r.report.size = sizeof r.report;
    errno = 0;
    if (either) r.result = blbReadFile(file, &r.blob, &vodov32_hpp_quiet_handler, &r.report);
    else if (file != nullptr) r.result = blbReadTextFile(file, &r.blob, &vodov32_hpp_quiet_handler, &r.report);
    else r.result = blbReadText(text.data(), text.size(), &r.blob, &vodov32_hpp_quiet_handler, &r.report);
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
    if (r.result == -1 && r.blob != nullptr) v.status = r.status;
    if (r.result == BLB_PARSE_EOF && r.blob == nullptr) v.result = BLB_PARSE_NO_MEMORY;
    if (v.complete) v.reason = {};
    else if (r.result == -1) v.reason = r.blob != nullptr ? describe(r.status) : "The text cannot be read.";
    else if (v.result == BLB_PARSE_EOF) v.reason = "The text ends inside an entry.";
    else v.reason = describe(v.result == 0 ? static_cast<int>(errc::text_stopped) : v.result);
    return v;
}

// What a read that did not give a complete text means as an error.
inline std::error_code text_error(const text_read &r) noexcept {
    if (r.result == BLB_PARSE_EOF && r.blob != nullptr) return make_error_code(errc::parse_eof);
    if (r.result == 0) return make_error_code(errc::text_stopped);
    if (r.result == -1 && r.blob != nullptr && !(r.status == BLB_ERR_FAILED && r.read_errno == ENOMEM))
        return r.status == BLB_OK ? make_error_code(errc::failed) : std::error_code(r.status, error_category());
    if (r.result == -1 && r.blob == nullptr && r.read_errno != 0) return {r.read_errno, std::generic_category()};
    if (r.result == -1 || r.result == BLB_PARSE_EOF) return std::make_error_code(std::errc::not_enough_memory);
    return {r.result, error_category()};
}

// A file name as the C functions take it. A zero byte, which they would cut short, is refused as an invalid argument;
// on Windows so is a name without a narrow form.
struct native_name {
#if defined(_WIN32)
    std::string storage;
#endif
    const char *c_str = nullptr;
    native_name(const std::filesystem::path &path, std::error_code &ec) noexcept {
        ec = std::make_error_code(std::errc::invalid_argument);
        if (path.native().find(std::filesystem::path::value_type()) != std::filesystem::path::string_type::npos) return;
#if defined(_WIN32) && VODOV32_HPP_EXCEPTIONS
        try {
            storage = path.string();
        } catch (const std::bad_alloc &) {
            ec = std::make_error_code(std::errc::not_enough_memory);
            return;
        } catch (const std::exception &) {
            return;
        }
        c_str = storage.c_str();
#elif defined(_WIN32)
        storage = path.string();
        c_str = storage.c_str();
#else
        c_str = path.c_str();
#endif
        ec.clear();
    }
};

} // namespace detail

// The library's report on a text, without keeping a blob.
inline text_verdict check_text(std::string_view text) noexcept {
    detail::text_read r = detail::read_text(text, nullptr);
    const text_verdict v = detail::verdict_of(r);
    if (r.blob != nullptr) blbDestroy(r.blob);
    return v;
}

// The same for what a stream holds to its end, read into memory first (result -1 for a read error, 34 for memory).
inline text_verdict check_text(std::FILE *file) noexcept {
    char *text = nullptr;
    std::size_t size = 0, capacity = 0;
    int error = file == nullptr ? EINVAL : 0;
    while (error == 0) {
        if (size == capacity) {
            const std::size_t grown = capacity < 65536 ? 65536 : capacity * 2;
            void *bigger = grown > capacity ? std::realloc(text, grown) : nullptr;
            if (bigger == nullptr) error = ENOMEM;
            else text = static_cast<char *>(bigger), capacity = grown;
            continue;
        }
        errno = 0;
        const std::size_t got = std::fread(text + size, 1, capacity - size, file);
        size += got;
        if (got == 0 && std::ferror(file)) error = errno != 0 ? errno : EIO;
        else if (got == 0) break;
    }
    const text_verdict v = error != 0 ? detail::unread(error) : check_text(std::string_view(text, size));
    std::free(text);
    if (error != 0) errno = error;
    return v;
}

// Paths
// A label path as the C functions take it: a const char * or std::string in place, a std::string_view copied into a
// small buffer (or one allocation when longer). A zero byte is refused as an invalid argument. Made for parameters.
class path_arg {
public:
    static constexpr std::size_t small_size = 256;

    path_arg(const char *path) noexcept : ptr_(path) {}
    path_arg(const std::string &path) noexcept {
        if (path.find('\0') != std::string::npos) bad_ = std::errc::invalid_argument;
        else ptr_ = path.c_str();
    }
    path_arg(std::string_view path) noexcept {
        char *buffer = path.size() < small_size ? small_ : (heap_ = static_cast<char *>(std::malloc(path.size() + 1)));
        if (path.find('\0') != std::string_view::npos) bad_ = std::errc::invalid_argument;
        else if (buffer == nullptr) bad_ = std::errc::not_enough_memory;
        if (!ok()) return;
        if (!path.empty()) std::memcpy(buffer, path.data(), path.size());
        buffer[path.size()] = '\0';
        ptr_ = buffer;
    }
    path_arg(const path_arg &) = delete;
    path_arg &operator=(const path_arg &) = delete;
    ~path_arg() { std::free(heap_); }

    // The string for the C function; null when the path was refused.
    const char *c_str() const noexcept { return ptr_; }
    std::error_code error() const noexcept { return std::make_error_code(bad_); }
    bool ok() const noexcept { return bad_ == std::errc{}; }
    bool refused(std::error_code &ec) const noexcept {
        if (!ok()) ec = error();
        return !ok();
    }
    // True when a copied path lives in the small buffer, with no allocation.
    bool in_small_buffer() const noexcept { return ptr_ == small_; }
    // A path that ends in "/" asks for a frame; frame_part() is its length without those slashes.
    bool asks_for_frame() const noexcept { return ptr_ != nullptr && *ptr_ != '\0' && ptr_[std::strlen(ptr_) - 1] == '/'; }
    std::size_t frame_part() const noexcept {
        std::size_t n = std::strlen(ptr_);
        while (n > 0 && ptr_[n - 1] == '/') --n;
        return n;
    }

private:
    const char *ptr_ = nullptr;
    char *heap_ = nullptr;
    std::errc bad_{};
    char small_[small_size];
};

// Views
// The four counts of a subtree (blbNodeStatistics) or of a whole blob (its counters, the root frame not counted).
struct statistics {
    std::uint32_t frames = 0, slots = 0, label_bytes = 0, data_bytes = 0;
    friend bool operator==(const statistics &, const statistics &) = default;
};

class children_range;

// A read-only handle on one node, or an empty one (a lookup that found nothing, answering with empty values). It never
// moves the cursor. Valid while the node lives; the bytes data() and text() give, until the slot's value is replaced.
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
    std::span<const std::byte> data() const noexcept {
        if (!is_slot() || n_->data == nullptr) return {};
        return {static_cast<const std::byte *>(n_->data), n_->size};
    }
    // Whether a slot's last byte is zero, as a text value's is.
    bool has_trailing_zero() const noexcept { return !data().empty() && data().back() == std::byte{0}; }
    // A slot's bytes as characters, without one trailing zero byte.
    std::string_view text() const noexcept {
        auto bytes = data();
        return {reinterpret_cast<const char *>(bytes.data()), bytes.size() - (has_trailing_zero() ? 1 : 0)};
    }
    // The frame that holds the node; empty for a root frame.
    node parent() const noexcept { return node(n_ != nullptr ? n_->parent : nullptr); }
    node next_sibling() const noexcept { return node(n_ != nullptr ? n_->next : nullptr); }
    children_range children() const noexcept;
    // The counts of the node and everything below it, the node included.
    vodov32::statistics statistics() const noexcept {
        vodov32::statistics s;
        if (n_ != nullptr)
            blbNodeStatistics(const_cast<BlbNode *>(n_), &s.frames, &s.slots, &s.label_bytes, &s.data_bytes);
        return s;
    }

    // A slot's bytes as a T (docs/cpp.md): not_slot, not_found, type_mismatch, size_mismatch (neither sizeof(T) nor
    // sizeof(T) + 1 ending in a zero byte, as the text form may give), bad_value (a bool's kin from a byte above 1).
    template <class T>
    T as(value_options options, std::error_code &ec) const noexcept(!std::is_same_v<T, std::string>) {
        static_assert(!std::is_enum_v<T> || !is_value_v<T> || value_detail::fixed_enum<T>,
                      "vodov32: a typed read of an enumeration needs a fixed underlying type (enum class E, or "
                      "enum E : int): bytes read into one without could be a value outside it");
        value_detail::check_value<T, value_detail::is_text_read_v<T>>();
        if (!is_slot()) return detail::fail(ec, n_ == nullptr ? errc::not_found : errc::not_slot, T{});
        if (options.has_type() && options.type() != n_->dataType) return detail::fail(ec, errc::type_mismatch, T{});
        ec.clear();
        if constexpr (value_detail::is_text_read_v<T>) {
            return T(text());
        } else {
            if (n_->size != sizeof(T) && !(n_->size == sizeof(T) + 1 && has_trailing_zero()))
                return detail::fail(ec, errc::size_mismatch, T{});
            if constexpr (value_detail::over_bool<std::remove_cv_t<T>>()) {
                unsigned char byte = 0;
                std::memcpy(&byte, n_->data, 1);
                if (byte > 1) ec = make_error_code(errc::bad_value);
                return static_cast<std::remove_cv_t<T>>(byte == 1);
            } else {
                return value_detail::from_bytes<std::remove_cv_t<T>>(n_->data, options.order());
            }
        }
    }
    template <class T>
    T as(std::error_code &ec) const noexcept(!std::is_same_v<T, std::string>) { return as<T>(value_options(), ec); }
#if VODOV32_HPP_EXCEPTIONS
    template <class T>
    T as(value_options options = {}) const {
        return detail::throwing("typed read", n_ != nullptr ? n_->label : nullptr,
                                [&](std::error_code &ec) { return as<T>(options, ec); });
    }
#endif

    friend constexpr bool operator==(node, node) noexcept = default;

private:
    const BlbNode *n_ = nullptr;
};

// A frame's children by the sibling links: a forward, borrowed view whose iterator yields node handles by value, as a
// proxy does (auto & does not bind one). Valid while the frame's child list is left unchanged.
class children_range {
public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = node;
        using difference_type = std::ptrdiff_t;
        using reference = node;
        struct pointer {
            node handle;
            constexpr const node *operator->() const noexcept { return &handle; }
        };

        constexpr iterator() noexcept = default;
        constexpr explicit iterator(const BlbNode *n) noexcept : at_(n) {}
        constexpr node operator*() const noexcept { return node(at_); }
        constexpr pointer operator->() const noexcept { return {node(at_)}; }
        iterator &operator++() noexcept { at_ = at_->next; return *this; }
        iterator operator++(int) noexcept { return iterator(std::exchange(at_, at_->next)); }
        friend constexpr bool operator==(const iterator &, const iterator &) noexcept = default;

    private:
        const BlbNode *at_ = nullptr;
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

inline children_range node::children() const noexcept { return children_range(is_frame() ? n_->firstChild : nullptr); }

} // inline namespace VODOV32_HPP_ABI
} // namespace vodov32

// The iterators do not point into the range, and copying it is cheap (both templates are declared by <span>).
template <>
inline constexpr bool std::ranges::enable_borrowed_range<vodov32::children_range> = true;
template <>
inline constexpr bool std::ranges::enable_view<vodov32::children_range> = true;

namespace vodov32 {
inline namespace VODOV32_HPP_ABI {

// The binary stream
// A binary stream made by blob::to_stream(), released with blbFree. No view comes from a temporary buffer, which
// releases its bytes with itself; it is no range for that reason, as a span takes any temporary range of const bytes.
class stream_buffer {
public:
    constexpr stream_buffer() noexcept = default;
    stream_buffer(unsigned char *adopted, std::uint32_t length) noexcept : data_(adopted), size_(length) {}
    stream_buffer(stream_buffer &&other) noexcept : data_(other.data_), size_(other.size_) { other.release(); }
    stream_buffer &operator=(stream_buffer &&other) noexcept {
        if (this != &other) { reset(); size_ = other.size_; data_ = other.release(); }
        return *this;
    }
    stream_buffer(const stream_buffer &) = delete;
    stream_buffer &operator=(const stream_buffer &) = delete;
    ~stream_buffer() { reset(); }

    const std::byte *data() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return reinterpret_cast<std::byte *>(data_); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<const std::byte> span() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return {data(), size_}; }
    operator std::span<const std::byte>() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return span(); }
    const std::byte *data() const && = delete;
    std::span<const std::byte> span() const && = delete;
    operator std::span<const std::byte>() const && = delete;

    // Gives the buffer up; the caller releases it with blbFree.
    unsigned char *release() noexcept {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }
    void reset() noexcept { blbFree(release()); }

private:
    unsigned char *data_ = nullptr;
    std::uint32_t size_ = 0;
};

class frame_scope;

// The blob
// Owns one BlbBlob and destroys it. Move-only; every operation on an empty blob fails with no_blob. A label path
// starts at the root frame with a leading "/", else at the cursor; one that ends in "/" names a frame.
class blob {
public:
    explicit blob(std::nullptr_t) noexcept {}
    // Takes ownership of a blob made by the C functions.
    explicit blob(BlbBlob *adopted) noexcept : b_(adopted) {}
    // A new blob: only its root frame, which is current. On failure ec is set and the blob is empty.
    explicit blob(std::error_code &ec) noexcept : b_(blbInitialize(&vodov32_hpp_quiet_handler)) {
        ec = b_ != nullptr ? std::error_code() : std::make_error_code(std::errc::not_enough_memory);
    }
#if VODOV32_HPP_EXCEPTIONS
    blob() : b_(detail::throwing("new blob", nullptr, [](std::error_code &ec) { return blob(ec); }).release()) {}
#endif
    blob(blob &&other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
    blob &operator=(blob &&other) noexcept {
        if (this != &other) reset(std::exchange(other.b_, nullptr));
        return *this;
    }
    // Copying a blob costs a walk of the whole tree and its own memory: it is asked for by name, with clone().
    blob(const blob &) = delete;
    blob &operator=(const blob &) = delete;
    ~blob() { reset(); }

    BlbBlob *get() noexcept { return b_; }
    const BlbBlob *get() const noexcept { return b_; }
    explicit operator bool() const noexcept { return b_ != nullptr; }
    // Gives the blob up: the caller ends it with blbDestroy.
    [[nodiscard]] BlbBlob *release() noexcept { return std::exchange(b_, nullptr); }
    void reset(BlbBlob *adopted = nullptr) noexcept {
        if (BlbBlob *old = std::exchange(b_, adopted); old != nullptr) blbDestroy(old);
    }
    void swap(blob &other) noexcept { std::swap(b_, other.b_); }
    friend void swap(blob &a, blob &b) noexcept { a.swap(b); }

    // An equal blob of its own, through the binary stream, with the cursor on the same frame; failed where the stream
    // cannot carry the blob (a label holding the byte 0x80).
    blob clone(std::error_code &ec) const noexcept {
        stream_buffer s = to_stream(ec);
        if (ec) return blob(nullptr);
        blob copy = from_stream(s.span(), ec);
        if (!ec) copy.follow_cursor(*this);
        return copy;
    }

    // --- making a blob from its two forms; the cursor is at the root

    // A blob rebuilt from a binary stream of exactly these bytes.
    static blob from_stream(std::span<const std::byte> bytes, std::error_code &ec) noexcept {
        if (!detail::fits32(bytes.size())) return detail::fail(ec, errc::bad_stream, blob(nullptr));
        errno = 0;
        blob b(blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                    static_cast<std::uint32_t>(bytes.size()), &vodov32_hpp_quiet_handler));
        ec = !b ? detail::last_error() : std::error_code();
        return b;
    }
    static blob from_stream(std::span<const unsigned char> b, std::error_code &ec) noexcept {
        return from_stream(std::as_bytes(b), ec);
    }
    static blob from_stream(const stream_buffer &b, std::error_code &ec) noexcept { return from_stream(b.span(), ec); }

    // A blob read from a text in memory, only when the text reads and ends between top-level entries; else ec holds
    // the reader's result (parse_eof, text_stopped) or status. where, when given, receives the library's report.
    static blob from_text(std::string_view text, std::error_code &ec, text_verdict *where = nullptr) noexcept {
        return finish_text(detail::read_text(text, nullptr), ec, where);
    }

    // The same for a text file, read once by the library: a file that does not open or read gives the system's error.
    static blob from_text_file(const std::filesystem::path &path, std::error_code &ec,
                               text_verdict *where = nullptr) noexcept {
        if (where != nullptr) *where = text_verdict{};
        const detail::native_name name(path, ec);
        if (ec) return blob(nullptr);
        return finish_text(detail::read_text({}, name.c_str), ec, where);
    }

    // A blob read from a binary stream file (blbReadStreamFile): the stream reader's code or the system's error.
    static blob from_stream_file(const std::filesystem::path &path, std::error_code &ec) noexcept {
        const detail::native_name name(path, ec);
        if (ec) return blob(nullptr);
        BlbBlob *b = nullptr;
        errno = 0;
        detail::set_saved(ec, blbReadStreamFile(name.c_str, &b, &vodov32_hpp_quiet_handler));
        return blob(b);
    }

    // Either form by path (blbReadFile), as the first bytes say; for a stream, where has line 0, which no text has.
    static blob from_file(const std::filesystem::path &path, std::error_code &ec,
                          text_verdict *where = nullptr) noexcept {
        if (where != nullptr) *where = text_verdict{};
        const detail::native_name name(path, ec);
        if (ec) return blob(nullptr);
        const detail::text_read r = detail::read_text({}, name.c_str, true);
        if (r.report.line != 0) return finish_text(r, ec, where);
        // A stream: read whole, or refused with the stream reader's code.
        if (where != nullptr) {
            where->result = r.result;
            where->complete = r.blob != nullptr;
            where->offset = r.report.offset;
            where->status = r.blob != nullptr ? 0 : r.status;
            where->reason = r.blob != nullptr ? std::string_view() : describe(r.status);
        }
        detail::set_saved(ec, r.blob != nullptr ? 0 : -1);
        return blob(r.blob);
    }

    // --- writing the two forms

    stream_buffer to_stream(std::error_code &ec) const noexcept {
        unsigned char *bytes = nullptr;
        errno = 0;
        const std::uint32_t length = blbConvertToStream(const_cast<BlbBlob *>(b_), &bytes);
        if (bytes == nullptr) return detail::fail(ec, detail::last_error(), stream_buffer());
        ec.clear();
        return stream_buffer(bytes, length);
    }

    // Writes the text form to an open stream (binary mode for a non-zero width); io_error for the stream's error.
    void write_text(std::FILE *out, int width, std::error_code &ec) const noexcept {
        if (b_ == nullptr || out == nullptr)
            return detail::fail(ec, b_ == nullptr ? errc::no_blob : std::make_error_code(std::errc::invalid_argument));
        const bool failed_before = std::ferror(out) != 0;
        blbBlobToFile(const_cast<BlbBlob *>(b_), out, width);
        ec = !failed_before && std::ferror(out) != 0 ? std::make_error_code(std::errc::io_error) : std::error_code();
    }
    void write_text(std::FILE *out, std::error_code &ec) const noexcept { write_text(out, 0, ec); }

    // The text form as a string (blbWriteText), byte for byte what write_text writes.
    std::string to_text(int width, std::error_code &ec) const {
        detail::library_buffer text;
        std::size_t size = 0;
        errno = 0;
        if (blbWriteText(b_, width, &text.bytes, &size) != 0)
            return detail::fail(ec, detail::last_error(), std::string());
        ec.clear();
        return std::string(text.bytes, size);
    }
    std::string to_text(std::error_code &ec) const { return to_text(0, ec); }

    // Saves either form through the library's safe save: a failure leaves the previous file as it was.
    void to_text_file(const std::filesystem::path &path, int width, std::error_code &ec) const noexcept {
        const detail::native_name name(path, ec);
        if (ec) return;
        errno = 0;
        detail::set_saved(ec, blbSaveText(b_, name.c_str, width));
    }
    void to_text_file(const std::filesystem::path &p, std::error_code &ec) const noexcept { to_text_file(p, 0, ec); }
    void to_stream_file(const std::filesystem::path &path, std::error_code &ec) const noexcept {
        const detail::native_name name(path, ec);
        if (ec) return;
        errno = 0;
        detail::set_saved(ec, blbSaveStream(b_, name.c_str));
    }

    // --- views and lookups

    // The root frame, the cursor, the node at a path; none is handed out by a temporary blob.
    node root() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return node(b_ != nullptr ? b_->root : nullptr); }
    node current() const & noexcept VODOV32_HPP_LIFETIMEBOUND { return node(b_ != nullptr ? b_->current : nullptr); }
    node root() const && = delete;
    node current() const && = delete;
    // The four counters of the blob, the root frame not counted.
    vodov32::statistics counters() const noexcept {
        if (b_ == nullptr) return {};
        return {b_->frameCount, b_->slotCount, b_->labelBytes, b_->dataBytes};
    }

    // The node at a label path, or an empty node; ec tells why it is empty.
    node find(const path_arg &path, std::error_code &ec) const & noexcept VODOV32_HPP_LIFETIMEBOUND {
        if (path.refused(ec)) return {};
        const BlbNode *n = blbFindNode(const_cast<BlbBlob *>(b_), path.c_str());
        ec = n == nullptr ? detail::last_error() : std::error_code();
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

    // A slot's bytes read as a T (node::as); a std::string_view is not read from a temporary blob.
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
    template <class T, class... Rest>
        requires std::is_same_v<T, std::string_view>
    T get(const path_arg &, Rest &&...) const && = delete;

    // The value at the path, or fallback when it names nothing; a node that is no T is an error (and gives fallback).
    template <class T>
    T value_or(const path_arg &path, T fallback, value_options options, std::error_code &ec) const
        noexcept(!std::is_same_v<T, std::string>) {
        static_assert(!std::is_same_v<T, std::string_view>, "vodov32: value_or gives text as std::string");
        node n = find(path, ec);
        if (ec == errc::not_found) ec.clear();
        if (!n) return fallback;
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

    // The counts of the node at a path and everything below it ("/" counts the root frame too).
    vodov32::statistics statistics(const path_arg &path, std::error_code &ec) const noexcept {
        vodov32::statistics s;
        if (path.refused(ec)) return s;
        const int status = blbNodeStatisticsByName(const_cast<BlbBlob *>(b_), path.c_str(), &s.frames, &s.slots,
                                                   &s.label_bytes, &s.data_bytes);
        detail::set(ec, status);
        return status == 0 ? s : vodov32::statistics{};
    }

    // --- building: every call that fails leaves the blob as it was

    // Appends a frame at the path, making the missing frames on the way.
    void add_frame(const path_arg &path, std::error_code &ec) noexcept {
        if (path.refused(ec)) return;
        if (path.asks_for_frame()) {
            const path_arg trimmed(std::string_view(path.c_str(), path.frame_part()));
            return add_frame(trimmed, ec);
        }
        const std::uint32_t frames = b_ != nullptr ? b_->frameCount : 0;
        errno = 0;
        detail::set(ec, blbAddFrame(b_, path.c_str(), 0));
        if (ec) drop_made_frames(path.c_str(), frames);
    }

    // Appends a slot holding a copy of the bytes, which the slot owns and releases.
    void add_copy(const path_arg &path, std::span<const std::byte> bytes, unsigned char type, std::error_code &ec) noexcept {
        put(path, bytes.data(), bytes.size(), false, type, false, ec);
    }

    // Appends a slot that borrows the caller's bytes, which must outlive it.
    void add_borrowed(const path_arg &path, std::span<const std::byte> bytes, unsigned char type,
                      std::error_code &ec) noexcept {
        if (!detail::fits32(bytes.size())) return detail::fail(ec, std::make_error_code(std::errc::value_too_large));
        // The library only reads slot data.
        add_slot(path, const_cast<std::byte *>(bytes.data()), bytes.size(), type, nullptr, ec);
    }

    // Appends a text value: a copy of the characters and one zero byte, as the text form reads it back.
    void add_text(const path_arg &path, std::string_view text, unsigned char type, std::error_code &ec) noexcept {
        put(path, text.data(), text.size(), true, type, false, ec);
    }
    void add_text(const path_arg &p, std::string_view t, std::error_code &ec) noexcept { add_text(p, t, 's', ec); }

    // Appends a copy of a typed value (network order unless native_order); text goes where add_text goes.
    template <class T>
    void add_value(const path_arg &path, const T &value, value_options options, std::error_code &ec) noexcept {
        value_detail::check_value<T, value_detail::is_text_v<T>>();
        store<T>(path, value, options, false, ec);
    }
    template <class T>
    void add_value(const path_arg &path, const T &value, std::error_code &ec) noexcept {
        add_value(path, value, value_options(), ec);
    }

    // Replaces the value of the first slot at the path, as insert_or_assign does (the old bytes are released: views
    // of them end), or adds the slot; a frame, or a path that ends in "/", is refused with not_slot.
    template <class T>
    void set(const path_arg &path, const T &value, value_options options, std::error_code &ec) noexcept {
        value_detail::check_value<T, value_detail::is_text_v<T>>();
        store<T>(path, value, options, true, ec);
    }
    template <class T>
    void set(const path_arg &p, const T &v, std::error_code &ec) noexcept { set(p, v, value_options(), ec); }
    // set for a text value: its characters and one zero byte, as add_text.
    void set_text(const path_arg &path, std::string_view text, unsigned char type, std::error_code &ec) noexcept {
        put(path, text.data(), text.size(), true, type, true, ec);
    }
    void set_text(const path_arg &p, std::string_view t, std::error_code &ec) noexcept { set_text(p, t, 's', ec); }

    // --- restructuring

    // Deletes the node at the path with its subtree; "/" empties the blob.
    void remove(const path_arg &path, std::error_code &ec) noexcept {
        if (path.refused(ec)) return;
        if (path.c_str() != nullptr && std::strcmp(path.c_str(), "/") == 0)
            return detail::set(ec, blbDeleteNodeByName(b_, "/"));
        BlbNode *n = blbFindNode(b_, path.c_str());
        detail::set(ec, n != nullptr ? blbDeleteCurrentNode(b_, &n) : -1);
    }
    // Moves the node at from to the end of the frame at to, within the blob or into another one; nothing is copied.
    void move(const path_arg &from, blob &target, const path_arg &to, std::error_code &ec) noexcept {
        if (from.refused(ec) || to.refused(ec)) return;
        errno = 0;
        detail::set(ec, blbMoveNodeByName(b_, from.c_str(), target.b_, to.c_str()));
    }
    void move(const path_arg &from, const path_arg &to, std::error_code &ec) noexcept { move(from, *this, to, ec); }
    // Appends a copy of the node at from to the frame at to. A copied slot whose source had no destructor or this
    // header's gets blbFree, wherever it lands (a label holding "/" is a path to the library's copy).
    void copy(const path_arg &from, blob &target, const path_arg &to, std::error_code &ec) const noexcept {
        if (from.refused(ec) || to.refused(ec)) return;
        const BlbNode *source = b_ != nullptr ? blbFindNode(b_, from.c_str()) : nullptr;
        BlbNode *frame = target.b_ != nullptr ? blbFindNode(target.b_, to.c_str()) : nullptr;
        if (frame != nullptr && frame->type != 'f') frame = nullptr;
        // Copies land after the frame's last child of now, unless a label holds "/": then the slots of now are noted.
        slot_list before;
        const bool scattered = source != nullptr && frame != nullptr && has_path_label(source);
        if (scattered && !before.note(target.b_))
            return detail::fail(ec, std::make_error_code(std::errc::not_enough_memory));
        BlbNode *const last = frame != nullptr ? frame->lastChild : nullptr;
        errno = 0;
        const int status = blbCopyNodeByName(const_cast<BlbBlob *>(b_), from.c_str(), target.b_, to.c_str());
        ec = status == 0 ? std::error_code() : detail::last_error();
        if (frame == nullptr) return;
        BlbNode *first = last != nullptr ? last->next : frame->firstChild;
        for (BlbNode *n = first; n != nullptr && !scattered; n = n->next) adopt_copies(target.b_, n);
        if (scattered) before.adopt_others(target.b_);
        while (status != 0 && first != nullptr) blbDeleteCurrentNode(target.b_, &first);
    }
    void copy(const path_arg &from, const path_arg &to, std::error_code &ec) noexcept { copy(from, *this, to, ec); }

    // --- the cursor

    // Opens the frame at the path for the life of the returned scope (frame_scope).
    [[nodiscard]] frame_scope open(const path_arg &path, std::error_code &ec) noexcept;

#if VODOV32_HPP_EXCEPTIONS
    // The throwing forms, each over its std::error_code form; a text that does not read throws parse_error.
#  define VODOV32_HPP_THROWS(operation, about, call) \
      { return detail::throwing(operation, about, [&](std::error_code &ec) { return call; }); }
    blob clone() const VODOV32_HPP_THROWS("clone", nullptr, clone(ec))
    static blob from_stream(std::span<const std::byte> bytes)
        VODOV32_HPP_THROWS("stream read", nullptr, from_stream(bytes, ec))
    static blob from_stream(std::span<const unsigned char> bytes) { return from_stream(std::as_bytes(bytes)); }
    static blob from_stream(const stream_buffer &bytes) { return from_stream(bytes.span()); }
    static blob from_text(std::string_view text) {
        return read_or_throw({}, [&](auto &ec, text_verdict *where) { return from_text(text, ec, where); });
    }
    static blob from_text_file(const std::filesystem::path &path) {
        return read_or_throw(path, [&](auto &ec, text_verdict *where) { return from_text_file(path, ec, where); });
    }
    static blob from_stream_file(const std::filesystem::path &path)
        VODOV32_HPP_THROWS("stream read", path, from_stream_file(path, ec))
    static blob from_file(const std::filesystem::path &path) {
        return read_or_throw(path, [&](auto &ec, text_verdict *where) { return from_file(path, ec, where); });
    }
    stream_buffer to_stream() const VODOV32_HPP_THROWS("stream write", nullptr, to_stream(ec))
    void write_text(std::FILE *out, int width = 0) const
        VODOV32_HPP_THROWS("text write", nullptr, write_text(out, width, ec))
    std::string to_text(int width = 0) const VODOV32_HPP_THROWS("text write", nullptr, to_text(width, ec))
    void to_text_file(const std::filesystem::path &path, int width = 0) const
        VODOV32_HPP_THROWS("text write", path, to_text_file(path, width, ec))
    void to_stream_file(const std::filesystem::path &path) const
        VODOV32_HPP_THROWS("stream write", path, to_stream_file(path, ec))
    node at(const path_arg &path) const & VODOV32_HPP_LIFETIMEBOUND
        VODOV32_HPP_THROWS("lookup", path.c_str(), find(path, ec))
    node at(const path_arg &) const && = delete;
    template <class T>
    T get(const path_arg &path, value_options options = {}) const &
        VODOV32_HPP_THROWS("typed read", path.c_str(), get<T>(path, options, ec))
    template <class T>
    T value_or(const path_arg &path, T fallback, value_options options = {}) const
        VODOV32_HPP_THROWS("typed read", path.c_str(), value_or<T>(path, std::move(fallback), options, ec))
    std::string value_or(const path_arg &path, const char *fallback, value_options options = {}) const {
        return value_or<std::string>(path, std::string(fallback), options);
    }
    vodov32::statistics statistics(const path_arg &path) const
        VODOV32_HPP_THROWS("statistics", path.c_str(), statistics(path, ec))
    void add_frame(const path_arg &p) VODOV32_HPP_THROWS("add frame", p.c_str(), add_frame(p, ec))
    void add_copy(const path_arg &path, std::span<const std::byte> bytes, unsigned char type)
        VODOV32_HPP_THROWS("add slot", path.c_str(), add_copy(path, bytes, type, ec))
    void add_borrowed(const path_arg &path, std::span<const std::byte> bytes, unsigned char type)
        VODOV32_HPP_THROWS("add slot", path.c_str(), add_borrowed(path, bytes, type, ec))
    void add_text(const path_arg &path, std::string_view text, unsigned char type = 's')
        VODOV32_HPP_THROWS("add slot", path.c_str(), add_text(path, text, type, ec))
    template <class T>
    void add_value(const path_arg &path, const T &value, value_options options = {})
        VODOV32_HPP_THROWS("add slot", path.c_str(), add_value(path, value, options, ec))
    template <class T>
    void set(const path_arg &path, const T &value, value_options options = {})
        VODOV32_HPP_THROWS("set", path.c_str(), set(path, value, options, ec))
    void set_text(const path_arg &path, std::string_view text, unsigned char type = 's')
        VODOV32_HPP_THROWS("set", path.c_str(), set_text(path, text, type, ec))
    void remove(const path_arg &path) VODOV32_HPP_THROWS("remove", path.c_str(), remove(path, ec))
    void move(const path_arg &from, blob &target, const path_arg &to)
        VODOV32_HPP_THROWS("move", from.c_str(), move(from, target, to, ec))
    void move(const path_arg &from, const path_arg &to) { move(from, *this, to); }
    void copy(const path_arg &from, blob &target, const path_arg &to) const
        VODOV32_HPP_THROWS("copy", from.c_str(), copy(from, target, to, ec))
    void copy(const path_arg &from, const path_arg &to) { copy(from, *this, to); }
    [[nodiscard]] frame_scope open(const path_arg &path);
#  undef VODOV32_HPP_THROWS
#endif

private:
    // A copy of size bytes (and a zero byte for a text) for this header's destructor, of total bytes; null with ec.
    static unsigned char *owned_copy(const void *bytes, std::size_t size, bool text, std::size_t &total,
                                     std::error_code &ec) noexcept {
        total = size + (text ? 1 : 0);
        if (!detail::fits32(total) || total < size)
            return detail::fail(ec, std::make_error_code(std::errc::value_too_large), nullptr);
        auto *copy = static_cast<unsigned char *>(std::malloc(total == 0 ? 1 : total));
        if (copy == nullptr) return detail::fail(ec, std::make_error_code(std::errc::not_enough_memory), nullptr);
        if (size != 0) std::memcpy(copy, bytes, size);
        if (text) copy[size] = 0;
        return copy;
    }

    // Appends a slot; frames made on the way to a slot that could not be added are removed again.
    void add_slot(const path_arg &path, void *data, std::size_t size, unsigned char type, BlbDestructor destructor,
                  std::error_code &ec) noexcept {
        if (!path.ok() || path.asks_for_frame()) return detail::fail(ec, path.ok() ? errc::not_slot : path.error());
        const std::uint32_t frames = b_ != nullptr ? b_->frameCount : 0;
        errno = 0;
        detail::set(ec, blbAddSlot(b_, path.c_str(), data, static_cast<std::uint32_t>(size), type, destructor));
        if (ec) drop_made_frames(path.c_str(), frames);
    }

    // add_value and set: text as text, a value as its bytes in the order asked for.
    template <class T>
    void store(const path_arg &path, const T &value, value_options options, bool replace, std::error_code &ec) noexcept {
        const unsigned char type = options.has_type() ? options.type() : value_detail::default_type<T>();
        if constexpr (value_detail::is_text_v<T>) {
            if constexpr (std::is_pointer_v<T>)
                if (value == nullptr) return detail::fail(ec, std::make_error_code(std::errc::invalid_argument));
            const std::string_view text = value;
            put(path, text.data(), text.size(), true, type, replace, ec);
        } else {
            unsigned char bytes[sizeof(T)];
            value_detail::to_bytes(value, options.order(), bytes);
            put(path, bytes, sizeof bytes, false, type, replace, ec);
        }
    }

    // Adds a slot holding an owned_copy or, with replace, gives it to the first slot at the path (as set does, the
    // old destructor called); the copy is released again when the call fails.
    void put(const path_arg &path, const void *bytes, std::size_t size, bool text, unsigned char type, bool replace,
             std::error_code &ec) noexcept {
        BlbNode *n = replace && b_ != nullptr && path.ok() ? blbFindNode(b_, path.c_str()) : nullptr;
        if (replace && n == nullptr && b_ != nullptr && path.ok() && blbStatus() != BLB_ERR_NOT_FOUND)
            return detail::fail(ec, detail::last_error());
        if (n != nullptr && n->type != 's') return detail::fail(ec, errc::not_slot);
        std::size_t total = 0;
        unsigned char *copy = owned_copy(bytes, size, text, total, ec);
        if (copy == nullptr) return;
        const auto size32 = static_cast<std::uint32_t>(total);
        if (n == nullptr) add_slot(path, copy, total, type, &vodov32_hpp_release_copy, ec);
        else detail::set(ec, blbReplaceData(b_, n, copy, size32, type, &vodov32_hpp_release_copy));
        if (ec) std::free(copy);
    }

    // Removes the frames a failed add made before its leaf: the last ones of the path's chain, walked as the library
    // walked it.
    void drop_made_frames(const char *path, std::uint32_t frames_before) noexcept {
        if (b_ == nullptr || b_->frameCount == frames_before) return;
        std::uint32_t made = b_->frameCount - frames_before;
        BlbNode *at = path[0] == '/' ? b_->root : b_->current;
        for (const char *p = path;; ++p) {
            const char *stop = p + std::strcspn(p, "/");
            const std::string_view piece(p, static_cast<std::size_t>(stop - p));
            BlbNode *child = piece.empty() ? at : at->firstChild;
            while (child != at && child != nullptr && child->label != piece) child = child->next;
            if (child == nullptr || child->type != 'f') break;
            at = child;
            if (*(p = stop) == '\0') break;
        }
        while (--made > 0 && at->parent != nullptr) at = at->parent;
        if (at != b_->root) blbDeleteCurrentNode(b_, &at);
    }

    // Whether a label at or below top holds "/", which the library's copy takes as a path.
    static bool has_path_label(const BlbNode *top) noexcept {
        for (const BlbNode *n = top; n != nullptr; n = blbNextInTree(top, n))
            if (std::strchr(n->label, '/') != nullptr) return true;
        return false;
    }

    // Whether a slot's bytes were released by no one or this header: its copy then takes the library's release.
    static bool copied_unowned(const BlbNode *n) noexcept {
        return n->type == 's' && (n->destructor == nullptr || n->destructor == &vodov32_hpp_release_copy);
    }

    // Gives every copied slot at or below top that copied_unowned names the library's release function.
    static void adopt_copies(BlbBlob *owner, BlbNode *top) noexcept {
        for (BlbNode *n = top; n != nullptr; n = blbNextInTree(top, n))
            if (copied_unowned(n)) blbSetDestructor(owner, n, &blbFree);
    }

    // The slots of a blob that copied_unowned names, by address; a copy releases no node, so reuses no address.
    struct slot_list {
        BlbNode **slots = nullptr;
        std::size_t count = 0;
        slot_list() = default;
        slot_list(const slot_list &) = delete;
        slot_list &operator=(const slot_list &) = delete;
        ~slot_list() { std::free(slots); }
        static int order(const void *a, const void *b) noexcept {
            const auto x = reinterpret_cast<std::uintptr_t>(*static_cast<BlbNode *const *>(a));
            const auto y = reinterpret_cast<std::uintptr_t>(*static_cast<BlbNode *const *>(b));
            return x < y ? -1 : x > y ? 1 : 0;
        }
        bool note(const BlbBlob *owner) noexcept {
            slots = static_cast<BlbNode **>(std::malloc((owner->slotCount + std::size_t{1}) * sizeof(BlbNode *)));
            if (slots == nullptr) return false;
            for (BlbNode *n = owner->root; n != nullptr; n = blbNextInTree(owner->root, n))
                if (copied_unowned(n)) slots[count++] = n;
            std::qsort(slots, count, sizeof *slots, &order);
            return true;
        }
        void adopt_others(BlbBlob *owner) const noexcept {
            for (BlbNode *n = owner->root; n != nullptr; n = blbNextInTree(owner->root, n))
                if (copied_unowned(n) && std::bsearch(&n, slots, count, sizeof *slots, &order) == nullptr)
                    blbSetDestructor(owner, n, &blbFree);
        }
    };

    // Puts the cursor where the source's lies: a walk of both in step, as a clone has the source's shape.
    void follow_cursor(const blob &source) noexcept {
        const BlbNode *s = source.b_->root;
        BlbNode *mine = b_->root;
        while (s != nullptr && s != source.b_->current) {
            s = blbNextInTree(source.b_->root, s);
            mine = blbNextInTree(b_->root, mine);
        }
        if (s != nullptr && mine != b_->root) blbOpenCurrentFrame(b_, &mine);
    }

    // The outcome of a text read; the blob handed out has its cursor at the root, wherever the reader left it.
    static blob finish_text(detail::text_read r, std::error_code &ec, text_verdict *where) noexcept {
        if (where != nullptr) *where = detail::verdict_of(r);
        blob read(r.blob);
        if (r.result == BLB_PARSE_EOF && r.blob != nullptr && r.report.complete != 0) {
            BlbNode *root = r.blob->root;
            if (r.blob->current != root) blbOpenCurrentFrame(r.blob, &root);
            ec.clear();
            return read;
        }
        ec = detail::text_error(r);
        return blob(nullptr);
    }

#if VODOV32_HPP_EXCEPTIONS
    template <class Read>
    static blob read_or_throw(const std::filesystem::path &file, Read &&read) {
        std::error_code ec;
        text_verdict where;
        blob b = read(ec, &where);
        if (!ec) return b;
        if (ec.category() != error_category() || where.line == 0) detail::throw_error(ec, "text read", file);
        std::string what = file.empty() ? std::string() : file.string() + ":";
        std::string_view reason = where.reason;
        if (!reason.empty() && reason.back() == '.') reason.remove_suffix(1);
        what += std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + std::string(reason);
        if (const std::string_view name = status_name(ec); !name.empty()) what += " (" + std::string(name) + ")";
        throw parse_error(ec, what, file, where.line, where.column, where.offset);
    }
#endif

    BlbBlob *b_ = nullptr;
};

// Opens a frame for the life of the scope. When it ends, the frame that was current when it began is current again,
// wherever it now stands (a moved node keeps its address), or the root frame if it left the blob. Ended before the
// blob is.
class frame_scope {
public:
    // Opens the frame at the path. On failure ec is set, the cursor stays where it was and the scope holds nothing.
    frame_scope(blob &b, const path_arg &path, std::error_code &ec) noexcept { enter(b.get(), path, ec); }
#if VODOV32_HPP_EXCEPTIONS
    frame_scope(blob &b, const path_arg &path) {
        std::error_code ec;
        enter(b.get(), path, ec);
        if (ec) detail::throw_error(ec, "open frame", path.c_str());
    }
#endif
    frame_scope(const frame_scope &) = delete;
    frame_scope &operator=(const frame_scope &) = delete;
    ~frame_scope() { restore(); }

    explicit operator bool() const noexcept { return blob_ != nullptr; }
    // The frame the scope returns to, while it is in the blob.
    node before() const noexcept { return node(blob_ != nullptr && in_blob() ? before_ : nullptr); }

private:
    void enter(BlbBlob *raw, const path_arg &path, std::error_code &ec) noexcept {
        if (path.refused(ec)) return;
        BlbNode *const before = raw != nullptr ? raw->current : nullptr;
        detail::set(ec, blbOpenFrameByName(raw, path.c_str()));
        if (!ec) blob_ = raw;
        if (!ec) before_ = before;
    }
    // Whether before_ is still in the blob: an ancestor of the cursor (alive), or found by a walk.
    bool in_blob() const noexcept {
        for (const BlbNode *up = blob_->current; up != nullptr; up = up->parent)
            if (up == before_) return true;
        for (const BlbNode *n = blob_->root; n != nullptr; n = blbNextInTree(blob_->root, n))
            if (n == before_) return true;
        return false;
    }
    void restore() noexcept {
        if (blob_ == nullptr) return;
        BlbNode *target = in_blob() ? before_ : blob_->root;
        if (target != blob_->current) blbOpenCurrentFrame(blob_, &target);
        blob_ = nullptr;
    }

    BlbBlob *blob_ = nullptr;
    BlbNode *before_ = nullptr;
};

inline frame_scope blob::open(const path_arg &path, std::error_code &ec) noexcept { return frame_scope(*this, path, ec); }
#if VODOV32_HPP_EXCEPTIONS
inline frame_scope blob::open(const path_arg &path) { return frame_scope(*this, path); }
#endif

} // inline namespace VODOV32_HPP_ABI
} // namespace vodov32

#endif /* VODOV32_HPP */
