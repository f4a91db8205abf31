// The C++ face as its users reach for it: typed values in network byte order
// (and this machine's on request), the default data-type bytes and reads
// that expect one, text given to set and add_value, range-for by reference,
// clone and contains, and the documented end of a view. Each in both error
// styles where it can fail.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "blob_check.h"
#include "vodov32.hpp"

#if defined(__SANITIZE_ADDRESS__)
#  define FACE_TEST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define FACE_TEST_ASAN 1
#  endif
#endif

namespace {

using vodov32::blob;
using vodov32::errc;
using vodov32::node;

enum class Level : std::uint16_t { low = 1, high = 0x0102 };
struct Pair {
    std::uint8_t a, b;
};

} // namespace

template <>
struct vodov32::is_value<Pair> : std::true_type {};

namespace {

std::vector<unsigned char> bytesAt(const blob &b, const char *path) {
    const auto data = b.at(path).data();
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    return {p, p + data.size()};
}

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

// --- byte order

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

// --- data-type bytes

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
    struct Case {
        const char *name;
        std::function<void(std::error_code &)> ecForm;
        std::function<void()> throwingForm;
        std::error_code expected;
    } cases[] = {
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        c.ecForm(ec);
        EXPECT_EQ(ec, c.expected);
        EXPECT_EQ(thrown(c.throwingForm), c.expected);
    }
    EXPECT_EQ(vodov32::status_name(std::error_code(errc::type_mismatch)), "type_mismatch");
    // Nothing there is still the fallback, whatever byte is named.
    EXPECT_EQ(b.value_or("height", 720u, 'i'), 720u);
}

// --- text as a value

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

// --- iteration, clone, contains

TEST(CppFaceRange, RangeForTakesTheChildrenByReference) {
    blob b;
    b.set("s/one", 1);
    b.add_frame("s/two");
    b.set("s/three", "3");
    std::vector<std::string_view> labels;
    for (auto &c : b.root().children()) labels.push_back(c.label());
    for (const auto &c : b.at("s").children()) labels.push_back(c.label());
    for (node c : b.at("s").children()) labels.push_back(c.label());
    EXPECT_EQ(labels, (std::vector<std::string_view>{"s", "one", "two", "three", "one", "two", "three"}));
    auto it = b.at("s").children().begin();
    EXPECT_EQ(it->label(), "one");
    const node kept = *it++;  // a copy outlives the iterator's step
    EXPECT_EQ(kept.label(), "one");
    EXPECT_EQ(it->label(), "two");
}

TEST(CppFaceClone, GivesAnEqualBlobOfItsOwn) {
    blob a;
    a.set("app/name", "vodov32");
    a.set("app/window/width", std::uint32_t{1280});
    a.add_copy("app/raw", std::as_bytes(std::span("\x80\x00z", 3)), 'r');
    a.add_frame("app/empty");
    ASSERT_EQ(blbAddFrame(a.get(), "/deep/er/still", 1), 0);  // the cursor below the root
    blob b = a.clone();
    EXPECT_TRUE(blbtest::BlobIsConsistent(b.get()));
    EXPECT_EQ(b.to_text(), a.to_text());
    EXPECT_EQ(b.counters(), a.counters());
    EXPECT_EQ(b.at("/app/raw").data_type(), 'r');
    EXPECT_EQ(b.at("/app/raw").size(), 3u);
    EXPECT_EQ(b.current().label(), "still");
    EXPECT_EQ(b.current().parent().label(), "er");
    // Its own: a change to one is no change to the other.
    b.set("/app/name", "changed");
    EXPECT_EQ(a.get<std::string>("/app/name"), "vodov32");
    EXPECT_NE(b.at("/app/window/width").get(), a.at("/app/window/width").get());
    const BlbDestructor release = b.at("/app/window/width").get()->destructor;
    EXPECT_TRUE(release != nullptr && release != &vodov32_hpp_release_copy);  // the library's

    // An empty blob clones too, in both forms.
    const blob empty;
    std::error_code ec;
    blob emptyClone = empty.clone(ec);
    EXPECT_FALSE(ec) << ec.message();
    ASSERT_TRUE(emptyClone);
    EXPECT_EQ(emptyClone.counters(), vodov32::statistics{});
    EXPECT_EQ(empty.clone().counters(), vodov32::statistics{});

    // No blob, and a label the stream cannot carry, are refused in both forms.
    const blob none(nullptr);
    EXPECT_FALSE(none.clone(ec));
    EXPECT_EQ(ec, errc::no_blob);
    EXPECT_EQ(thrown([&] { (void)none.clone(); }), errc::no_blob);
    blob odd;
    ASSERT_EQ(blbAddFrame(odd.get(), "\x80", 0), 0);
    EXPECT_FALSE(odd.clone(ec));
    EXPECT_EQ(ec, errc::failed);
    EXPECT_EQ(thrown([&] { (void)odd.clone(); }), errc::failed);
}

TEST(CppFaceContains, TellsWhetherAPathNamesANode) {
    blob b;
    b.set("a/b", 1);
    EXPECT_TRUE(b.contains("a"));
    EXPECT_TRUE(b.contains("/a/b"));
    EXPECT_TRUE(b.contains(std::string("a/b")));
    EXPECT_TRUE(b.contains("/"));
    EXPECT_FALSE(b.contains("a/c"));
    EXPECT_FALSE(b.contains("a/b/c"));  // a slot ends a path
    EXPECT_FALSE(b.contains(""));
    EXPECT_FALSE(b.contains(std::string_view("a\0b", 3)));
    EXPECT_FALSE(blob(nullptr).contains("a"));
}

// --- the end of a view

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
