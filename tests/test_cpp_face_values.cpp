// The C++ face's typed values: their bytes in network order (and this
// machine's on request), the default data-type bytes and reads that expect
// one, text given to set and add_value, which types are values, bool and its
// kin, set / set_text / value_or, who releases a copied slot, errors that
// name what they were about, the names of codes, and how long a view lives.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "blob_check.h"
#include "face_support.h"
#include "vodov32.hpp"

#if defined(__SANITIZE_ADDRESS__)
#  define FACE_TEST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define FACE_TEST_ASAN 1
#  endif
#endif

namespace {

using facetest::bytesAt;
using facetest::BothForms;
using facetest::expectBothForms;
using facetest::thrown;
using vodov32::blob;
using vodov32::errc;
using vodov32::node;

enum class Colour : std::uint8_t { red = 1, green = 2 };
enum class Level : std::uint16_t { low = 1, high = 0x0102 };
struct Pair {
    std::uint8_t a, b;
};

} // namespace

template <>
struct vodov32::is_value<Pair> : std::true_type {};

namespace {

// --- compile-time promises: no view from a temporary, values only

template <class B> concept finds_on = requires(B &&b) { std::forward<B>(b).find("a"); };
// In these probes B carries the value category: blob & collapses to an lvalue, while plain blob
// stays an rvalue. std::forward passes that on, so the probe asks about the overload a real call
// on such an object would pick.
template <class B> concept looks_up_on = requires(B &&b) { std::forward<B>(b).at("a"); };
template <class B> concept roots_on = requires(B &&b) { std::forward<B>(b).root(); };
// The template keyword is required because b has a dependent type; without it the < after get
// would parse as less-than.
template <class B> concept reads_view_on = requires(B &&b) { std::forward<B>(b).template get<std::string_view>("a"); };
template <class B> concept reads_value_on = requires(B &&b) { std::forward<B>(b).template get<int>("a"); };
template <class S> concept spans_on = requires(S &&s) { std::forward<S>(s).span(); };
template <class S> concept data_on = requires(S &&s) { std::forward<S>(s).data(); };
// const blob is probed apart from blob because a const temporary can bind to a const & overload
// even where the plain && overload is deleted.
static_assert(finds_on<blob &> && finds_on<const blob &> && !finds_on<blob> && !finds_on<const blob>);
static_assert(looks_up_on<blob &> && !looks_up_on<blob>);
static_assert(roots_on<const blob &> && !roots_on<blob>);
static_assert(reads_view_on<const blob &> && !reads_view_on<blob>);
static_assert(reads_value_on<blob>);  // a value copied out of a temporary is fine
static_assert(spans_on<vodov32::stream_buffer &> && !spans_on<vodov32::stream_buffer>);
static_assert(data_on<const vodov32::stream_buffer &> && !data_on<vodov32::stream_buffer>);

static_assert(vodov32::is_value_v<int> && vodov32::is_value_v<double> && vodov32::is_value_v<bool>);
static_assert(vodov32::is_value_v<Colour> && vodov32::is_value_v<std::byte> && vodov32::is_value_v<const int>);
// These types hold an address, so storing their bytes would keep a pointer and not what it points
// at. string_view is refused here although get<std::string_view> compiles above, because text is
// read by its own rule and not as a typed value.
static_assert(!vodov32::is_value_v<const char *> && !vodov32::is_value_v<std::string_view>);
static_assert(!vodov32::is_value_v<std::span<const std::byte>> && !vodov32::is_value_v<int *>);

// --- the names of codes

TEST(CppFaceNames, OnlyThisLibrarysCategoryIsNamed) {
    EXPECT_EQ(vodov32::status_name(std::error_code(errc::not_found)), "BLB_ERR_NOT_FOUND");
    EXPECT_EQ(vodov32::status_name(std::error_code(errc::parse_no_label_colon)), "BLB_PARSE_NO_LABEL_COLON");
    EXPECT_EQ(vodov32::status_name(std::error_code(errc::text_stopped)), "text_stopped");
    // ENOENT is 2, the number of BLB_ERR_NO_BLOB: it is not ours to name.
    EXPECT_EQ(vodov32::status_name(std::make_error_code(std::errc::no_such_file_or_directory)), "");
    EXPECT_EQ(vodov32::status_name(std::error_code(BLB_ERR_NO_BLOB, std::system_category())), "");
    // The library's own sentences, and this header's for its own conditions.
    EXPECT_EQ(vodov32::describe(BLB_PARSE_NO_LABEL_COLON), blbStatusMessage(BLB_PARSE_NO_LABEL_COLON));
    EXPECT_EQ(vodov32::describe(BLB_ERR_NOT_FOUND), blbStatusMessage(BLB_ERR_NOT_FOUND));
    EXPECT_EQ(vodov32::describe(static_cast<int>(errc::type_mismatch)),
              "The slot's data-type byte is not the one the read expects.");
    EXPECT_EQ(vodov32::describe(33), "");
    // Every code of the category is named and explained alike, by number and
    // by errc value, the header's own included.
    struct Case {
        errc code;
        std::string_view name;
    } cases[] = {{errc::not_found, "BLB_ERR_NOT_FOUND"}, {errc::parse_eof, "BLB_PARSE_EOF"},
                 {errc::text_stopped, "text_stopped"}, {errc::type_mismatch, "type_mismatch"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int number = static_cast<int>(c.code);
        EXPECT_EQ(vodov32::status_name(number), c.name);
        EXPECT_EQ(vodov32::status_name(c.code), c.name);
        EXPECT_EQ(vodov32::status_name(std::error_code(c.code)), c.name);
        EXPECT_FALSE(vodov32::describe(c.code).empty());
        EXPECT_EQ(vodov32::describe(c.code), vodov32::describe(number));
    }
    EXPECT_EQ(vodov32::status_name(260), "");
    EXPECT_EQ(vodov32::describe(260), "");
}

// An error's parts are shared: a copy is the same error, made without a
// throw, and outlives the original.
TEST(CppFaceErrors, CopiesShareTheirParts) {
    std::error_code ec;
    vodov32::error copy(ec, "");
    {
        try {
            (void)blob::from_text("\"a\" x\n");
            FAIL() << "no throw";
        } catch (const vodov32::parse_error &e) {
            const vodov32::parse_error again = e;
            EXPECT_EQ(&again.path1(), &e.path1());
            EXPECT_STREQ(again.what(), e.what());
            EXPECT_EQ(again.line(), 1u);
            copy = e;
        }
    }
    EXPECT_EQ(copy.code(), errc::parse_no_label_colon);
    EXPECT_STREQ(copy.what(), "1:5: No colon follows a slot's label (BLB_PARSE_NO_LABEL_COLON)");
}

// --- errors name what they were about

TEST(CppFaceErrors, ALookupOrEditNamesItsPathAndAFileItsFile) {
    blob b;
    b.add_text("slot", "x");
    struct Case {
        const char *name;
        // std::function lets lambdas of different types share one table. They capture b by
        // reference, and since each call is meant to fail, the cases can run on the same blob one
        // after another.
        std::function<void()> call;
        std::error_code expected;
        const char *about;
    } cases[] = {
        {"lookup", [&] { (void)b.at("missing/leaf"); }, errc::not_found, "missing/leaf"},
        {"typed read", [&] { (void)b.get<int>("slot"); }, errc::size_mismatch, "slot"},
        {"add", [&] { b.add_frame("slot/f"); }, errc::failed, "slot/f"},
        {"remove", [&] { b.remove("/gone"); }, errc::not_found, "/gone"},
        {"open", [&] { auto s = b.open("slot"); }, errc::not_frame, "slot"},
        {"set on a frame", [&] { b.set("/", 1, 'i'); }, errc::not_slot, "/"},
        {"file", [&] { (void)blob::from_text_file("no/such/file.txt"); },
         std::make_error_code(std::errc::no_such_file_or_directory),
         "no/such/file.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run. An exception of another type escapes this catch and fails the whole test.
            ADD_FAILURE() << "no throw";
        } catch (const vodov32::error &e) {
            EXPECT_EQ(e.code(), c.expected);
            EXPECT_EQ(e.path1(), std::filesystem::path(c.about));
            // The path has to appear in the message itself, in single quotes as in 'slot/f', so a
            // log holding only what() still tells which node or file was meant.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + c.about + "'"), std::string::npos) << e.what();
        }
    }
}

// --- copies and their owners

int callerReleases = 0;
// C linkage matches the destructor type blbAddSlot takes, and noexcept keeps exceptions out of C
// code. It is run on copies of the slot as well as on the malloc'd original, so those copies must
// also be memory that free accepts.
extern "C" void callerRelease(void *data) noexcept {
    ++callerReleases;
    std::free(data);
}

TEST(CppFaceCopy, CopiedSlotsGoBackToTheLibraryUnlessTheCallerOwnsThem) {
    blob a;
    static const char borrowed[] = "abc";
    a.add_borrowed("src/borrowed", std::as_bytes(std::span(borrowed, 3)), 'b');
    a.add_text("src/text", "hello");
    a.add_value("src/value", 42, 'i');
    a.add_frame("src/deep/er");
    a.add_text("src/deep/er/leaf", "x");
    void *own = std::malloc(2);
    std::memcpy(own, "ok", 2);
    ASSERT_EQ(blbAddSlot(a.get(), "src/own", own, 2, 'o', &callerRelease), 0);

    const BlbDestructor library = &blbFree;
    blob target;
    target.add_text("first", "kept as it was");
    for (blob *into : {&a, &target}) {
        SCOPED_TRACE(into == &a ? "within the blob" : "into another blob");
        a.copy("/src", *into, "/");
        const node copied = into->root().children().front().label() == "first"
                                ? into->find("/src")
                                : node(into->root().get()->lastChild);
        ASSERT_TRUE(copied);
        const BlbNode *src = copied.get();
        auto slot = [&](const char *path) {
            const BlbNode *n = src->firstChild;
            for (; n != nullptr; n = n->next)
                if (std::string_view(n->label) == path) return n;
            return static_cast<const BlbNode *>(nullptr);
        };
        ASSERT_NE(slot("borrowed"), nullptr);
        EXPECT_EQ(slot("borrowed")->destructor, library);
        EXPECT_NE(slot("borrowed")->data, static_cast<const void *>(borrowed));
        EXPECT_EQ(slot("text")->destructor, library);
        EXPECT_EQ(slot("value")->destructor, library);
        EXPECT_EQ(slot("own")->destructor, &callerRelease);  // the caller's own destructor stays
        const BlbNode *leaf = slot("deep")->firstChild->firstChild;
        EXPECT_EQ(leaf->destructor, library);  // below the first level too
    }
    // What was there before, and the source, keep their owners.
    EXPECT_EQ(target.find("/first").get()->destructor, &vodov32_hpp_release_copy);
    EXPECT_EQ(a.find("/src/borrowed").get()->destructor, nullptr);
    EXPECT_EQ(a.find("/src/text").get()->destructor, &vodov32_hpp_release_copy);
    callerReleases = 0;
    a.reset();
    target.reset();  // LeakSanitizer sees any copy left unreleased
    EXPECT_EQ(callerReleases, 3);
}

// --- typed values and text reads

TEST(CppFaceValues, BoolReadsOnlyZeroOrOneAndTextReadsLeaveTheZeroOut) {
    blob b;
    b.add_value("yes", true, 'b');
    b.add_value("no", false, 'b');
    // One byte is the right size for a bool, so the size test passes and the value 49 alone causes
    // the refusal: the code is bad_value and not size_mismatch.
    b.add_copy("one", std::as_bytes(std::span("1", 1)), 'b');  // the character '1', 49
    b.add_value("colour", Colour::green, 'e');
    b.add_value("byte", std::byte{0xAB}, 'y');
    b.add_text("name", "vodov32");
    b.add_copy("raw", std::as_bytes(std::span("ab", 2)), 'r');
    EXPECT_TRUE(b.get<bool>("yes"));
    EXPECT_FALSE(b.get<bool>("no"));
    std::error_code ec;
    EXPECT_FALSE(b.get<bool>("one", ec));
    EXPECT_EQ(ec, errc::bad_value);
    EXPECT_EQ(vodov32::status_name(ec), "bad_value");
    EXPECT_EQ(b.get<Colour>("colour"), Colour::green);
    EXPECT_EQ(b.get<std::byte>("byte"), std::byte{0xAB});

    EXPECT_EQ(b.get<std::string>("name"), "vodov32");
    EXPECT_EQ(b.get<std::string_view>("name"), "vodov32");
    // add_text stores eight bytes here, seven characters and the closing zero, and the view ends
    // before the zero.
    EXPECT_EQ(b.get<std::string_view>("name").size(), 7u);
    EXPECT_EQ(b.get<std::string>("raw"), "ab");  // no zero byte to leave out
    // ec still holds bad_value from the read above, so this also shows that a new failure
    // overwrites the old code. The empty string alone does not tell a failed read from empty text;
    // ec does.
    EXPECT_EQ(b.get<std::string>("none", ec), "");
    EXPECT_EQ(ec, errc::not_found);
    b.add_frame("f");
    EXPECT_EQ(b.get<std::string>("f", ec), "");
    EXPECT_EQ(ec, errc::not_slot);
    // A text read through the text form reads the same.
    blob again = blob::from_stream(b.to_stream());
    EXPECT_EQ(again.get<std::string>("name"), "vodov32");
}

// An enumeration over bool is read as a bool is: a byte of 2 is no value of
// it, in both error styles, and stores as 0 or 1.
enum class Flag : bool { off = false, on = true };

TEST(CppFaceValues, AnEnumerationOverBoolReadsOnlyZeroOrOne) {
    blob b;
    b.set("on", Flag::on);
    b.add_copy("two", std::as_bytes(std::span("\x02", 1)), 'i');
    EXPECT_EQ(bytesAt(b, "on"), (std::vector<unsigned char>{1}));
    EXPECT_EQ(b.get<Flag>("on"), Flag::on);
    std::error_code ec;
    EXPECT_EQ(b.get<Flag>("two", ec), Flag::off);
    EXPECT_EQ(ec, errc::bad_value);
    EXPECT_EQ(thrown([&] { (void)b.get<Flag>("two"); }), errc::bad_value);
    EXPECT_EQ(thrown([&] { (void)b.at("two").as<Flag>(); }), errc::bad_value);
    EXPECT_EQ(b.value_or("two", Flag::on, ec), Flag::on);
    EXPECT_EQ(ec, errc::bad_value);
}

// A call's options take a byte as a char, an unsigned char or an int, with
// or without an order.
TEST(CppFaceValues, OptionsTakeAByteOfAnyIntegerType) {
    constexpr vodov32::value_options fromInt{0x69, vodov32::native_order};
    constexpr vodov32::value_options fromChar{'i', vodov32::native_order};
    constexpr vodov32::value_options fromByte{static_cast<unsigned char>(0xE9)};
    constexpr vodov32::value_options fromSigned{static_cast<char>(-23)};
    static_assert(fromInt.type() == 'i' && fromInt.order() == vodov32::native_order && fromInt.has_type());
    static_assert(fromChar.type() == fromInt.type());
    static_assert(fromByte.type() == 0xE9 && fromSigned.type() == 0xE9);
    static_assert(!vodov32::value_options(vodov32::native_order).has_type());
    blob b;
    b.set("v", std::uint16_t{7}, {0x69, vodov32::native_order});
    EXPECT_EQ(b.get<std::uint16_t>("v", fromChar), 7u);
}

// Only values whose every byte belongs to them are stored: padding, and a
// long double of this machine's own form, do not compile (the snippets of
// cpp_face_refused.cpp show the messages).
struct Padded {
    std::uint8_t a;
    std::uint32_t b;
};
static_assert(!vodov32::value_detail::exact_v<Padded> && vodov32::value_detail::exact_v<Pair>);
static_assert(vodov32::value_detail::exact_v<double> && vodov32::value_detail::exact_v<Flag>);
static_assert(vodov32::value_detail::exact_v<long double> == (LDBL_MANT_DIG == DBL_MANT_DIG));

// --- set, set_text and value_or

int replacedReleases = 0;
// Frees nothing, because the bytes it is handed are a static array; it only counts the call.
extern "C" void countRelease(void *) noexcept { ++replacedReleases; }

TEST(CppFaceValues, SetReplacesTheFirstSlotOrAddsOneAndReleasesTheOldValue) {
    blob b;
    b.set("window/width", std::uint32_t{640}, 'i');  // added, with its frame
    EXPECT_EQ(b.get<std::uint32_t>("window/width"), 640u);
    b.set("window/width", std::uint32_t{1280}, 'I');  // replaced in place
    EXPECT_EQ(b.get<std::uint32_t>("window/width"), 1280u);
    EXPECT_EQ(b.find("window/width").data_type(), 'I');
    EXPECT_EQ(b.find("window").size(), 1u);
    b.set("window/width", std::uint16_t{7}, 'h');  // another size: the counters follow
    EXPECT_EQ(b.find("window/width").size(), 2u);
    EXPECT_EQ(b.counters().data_bytes, 2u);

    b.set_text("title", "first");
    b.set_text("title", "second, longer");
    EXPECT_EQ(b.get<std::string>("title"), "second, longer");
    EXPECT_EQ(b.counters().data_bytes, 2u + 15u);

    // The old value goes through its own destructor, whoever owned it.
    static char caller[4] = "old";
    ASSERT_EQ(blbAddSlot(b.get(), "owned", caller, 4, 's', &countRelease), 0);
    replacedReleases = 0;
    b.set_text("owned", "new");
    EXPECT_EQ(replacedReleases, 1);
    EXPECT_EQ(b.find("owned").get()->destructor, &vodov32_hpp_release_copy);

    // Refusals in both forms leave the blob as it was.
    const blbtest::BlobState before = blbtest::StateOf(b.get());
    const BothForms cases[] = {
        {"a frame", [&](std::error_code &ec) { b.set("window", 1, 'i', ec); }, [&] { b.set("window", 1, 'i'); },
         errc::not_slot},
        {"an empty path", [&](std::error_code &ec) { b.set_text("", "x", ec); }, [&] { b.set_text("", "x"); },
         errc::no_label},
        {"under a slot", [&](std::error_code &ec) { b.set("title/x", 1, 'i', ec); },
         [&] { b.set("title/x", 1, 'i'); }, errc::failed},
    };
    expectBothForms(cases, [&] { blbtest::ExpectUnchanged(b.get(), before); });
    blob none(nullptr);
    std::error_code ec;
    none.set("a", 1, 'i', ec);
    EXPECT_EQ(ec, errc::no_blob);
}

TEST(CppFaceValues, ValueOrGivesTheFallbackOnlyForNothingThere) {
    blob b;
    b.add_value("width", 1280, 'i');
    b.add_text("name", "vodov32");
    b.add_frame("frame");
    // The fallback's type picks the type that is read: 640 asks for an int, a string literal asks
    // for text, and 2.5 asks for a double.
    EXPECT_EQ(b.value_or("width", 640), 1280);
    EXPECT_EQ(b.value_or("height", 480), 480);
    EXPECT_EQ(b.value_or("name", "none"), "vodov32");
    EXPECT_EQ(b.value_or("title", "untitled"), "untitled");
    EXPECT_EQ(b.value_or("a/b/c", 2.5), 2.5);

    std::error_code ec;
    EXPECT_EQ(b.value_or("height", 480, ec), 480);
    // A missing value is not an error here: ec is clear although the fallback was returned, which
    // tells this case from the failures below.
    EXPECT_FALSE(ec);
    // There but not readable as the type: an error, and the fallback.
    EXPECT_EQ(b.value_or("width", std::int64_t{7}, ec), 7);
    // The slot holds a four-byte int and int64_t needs eight, so the node exists but cannot be
    // read as that type.
    EXPECT_EQ(ec, errc::size_mismatch);
    EXPECT_EQ(b.value_or("frame", 1, ec), 1);
    EXPECT_EQ(ec, errc::not_slot);
    // Without an error_code the same two conflicts throw, so a fallback cannot hide a value that
    // is present with the wrong size or kind.
    EXPECT_THROW((void)b.value_or("width", std::int64_t{7}), vodov32::error);
    EXPECT_THROW((void)b.value_or("frame", "x"), vodov32::error);
}

TEST(CppFaceByteOrder, ValuesAreStoredMostSignificantByteFirst) {
    blob b;
    b.set("u32", std::uint32_t{1280});
    b.set("i16", std::int16_t{-2});
    b.set("u64", std::uint64_t{0x0102030405060708});
    b.set("level", Level::high);
    b.set("d", 1.0);
    b.set("f", 1.0f);
    b.set("flag", true);
    b.set("byte", std::byte{0xAB});
    b.set("pair", Pair{1, 2});  // a type of the program's own keeps its layout
    using bytes = std::vector<unsigned char>;
    EXPECT_EQ(bytesAt(b, "u32"), (bytes{0, 0, 5, 0}));
    EXPECT_EQ(bytesAt(b, "i16"), (bytes{0xFF, 0xFE}));
    EXPECT_EQ(bytesAt(b, "u64"), (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(bytesAt(b, "level"), (bytes{1, 2}));
    EXPECT_EQ(bytesAt(b, "d"), (bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(b, "f"), (bytes{0x3F, 0x80, 0, 0}));
    EXPECT_EQ(bytesAt(b, "flag"), (bytes{1}));
    EXPECT_EQ(bytesAt(b, "byte"), (bytes{0xAB}));
    EXPECT_EQ(bytesAt(b, "pair"), (bytes{1, 2}));
    // The same order as the library's own words.
    unsigned char word[4];
    blbHostToNetOrder(word, 1280);
    EXPECT_EQ(bytesAt(b, "u32"), (bytes(word, word + 4)));

    EXPECT_EQ(b.get<std::uint32_t>("u32"), 1280u);
    EXPECT_EQ(b.get<std::int16_t>("i16"), -2);
    EXPECT_EQ(b.get<std::uint64_t>("u64"), 0x0102030405060708u);
    EXPECT_EQ(b.get<Level>("level"), Level::high);
    EXPECT_EQ(b.get<double>("d"), 1.0);
    EXPECT_EQ(b.get<float>("f"), 1.0f);
    EXPECT_EQ(b.get<Pair>("pair").b, 2);
    // The same bytes through both forms of the blob.
    const blob fromStream = blob::from_stream(b.to_stream());
    EXPECT_EQ(fromStream.get<std::uint64_t>("u64"), 0x0102030405060708u);
    const blob fromText = blob::from_text(b.to_text());
    EXPECT_EQ(fromText.get<double>("d"), 1.0);
    EXPECT_EQ(fromText.get<std::uint32_t>("u32"), 1280u);
}

TEST(CppFaceByteOrder, NativeOrderKeepsThisMachinesBytes) {
    blob b;
    const std::uint32_t value = 0x01020304;
    b.set("native", value, vodov32::native_order);
    b.add_value("typed", value, {'u', vodov32::native_order});
    unsigned char inMemory[4];
    std::memcpy(inMemory, &value, 4);
    EXPECT_EQ(bytesAt(b, "native"), (std::vector<unsigned char>(inMemory, inMemory + 4)));
    EXPECT_EQ(b.at("typed").data_type(), 'u');
    EXPECT_EQ(b.get<std::uint32_t>("native", vodov32::native_order), value);
    EXPECT_EQ(b.get<std::uint32_t>("typed", {'u', vodov32::native_order}), value);
    // Read in the other order, the bytes come out reversed (on a
    // little-endian machine; on a big-endian one both orders are one).
    const std::uint32_t other = b.get<std::uint32_t>("native");
    EXPECT_EQ(other, std::endian::native == std::endian::little ? 0x04030201u : value);
}

TEST(CppFaceByteOrder, TheSampleSettingsReadAsTheyAreWritten) {
#if defined(VODOV32_SAMPLE_TEXT)
    std::error_code ec;
    const blob sample = blob::from_text_file(VODOV32_SAMPLE_TEXT, ec);
    if (ec == std::errc::no_such_file_or_directory) GTEST_SKIP() << "examples/sample.txt is not reachable here";
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(sample.get<std::uint32_t>("settings/window/width"), 1280u);
    EXPECT_EQ(sample.get<std::uint32_t>("settings/window/height", 'i'), 720u);
    EXPECT_EQ(sample.get<std::string>("settings/window/title"), "My \"editor\"");
#else
    GTEST_SKIP() << "built without the sample's path";
#endif
}

TEST(CppFaceTypeBytes, EachValueHasADefaultAndACallMayNameItsOwn) {
    blob b;
    struct Case {
        const char *path;
        std::function<void()> store;
        unsigned char expected;
    } cases[] = {
        {"int", [&] { b.set("int", 7); }, 'i'},
        {"u8", [&] { b.set("u8", std::uint8_t{7}); }, 'i'},
        {"char", [&] { b.set("char", 'c'); }, 'i'},
        {"i64", [&] { b.add_value("i64", std::int64_t{7}); }, 'i'},
        {"level", [&] { b.set("level", Level::low); }, 'i'},
        {"float", [&] { b.set("float", 1.5f); }, 'f'},
        {"double", [&] { b.add_value("double", 1.5); }, 'd'},
        {"bool", [&] { b.set("bool", false); }, 'b'},
        {"byte", [&] { b.set("byte", std::byte{1}); }, 'x'},
        {"pair", [&] { b.set("pair", Pair{1, 2}); }, 'x'},
        {"string", [&] { b.set("string", std::string("text")); }, 's'},
        {"literal", [&] { b.add_value("literal", "text"); }, 's'},
        {"named", [&] { b.set("named", 7, 'I'); }, 'I'},
        {"named text", [&] { b.set("named text", "text", 'p'); }, 'p'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        c.store();
        EXPECT_EQ(b.at(c.path).data_type(), c.expected);
    }
    // A replaced value takes the byte of its new type.
    b.set("int", 2.5);
    EXPECT_EQ(b.at("int").data_type(), 'd');
}

TEST(CppFaceTypeBytes, AReadThatNamesAByteRefusesAnother) {
    blob b;
    b.set("width", std::uint32_t{1280});
    b.set("name", "vodov32");
    b.add_frame("frame");
    EXPECT_EQ(b.get<std::uint32_t>("width", 'i'), 1280u);
    EXPECT_EQ(b.get<std::uint32_t>("width"), 1280u);  // naming none takes any byte
    EXPECT_EQ(b.get<std::string>("name", 's'), "vodov32");
    EXPECT_EQ(b.at("width").as<std::uint32_t>('i'), 1280u);
    const BothForms cases[] = {
        {"a number of another byte", [&](std::error_code &ec) { (void)b.get<std::uint32_t>("width", 'u', ec); },
         [&] { (void)b.get<std::uint32_t>("width", 'u'); }, errc::type_mismatch},
        {"text of another byte", [&](std::error_code &ec) { (void)b.get<std::string>("name", 'i', ec); },
         [&] { (void)b.get<std::string>("name", 'i'); }, errc::type_mismatch},
        {"the byte matches, the size does not",
         [&](std::error_code &ec) { (void)b.get<std::uint16_t>("width", 'i', ec); },
         [&] { (void)b.get<std::uint16_t>("width", 'i'); }, errc::size_mismatch},
        {"value_or of another byte", [&](std::error_code &ec) { (void)b.value_or("width", 1u, 'f', ec); },
         [&] { (void)b.value_or("width", 1u, 'f'); }, errc::type_mismatch},
        {"a frame", [&](std::error_code &ec) { (void)b.get<int>("frame", 'i', ec); },
         [&] { (void)b.get<int>("frame", 'i'); }, errc::not_slot},
    };
    expectBothForms(cases, [] {});
    EXPECT_EQ(vodov32::status_name(std::error_code(errc::type_mismatch)), "type_mismatch");
    // Nothing there is still the fallback, whatever byte is named.
    EXPECT_EQ(b.value_or("height", 720u, 'i'), 720u);
}

TEST(CppFaceTextValues, SetAndAddValueTakeTextAsSetTextDoes) {
    blob b;
    const std::string owned = "from a string";
    b.set("a", owned);
    b.set("b", "a literal");
    b.set("c", std::string_view("a view, cut here").substr(0, 6));
    const char *pointer = "a C string";
    b.add_value("d", pointer);
    b.add_text("e", "by add_text");
    EXPECT_EQ(b.get<std::string>("a"), owned);
    EXPECT_EQ(b.get<std::string>("b"), "a literal");
    EXPECT_EQ(b.get<std::string>("c"), "a view");
    EXPECT_EQ(b.get<std::string>("d"), "a C string");
    for (const char *path : {"a", "b", "c", "d", "e"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(b.at(path).has_trailing_zero());  // stored as set_text stores it
        EXPECT_EQ(b.at(path).data_type(), 's');
    }
    EXPECT_EQ(b.at("a").size(), owned.size() + 1);
    b.set("a", 5);  // a number replaces the text, and back
    EXPECT_EQ(b.get<int>("a"), 5);
    b.set("a", std::string("again"));
    EXPECT_EQ(b.get<std::string_view>("a"), "again");
    EXPECT_EQ(b.counters().slots, 5u);

    // A null C string is no text.
    std::error_code ec;
    b.set("n", static_cast<const char *>(nullptr), ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(thrown([&] { b.add_value("n", static_cast<char *>(nullptr)); }), std::errc::invalid_argument);
    EXPECT_FALSE(b.contains("n"));
}

TEST(CppFaceViews, AViewLivesUntilItsSlotsValueIsReplaced) {
    blob b;
    b.set("title", "first title");
    b.set("other", 1);
    const std::string_view view = b.get<std::string_view>("title");
    const std::string_view text = b.at("title").text();
    // Changes to other nodes, adds, copies of the slot, and moves of it
    // within the blob and into another leave it.
    b.set("other", 2);
    b.set("more/nodes", "x");
    b.move("title", "/more");
    b.copy("/more/title", "/");
    blob other;
    b.move("/more/title", other, "/");
    (void)b.to_stream();
    EXPECT_EQ(view, "first title");  // AddressSanitizer would see a released byte here
    EXPECT_EQ(text, "first title");
    EXPECT_EQ(other.get<std::string_view>("title").data(), view.data());
    // set on that slot releases the bytes the view points to.
    other.set("title", "second");
    EXPECT_EQ(other.get<std::string_view>("title"), "second");
#if defined(FACE_TEST_ASAN)
    EXPECT_DEATH(
        {
            volatile char first = view[0];
            (void)first;
        },
        "heap-use-after-free");
#endif
}

} // namespace
