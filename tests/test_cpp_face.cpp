// The C++ face (vodov32.hpp): ownership, views and the children range, paths,
// adding values, restructuring, the frame scope, the two forms of every
// fallible operation, and round trips through the stream and the text form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "blob_check.h"
#include "face_support.h"
#include "text_file.h"
#include "vodov32.hpp"

namespace {

using blbtest::TextFile;
using vodov32::blob;
using vodov32::errc;
using vodov32::node;

// --- what the types promise, checked by the compiler

static_assert(std::ranges::forward_range<vodov32::children_range>);
static_assert(std::ranges::view<vodov32::children_range>);
static_assert(std::ranges::borrowed_range<vodov32::children_range>);
static_assert(std::forward_iterator<vodov32::children_range::iterator>);
static_assert(std::same_as<std::ranges::range_value_t<vodov32::children_range>, node>);
// The iterator yields handles by value: auto & cannot bind one, const auto &
// binds a handle of its own.
static_assert(std::same_as<std::ranges::range_reference_t<vodov32::children_range>, node>);
template <class R> concept binds_auto_ref = requires(R r) { [](auto &) {}(*r.begin()); };
static_assert(!binds_auto_ref<vodov32::children_range>);
// A stream buffer gives a span from a named buffer only: a temporary one
// releases its bytes at the end of the statement.
static_assert(std::is_convertible_v<const vodov32::stream_buffer &, std::span<const std::byte>>);
static_assert(!std::is_convertible_v<vodov32::stream_buffer, std::span<const std::byte>>);
static_assert(!std::is_constructible_v<std::span<const std::byte>, vodov32::stream_buffer>);
static_assert(!std::ranges::range<vodov32::stream_buffer>);
// An error is copied without throwing, as std::filesystem::filesystem_error is.
static_assert(std::is_nothrow_copy_constructible_v<vodov32::error> &&
              std::is_nothrow_copy_constructible_v<vodov32::parse_error>);
static_assert(std::is_nothrow_copy_assignable_v<vodov32::error>);

static_assert(std::is_nothrow_move_constructible_v<blob> && std::is_nothrow_move_assignable_v<blob>);
static_assert(!std::is_copy_constructible_v<blob> && !std::is_copy_assignable_v<blob>);
static_assert(std::is_nothrow_move_constructible_v<vodov32::stream_buffer>);
static_assert(!std::is_copy_constructible_v<vodov32::stream_buffer>);
static_assert(!std::is_copy_constructible_v<vodov32::frame_scope> && !std::is_move_constructible_v<vodov32::frame_scope>);
static_assert(std::is_trivially_copyable_v<node>);

// A view gives no way to change a node, and a const blob none to change it.
static_assert(std::same_as<decltype(std::declval<node>().get()), const BlbNode *>);
static_assert(std::same_as<decltype(std::declval<const blob &>().get()), const BlbBlob *>);
static_assert(std::same_as<decltype(std::declval<blob &>().get()), BlbBlob *>);
template <class B> concept can_add = requires(B &b) { b.add_text("a", "b"); };
template <class B> concept can_remove = requires(B &b) { b.remove("a"); };
template <class B> concept can_move = requires(B &b, blob &t) { b.move("a", t, "/"); };
template <class B> concept can_open = requires(B &b) { b.open("a"); };
template <class B> concept can_read = requires(B &b, blob &t) {
    b.find("a");
    b.at("a");
    b.template get<int>("a");
    b.to_stream();
    b.to_text();
    b.copy("a", t, "/");
};
static_assert(can_add<blob> && can_remove<blob> && can_move<blob> && can_open<blob>);
static_assert(!can_add<const blob> && !can_remove<const blob> && !can_move<const blob> && !can_open<const blob>);
static_assert(can_read<const blob>);

// Every form of a path reaches the same function.
template <class P> concept takes_path = requires(const blob &b, P p) { b.find(p); };
static_assert(takes_path<const char *> && takes_path<std::string> && takes_path<std::string_view> &&
              takes_path<char *>);

static_assert(std::is_error_code_enum_v<errc>);
// With exceptions the classes are these; a build without them has its own
// (vodov32::without_exceptions), so the two never meet as one class.
static_assert(std::is_same_v<blob, vodov32::with_exceptions::blob>);
static_assert(std::is_same_v<vodov32::error, vodov32::with_exceptions::error>);
static_assert(std::is_base_of_v<std::system_error, vodov32::error>);

// A type of the program's own, opted in as a typed value; and fixed-size
// character arrays, opted in for the reads of raw lengths below.
struct Point {
    std::int16_t x, y;
};

} // namespace

template <>
struct vodov32::is_value<Point> : std::true_type {};
template <std::size_t N>
struct vodov32::is_value<std::array<char, N>> : std::true_type {};

namespace {

using facetest::bytesOf;
using facetest::sample;
using facetest::BothForms;
using facetest::expectBothForms;
using facetest::thrown;

// --- errors

TEST(CppFaceErrors, EveryCodeHasItsNameAndAMessage) {
    // The codes of vodov32.h, by number: 0, 2 to 25, 27 to 31, 32, 34 to 40.
    std::vector<int> codes{0};
    for (int c = 2; c <= 40; ++c)
        if (c != 26 && c != 33) codes.push_back(c);
    for (int c : codes) {
        SCOPED_TRACE(c);
        std::string_view name = vodov32::status_name(c);
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(name.starts_with(c >= 32 ? "BLB_PARSE_" : c == 0 ? "BLB_OK" : "BLB_ERR_"));
        if (c == 0) continue;
        std::error_code ec = static_cast<errc>(c);
        EXPECT_EQ(ec.value(), c);
        EXPECT_STREQ(ec.category().name(), "vodov32");
        EXPECT_TRUE(ec.message().starts_with(std::string(name) + ": ")) << ec.message();
    }
    for (int c : {1, 26, 33, 41, -1}) EXPECT_TRUE(vodov32::status_name(c).empty()) << c;
    EXPECT_NE(std::error_code(errc::text_stopped).message(), std::error_code(errc::size_mismatch).message());
    EXPECT_EQ(std::error_code(errc::parse_no_memory), std::errc::not_enough_memory);
    EXPECT_EQ(std::error_code(errc::not_found), errc::not_found);
    EXPECT_NE(std::error_code(errc::not_found), errc::source_not_found);
}

TEST(CppFaceErrors, ThrownErrorCarriesTheCodeAndTheOperation) {
    blob b;
    try {
        (void)b.at("missing");
        FAIL() << "no throw";
    } catch (const std::system_error &e) {
        EXPECT_EQ(e.code(), errc::not_found);
        EXPECT_NE(std::string(e.what()).find("BLB_ERR_NOT_FOUND"), std::string::npos) << e.what();
    }
}

// --- ownership

TEST(CppFaceBlob, OwnsReleasesAndAdopts) {
    blob b;
    ASSERT_TRUE(b);
    EXPECT_EQ(b.root().label(), "___BLOBROOT___");
    EXPECT_EQ(b.current(), b.root());

    BlbBlob *raw = b.release();
    EXPECT_FALSE(b);
    ASSERT_NE(raw, nullptr);
    blob adopted(raw);
    EXPECT_EQ(adopted.get(), raw);
    adopted.reset();  // destroyed once here; LeakSanitizer sees any leak
    EXPECT_FALSE(adopted);

    std::error_code ec = make_error_code(errc::failed);
    blob made(ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(made);
}

TEST(CppFaceBlob, MovedFromBlobIsEmptyAndRefusesWithNoBlob) {
    blob a = sample();
    const BlbBlob *raw = a.get();
    blob b = std::move(a);
    EXPECT_EQ(b.get(), raw);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_FALSE(a.root());
    EXPECT_EQ(a.counters(), vodov32::statistics{});
    EXPECT_FALSE(a.find("settings"));

    std::error_code ec;
    a.add_text("x", "y", ec);
    EXPECT_EQ(ec, errc::no_blob);
    EXPECT_EQ(thrown([&] { a.add_frame("x"); }), errc::no_blob);
    EXPECT_EQ(thrown([&] { (void)a.to_stream(); }), errc::no_blob);
    EXPECT_EQ(thrown([&] { (void)a.to_text(); }), errc::no_blob);
    EXPECT_EQ(thrown([&] { a.remove("x"); }), errc::no_blob);
    EXPECT_EQ(thrown([&] { a.move("settings", b, "/"); }), errc::no_source_blob);
    EXPECT_EQ(thrown([&] { b.copy("settings", a, "/"); }), errc::no_target_blob);
    EXPECT_EQ(thrown([&] { auto s = a.open("x"); }), errc::no_blob);

    // Assigning into it, and over a live blob, releases exactly once.
    a = std::move(b);
    EXPECT_TRUE(a.find("/settings/name"));
    a = sample();
    EXPECT_EQ(a.counters().slots, 3u);
}

TEST(CppFaceBlob, StreamBufferOwnsTheLibrarysBuffer) {
    blob b = sample();
    vodov32::stream_buffer s = b.to_stream();
    ASSERT_FALSE(s.empty());
    vodov32::stream_buffer moved = std::move(s);
    EXPECT_TRUE(s.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.span().size(), moved.size());
    unsigned char *raw = moved.release();
    EXPECT_TRUE(moved.empty());
    blbFree(raw);  // the library's buffers go back through its own release function
}

// --- paths

TEST(CppFacePaths, EveryFormAddressesTheSameNodeAndEmbeddedZerosAreRefused) {
    blob b = sample();
    const node expected = b.find("/settings/window/width");
    ASSERT_TRUE(expected);
    const std::string text = "/settings/window/width";
    const std::string_view view = text;
    EXPECT_EQ(b.find(text), expected);
    EXPECT_EQ(b.find(view), expected);
    EXPECT_EQ(b.find(text.c_str()), expected);
    EXPECT_EQ(b.find(std::string_view("/settings/window/width/and more").substr(0, 22)), expected);

    std::error_code ec;
    EXPECT_FALSE(b.find(std::string_view("/settings\0/name", 15), ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    b.add_text(std::string("a\0b", 3), "x", ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(b.counters().slots, 3u);
    EXPECT_FALSE(b.find(static_cast<const char *>(nullptr), ec));
    EXPECT_EQ(ec, errc::no_label);
}

TEST(CppFacePaths, ShortViewsStayInTheSmallBufferAndLongOnesStillWork) {
    std::string_view shortPath = "settings/window/width";
    vodov32::path_arg small(shortPath);
    EXPECT_TRUE(small.in_small_buffer());
    EXPECT_STREQ(small.c_str(), "settings/window/width");

    // A path of many levels, longer than the small buffer.
    std::string longPath;
    for (int i = 0; i < 100; ++i) longPath += "level" + std::to_string(i) + "/";
    longPath += "leaf";
    ASSERT_GT(longPath.size(), vodov32::path_arg::small_size);
    vodov32::path_arg large{std::string_view(longPath)};
    EXPECT_FALSE(large.in_small_buffer());
    EXPECT_STREQ(large.c_str(), longPath.c_str());

    blob b;
    b.add_text(std::string_view(longPath), "deep");
    EXPECT_EQ(b.at(std::string_view(longPath)).text(), "deep");
    EXPECT_EQ(b.counters().frames, 100u);
}

// --- views and the children range

TEST(CppFaceViews, NodeAttributesFromThePublicRecords) {
    const blob b = sample();
    const node window = b.at("settings/window");
    EXPECT_TRUE(window.is_frame());
    EXPECT_FALSE(window.is_slot());
    EXPECT_EQ(window.label(), "window");
    EXPECT_EQ(window.size(), 2u);  // a frame's size is its number of children
    EXPECT_TRUE(window.data().empty());
    EXPECT_EQ(window.data_type(), 0);
    EXPECT_EQ(window.parent(), b.at("/settings"));
    EXPECT_EQ(b.root().parent(), node());

    const node raw = b.at("settings/window/raw");
    EXPECT_TRUE(raw.is_slot());
    EXPECT_EQ(raw.data_type(), 'b');
    ASSERT_EQ(raw.data().size(), 4u);
    EXPECT_EQ(raw.data()[1], std::byte{0xc8});
    EXPECT_FALSE(raw.has_trailing_zero());
    EXPECT_EQ(raw.text(), std::string_view("\x07\xc8\0z", 4));

    const node name = b.at("settings/name");
    EXPECT_EQ(name.size(), 8u);  // the text and its zero byte
    EXPECT_TRUE(name.has_trailing_zero());
    EXPECT_EQ(name.text(), "vodov32");
    EXPECT_EQ(name.statistics(), (vodov32::statistics{0, 1, 4, 8}));

    // An empty view answers with empty values.
    const node none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.label(), "");
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(none.children().empty());
    EXPECT_FALSE(none.parent());
}

TEST(CppFaceViews, ChildrenAreARangeThatNeverMovesTheCursor) {
    blob b = sample();
    const node settings = b.at("settings");
    std::vector<std::string_view> labels;
    for (node child : settings.children()) labels.push_back(child.label());
    EXPECT_EQ(labels, (std::vector<std::string_view>{"name", "window", "empty"}));
    EXPECT_EQ(b.current(), b.root());

    // A range algorithm over the children (clang 14 with libstdc++ 12 cannot
    // yet compose the standard views, so an algorithm shows it here).
    EXPECT_EQ(std::ranges::count_if(settings.children(), [](node n) { return n.is_frame(); }), 2);
    auto it = std::ranges::find(settings.children(), "window", &node::label);
    ASSERT_NE(it, settings.children().end());
    EXPECT_EQ((*it).size(), 2u);
    EXPECT_EQ(settings.children().front().label(), "name");
    EXPECT_TRUE(b.at("settings/empty").children().empty());
    EXPECT_TRUE(b.at("settings/name").children().empty());  // a slot has none

    // Walking from a frame that is not current leaves the cursor alone too.
    auto scope = b.open("settings/window");
    EXPECT_EQ(std::ranges::distance(b.root().children()), 1);
    EXPECT_EQ(b.current().label(), "window");
}

TEST(CppFaceViews, FindGivesAnEmptyNodeAndTheReasonAtThrows) {
    const blob b = sample();
    std::error_code ec;
    EXPECT_FALSE(b.find("settings/nothing"));
    EXPECT_FALSE(b.find("settings/nothing", ec));
    EXPECT_EQ(ec, errc::not_found);
    EXPECT_FALSE(b.find("", ec));
    EXPECT_EQ(ec, errc::no_label);
    EXPECT_TRUE(b.find("settings", ec));
    EXPECT_FALSE(ec);
    EXPECT_EQ(thrown([&] { (void)b.at("settings/nothing"); }), errc::not_found);
    EXPECT_EQ(thrown([&] { (void)b.at(""); }), errc::no_label);
}

// --- adding values and reading them back

TEST(CppFaceAdding, CopiesAreTheSlotsOwnAndBorrowedBytesAreNot) {
    blob b;
    std::array<std::byte, 3> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
    b.add_copy("copied", bytes, 'x');
    b.add_borrowed("borrowed", bytes, 'y');
    bytes[0] = std::byte{9};
    EXPECT_EQ(b.at("copied").data()[0], std::byte{1});
    EXPECT_EQ(b.at("borrowed").data().data(), bytes.data());
    EXPECT_EQ(b.at("borrowed").data()[0], std::byte{9});
    EXPECT_EQ(b.at("copied").get()->destructor, &vodov32_hpp_release_copy);
    EXPECT_EQ(b.at("borrowed").get()->destructor, nullptr);
    // Deleting, copying and destroying release each copy once (ASan and
    // LeakSanitizer watch); the copies of copies are the library's own.
    b.copy("copied", "/");
    b.remove("copied");
    EXPECT_EQ(b.counters(), (vodov32::statistics{0, 2, 14, 6}));
}

TEST(CppFaceAdding, TypedValuesRoundTripAndSizesAreChecked) {
    blob b;
    b.add_value("p", Point{3, -4}, 'P');
    b.add_value("d", 2.5, 'd');
    Point p = b.get<Point>("p");
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -4);
    EXPECT_EQ(b.get<double>("d"), 2.5);
    EXPECT_EQ(b.at("p").as<Point>().y, -4);

    std::error_code ec;
    EXPECT_EQ(b.get<std::uint64_t>("p", ec), 0u);
    EXPECT_EQ(ec, errc::size_mismatch);
    b.add_frame("f");
    struct Case {
        const char *path;
        errc expected;
    } cases[] = {{"p", errc::size_mismatch}, {"f", errc::not_slot}, {"none", errc::not_found}, {"", errc::no_label}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        (void)b.get<std::uint64_t>(c.path, ec);
        EXPECT_EQ(ec, c.expected);
        EXPECT_EQ(thrown([&] { (void)b.get<std::uint64_t>(c.path); }), c.expected);
    }
}

TEST(CppFaceAdding, FailedAddsKeepNothingInBothForms) {
    blob b;
    b.add_text("slot", "x");
    const auto before = b.counters();
    const std::string longText(1000, 'q');
    const BothForms cases[] = {
        {"copy of nothing", [&](std::error_code &ec) { b.add_copy("a", {}, 'x', ec); },
         [&] { b.add_copy("a", {}, 'x'); }, errc::zero_size},
        {"copy under a slot", [&](std::error_code &ec) { b.add_copy("slot/a", bytesOf(longText), 'x', ec); },
         [&] { b.add_copy("slot/a", bytesOf(longText), 'x'); }, errc::failed},
        {"text at an empty path", [&](std::error_code &ec) { b.add_text("", longText, ec); },
         [&] { b.add_text("", longText); }, errc::no_label},
        {"text under a slot", [&](std::error_code &ec) { b.add_text("slot/t", longText, ec); },
         [&] { b.add_text("slot/t", longText); }, errc::failed},
        {"value under a slot", [&](std::error_code &ec) { b.add_value("slot/v", 7, 'i', ec); },
         [&] { b.add_value("slot/v", 7, 'i'); }, errc::failed},
        {"borrowed null", [&](std::error_code &ec) { b.add_borrowed("a", {}, 'x', ec); },
         [&] { b.add_borrowed("a", {}, 'x'); }, errc::null_data},
        {"frame under a slot", [&](std::error_code &ec) { b.add_frame("slot/f", ec); },
         [&] { b.add_frame("slot/f"); }, errc::failed},
    };
    expectBothForms(cases, [&] { EXPECT_EQ(b.counters(), before); });
    EXPECT_TRUE(blbtest::BlobIsConsistent(b.get()));
}

// A path that ends in "/" names a frame, in every call: lookups find only a
// frame, add_frame makes one, and a slot is never made for it; a refused
// call leaves no frame behind.
TEST(CppFaceAdding, APathEndingInASlashNamesAFrameEverywhere) {
    blob b = sample();
    EXPECT_TRUE(b.contains("settings/"));
    EXPECT_TRUE(b.find("settings/window/").is_frame());
    EXPECT_FALSE(b.contains("settings/name/"));
    b.add_frame("made/deeper/");
    EXPECT_TRUE(b.find("/made/deeper").is_frame());
    const blbtest::BlobState before = blbtest::StateOf(b.get());
    const BothForms cases[] = {
        {"set a new path", [&](std::error_code &ec) { b.set("new/deeper/", 5, ec); }, [&] { b.set("new/deeper/", 5); },
         errc::not_slot},
        {"set a frame", [&](std::error_code &ec) { b.set("settings/", 5, ec); }, [&] { b.set("settings/", 5); },
         errc::not_slot},
        {"set a slot", [&](std::error_code &ec) { b.set_text("settings/name/", "x", ec); },
         [&] { b.set_text("settings/name/", "x"); }, errc::not_slot},
        {"add a text", [&](std::error_code &ec) { b.add_text("new/t/", "x", ec); }, [&] { b.add_text("new/t/", "x"); },
         errc::not_slot},
        {"add a copy", [&](std::error_code &ec) { b.add_copy("new/c//", bytesOf("x"), 'x', ec); },
         [&] { b.add_copy("new/c//", bytesOf("x"), 'x'); }, errc::not_slot},
        {"add the root frame", [&](std::error_code &ec) { b.add_frame("/", ec); }, [&] { b.add_frame("/"); },
         errc::no_label},
    };
    expectBothForms(cases, [&] { blbtest::ExpectUnchanged(b.get(), before); });
    EXPECT_FALSE(b.contains("new"));
}

// --- restructuring

TEST(CppFaceRestructuring, RemoveMoveAndCopyWithinAndBetweenBlobs) {
    blob a = sample();
    blob other;
    a.copy("/settings/window", other, "/");
    EXPECT_EQ(other.get<std::uint32_t>("/window/width"), 1280u);
    a.move("/settings/window", "/settings/empty");
    EXPECT_TRUE(a.find("/settings/empty/window/raw"));
    a.move("/settings/name", other, "/window");
    EXPECT_EQ(other.at("/window/name").text(), "vodov32");
    EXPECT_FALSE(a.find("/settings/name"));
    a.copy("/settings", "/");
    EXPECT_EQ(a.root().size(), 2u);
    a.remove("/settings");
    EXPECT_EQ(a.root().size(), 1u);
    EXPECT_EQ(a.statistics("/settings"), (vodov32::statistics{3, 2, 27, 8}));
    EXPECT_EQ(a.statistics("/").frames, 4u);
    EXPECT_TRUE(blbtest::BlobIsConsistent(a.get()));
    EXPECT_TRUE(blbtest::BlobIsConsistent(other.get()));
}

TEST(CppFaceRestructuring, RefusalsInBothFormsChangeNothing) {
    blob a = sample();
    blob other;
    auto scope = a.open("settings/window");
    const BothForms cases[] = {
        {"remove missing", [&](std::error_code &ec) { a.remove("/none", ec); }, [&] { a.remove("/none"); },
         errc::not_found},
        {"remove in use", [&](std::error_code &ec) { a.remove("/settings", ec); }, [&] { a.remove("/settings"); },
         errc::in_use},
        {"move into itself", [&](std::error_code &ec) { a.move("/settings", "/settings/empty", ec); },
         [&] { a.move("/settings", "/settings/empty"); }, errc::move_into_self},
        {"move the root", [&](std::error_code &ec) { a.move("/", other, "/", ec); }, [&] { a.move("/", other, "/"); },
         errc::is_root},
        {"move a missing source", [&](std::error_code &ec) { a.move("/none", other, "/", ec); },
         [&] { a.move("/none", other, "/"); }, errc::source_not_found},
        {"move to a slot", [&](std::error_code &ec) { a.move("/settings/empty", "/settings/name", ec); },
         [&] { a.move("/settings/empty", "/settings/name"); }, errc::not_frame},
        {"copy into itself", [&](std::error_code &ec) { a.copy("/settings", "/settings/empty", ec); },
         [&] { a.copy("/settings", "/settings/empty"); }, errc::copy_into_self},
        {"copy to a missing target", [&](std::error_code &ec) { a.copy("/settings", other, "/none", ec); },
         [&] { a.copy("/settings", other, "/none"); }, errc::target_not_found},
        {"copy from an empty path", [&](std::error_code &ec) { a.copy("", other, "/", ec); },
         [&] { a.copy("", other, "/"); }, errc::no_source_label},
        {"statistics of nothing", [&](std::error_code &ec) { (void)a.statistics("/none", ec); },
         [&] { (void)a.statistics("/none"); }, errc::not_found},
    };
    const blbtest::BlobState before = blbtest::StateOf(a.get());
    expectBothForms(cases, [&] { blbtest::ExpectUnchanged(a.get(), before); });
    EXPECT_EQ(other.counters(), vodov32::statistics{});
}

// Only "/" empties the blob; any other path names a node, found first.
TEST(CppFaceRestructuring, RemoveTakesTheNodeAPathNames) {
    blob b = sample();
    b.set("___BLOBROOT___", 1);  // a slot of that label, as set and get see it
    EXPECT_EQ(b.get<int>("___BLOBROOT___"), 1);
    b.remove("___BLOBROOT___");
    EXPECT_FALSE(b.contains("___BLOBROOT___"));
    EXPECT_TRUE(b.contains("/settings/name"));
    std::error_code ec;
    b.remove("___BLOBROOT___", ec);
    EXPECT_EQ(ec, errc::not_found);
    EXPECT_EQ(thrown([&] { b.remove("/___BLOBROOT___"); }), errc::not_found);
    EXPECT_EQ(b.counters().slots, 3u);
    b.remove("/");
    EXPECT_EQ(b.counters(), vodov32::statistics{});
    EXPECT_TRUE(blbtest::BlobIsConsistent(b.get()));
}

// A stream can carry a frame label that begins with "/", and the library's
// copy adds it as a path, at the target's root: the copies that land there
// get their owner too (LeakSanitizer sees the borrowed slot's copy).
TEST(CppFaceRestructuring, CopiesGetTheirOwnerWhereverALabelLeadsThem) {
    blob made;
    made.add_frame("top/Xx");
    made.add_frame("dst");
    const vodov32::stream_buffer bytes = made.to_stream();
    std::string stream(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const std::size_t at = stream.find("Xx");
    ASSERT_NE(at, std::string::npos);
    stream[at] = '/';  // the frame top/"/x"
    blob b = blob::from_stream(bytesOf(stream));
    auto *slashed = const_cast<BlbNode *>(b.find("top").children().front().get());
    ASSERT_NE(slashed, nullptr);
    ASSERT_STREQ(slashed->label, "/x");
    static const char borrowed[] = "borrowed";
    {
        BlbNode *frame = slashed;  // the call moves it on to the first child
        ASSERT_EQ(blbOpenCurrentFrame(b.get(), &frame), 0);
        b.add_borrowed("kept", bytesOf(borrowed), 'x');
        b.add_text("owned", "by the face");
        BlbNode *root = b.get()->root;
        ASSERT_EQ(blbOpenCurrentFrame(b.get(), &root), 0);
    }
    b.set("/x/before", 1);  // slots of the face's own and borrowed ones, elsewhere
    b.add_borrowed("/x/lent", bytesOf(borrowed), 'x');
    b.copy("top", "dst");
    EXPECT_EQ(b.at("/dst/top").size(), 0u);  // the library put "/x" at the root, as a new x
    const node landed(b.get()->root->lastChild);
    ASSERT_EQ(landed.label(), "x");
    ASSERT_EQ(landed.size(), 2u);
    for (node copied : landed.children()) {
        SCOPED_TRACE(copied.label());
        EXPECT_EQ(copied.get()->destructor, &blbFree);
    }
    EXPECT_EQ(landed.children().front().text(), "borrowed");
    EXPECT_EQ(b.at("/x/before").get()->destructor, &vodov32_hpp_release_copy);
    EXPECT_EQ(b.at("/x/lent").get()->destructor, nullptr);
    EXPECT_EQ(slashed->firstChild->destructor, nullptr);  // the source is left as it was
    EXPECT_TRUE(blbtest::BlobIsConsistent(b.get()));
}

// --- the frame scope and the cursor

TEST(CppFaceScope, OpensAndRestoresTheCursorEvenAfterAnException) {
    blob b = sample();
    {
        auto outer = b.open("settings");
        EXPECT_EQ(b.current().label(), "settings");
        EXPECT_EQ(b.get<std::uint32_t>("window/width"), 1280u);  // relative to the open frame
        EXPECT_THROW(
            {
                auto inner = b.open("window");
                EXPECT_EQ(outer.before(), b.root());
                EXPECT_EQ(inner.before().label(), "settings");
                (void)b.get<std::uint64_t>("width");  // throws size_mismatch
            },
            vodov32::error);
        EXPECT_EQ(b.current().label(), "settings");
    }
    EXPECT_EQ(b.current(), b.root());

    // A scope that did not open holds nothing and leaves the cursor.
    std::error_code ec;
    {
        auto scope = b.open("settings/name", ec);
        EXPECT_EQ(ec, errc::not_frame);
        EXPECT_FALSE(scope);
        EXPECT_EQ(b.current(), b.root());
    }
    EXPECT_EQ(thrown([&] { vodov32::frame_scope s(b, "nothing"); }), errc::not_found);
    EXPECT_EQ(b.current(), b.root());
}

// The rule: a scope ends on the frame that was current when it began,
// wherever that frame now stands, and on the root when it left the blob.
TEST(CppFaceScope, EndsOnTheFrameThatWasCurrentWhereverItNowStands) {
    // The cursor's ancestors may be moved within the blob: the scope opened
    // below /a ends on a, now at /z/w/a, not at the depth a had.
    blob b;
    b.add_frame("/a/x");
    b.add_frame("/z/w");
    {
        auto inA = b.open("/a");
        {
            auto inX = b.open("x");
            b.move("/a", "/z/w");
            EXPECT_EQ(b.current().label(), "x");
        }
        EXPECT_EQ(b.current(), b.find("/z/w/a"));
    }
    EXPECT_EQ(b.current(), b.root());

    // After an absolute path to elsewhere, each scope ends on its own frame.
    blob c;
    c.add_frame("/x/deep/er");
    c.add_frame("/a");
    {
        auto x = c.open("/x/deep");
        {
            auto a = c.open("/a");
            auto er = c.open("/x/deep/er");
            EXPECT_EQ(er.before().label(), "a");
        }
        EXPECT_EQ(c.current().label(), "deep");
    }
    EXPECT_EQ(c.current(), c.root());
    EXPECT_TRUE(blbtest::BlobIsConsistent(c.get()));
}

TEST(CppFaceScope, EndsOnTheRootWhenItsFrameLeftTheBlob) {
    // Deleted while the cursor was elsewhere.
    blob b = sample();
    b.add_frame("other");
    {
        auto inSettings = b.open("settings");
        {
            auto elsewhere = b.open("/other");
            b.remove("/settings");
            EXPECT_FALSE(inSettings.before().empty());  // the root is still there
            EXPECT_TRUE(elsewhere.before().empty());
        }
        EXPECT_EQ(b.current(), b.root());
    }
    EXPECT_EQ(b.current(), b.root());

    // Moved to another blob.
    blob c = sample();
    blob target;
    {
        auto inWindow = c.open("settings/window");
        {
            auto outer = c.open("/settings/empty");
            c.move("/settings/window", target, "/");
        }
        EXPECT_EQ(c.current(), c.root());
    }
    EXPECT_TRUE(blbtest::BlobIsConsistent(c.get()));
    EXPECT_TRUE(blbtest::BlobIsConsistent(target.get()));
}

// --- the two forms of a blob

TEST(CppFaceForms, StreamRoundTripInBothForms) {
    const blob b = sample();
    std::error_code ec;
    vodov32::stream_buffer s = b.to_stream(ec);
    ASSERT_FALSE(ec);
    blob again = blob::from_stream(s, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(again.to_text(), b.to_text());
    EXPECT_EQ(again.at("/settings/name").text(), "vodov32");

    std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char *>(s.data()),
                                     reinterpret_cast<const unsigned char *>(s.data()) + s.size());
    EXPECT_EQ(blob::from_stream(bytes).counters(), b.counters());
}

TEST(CppFaceForms, BadStreamsInBothForms) {
    const vodov32::stream_buffer good = sample().to_stream();
    std::vector<std::byte> versioned(good.span().begin(), good.span().end());
    versioned[3] = std::byte{2};
    struct Case {
        const char *name;
        std::span<const std::byte> bytes;
        errc expected;
    } cases[] = {
        {"empty", {}, errc::bad_stream},
        {"inside the header", good.span().first(10), errc::short_stream},
        {"one byte short", good.span().first(good.size() - 1), errc::bad_stream},
        {"version", versioned, errc::stream_version},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        blob b = blob::from_stream(c.bytes, ec);
        EXPECT_EQ(ec, c.expected);
        EXPECT_FALSE(b);
        EXPECT_EQ(thrown([&] { (void)blob::from_stream(c.bytes); }), c.expected);
    }
}

TEST(CppFaceForms, TextRoundTripThroughAFileKeepsTextValuesUnchanged) {
    const blob b = sample();
    TextFile file;
    FILE *out = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    b.write_text(out, 12);  // broken lines read back in binary mode
    ASSERT_EQ(std::fclose(out), 0);

    blob again = blob::from_text_file(file.path);
    EXPECT_EQ(again.to_text(), b.to_text());
    EXPECT_EQ(again.at("/settings/name").size(), 8u);  // no second zero byte
    EXPECT_EQ(again.at("/settings/window/raw").text(), std::string_view("\x07\xc8\0z", 4));

    std::error_code ec;
    blob viaEc = blob::from_text_file(std::filesystem::path(file.path), ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(viaEc.counters(), b.counters());
    EXPECT_FALSE(ec);
    EXPECT_EQ(viaEc.to_text(12, ec), b.to_text(12));
    EXPECT_FALSE(ec);
    EXPECT_NE(b.to_text(12), b.to_text());
    EXPECT_EQ(blob().to_text(), "");
}

TEST(CppFaceForms, TypedValuesThatLookLikeTextStillReadBackFromText) {
    blob b;
    // 11.5's bytes all lie below 0x80; stored in network order its last byte
    // is zero and the text read adds none, in this machine's order it may
    // not be, and the text read then gains a zero byte.
    const double value = 11.5;
    b.add_value("d", value, 'd');
    b.add_value("native", value, {'d', vodov32::native_order});
    const bool gainsZero = b.at("native").data().back() != std::byte{0};
    EXPECT_EQ(b.at("d").data().back(), std::byte{0});
    b.add_copy("nine", bytesOf("abcdefghi"), 'x');                  // nine bytes, last not zero
    TextFile file(b.to_text());
    blob again = blob::from_text_file(file.path);
    EXPECT_EQ(again.at("d").size(), sizeof(double));
    EXPECT_EQ(again.get<double>("d"), 11.5);
    EXPECT_EQ(again.at("native").size(), sizeof(double) + (gainsZero ? 1 : 0));
    EXPECT_EQ(again.get<double>("native", vodov32::native_order), 11.5);
    std::error_code ec;
    (void)b.get<std::array<char, 8>>("nine", ec);  // one byte over, but not a zero
    EXPECT_EQ(ec, errc::size_mismatch);
    (void)again.get<std::array<char, 9>>("nine", ec);  // the text read made it ten
    EXPECT_FALSE(ec);
    (void)again.get<std::array<char, 8>>("nine", ec);
    EXPECT_EQ(ec, errc::size_mismatch);
}

TEST(CppFaceForms, TextThatDoesNotReadCompletelyIsAnError) {
    struct Case {
        const char *name;
        std::string_view text;
        std::error_code expected;
    } cases[] = {
        {"stray top-level character", "\"a\":x:1:\"b\"\nzzz\n", errc::text_stopped},
        {"ends inside a frame", "(\"a\"\n \"b\":x:1:\"c\"\n", errc::parse_eof},
        {"bad escape", "\"a\":x:1:\"\\q\"\n", errc::parse_bad_escape},
        {"no label colon", "\"a\" x\n", errc::parse_no_label_colon},
        {"frame without label", "(x\n", errc::parse_no_frame_label},
        {"stray character in a frame", "(\"a\"\n x\n)\n", errc::parse_bad_token},
        {"empty label", "\"\":x:1:\"b\"\n", errc::no_label},
        {"empty data", "\"a\":x:0:\"\"\n", errc::zero_size},
        {"close at the root", "(\"x\"\n (\"/a\"\n )\n)\n", errc::at_root},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextFile file(c.text);
        std::error_code ec;
        blob b = blob::from_text_file(file.path, ec);
        EXPECT_EQ(ec, c.expected) << ec.message();
        EXPECT_FALSE(b);
        EXPECT_EQ(thrown([&] { (void)blob::from_text_file(file.path); }), c.expected);
    }
    // A file that cannot be opened gives the system's reason.
    std::error_code ec;
    EXPECT_FALSE(blob::from_text_file(::testing::TempDir() + "vodov32_cpp_no_such_dir/none.txt", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
}

TEST(CppFaceForms, WriteTextReportsABadStream) {
    const blob b = sample();
    std::error_code ec;
    b.write_text(nullptr, ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    TextFile file("");
    FILE *readOnly = std::fopen(file.path.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(thrown([&] { b.write_text(readOnly); }), std::errc::io_error);
    std::fclose(readOnly);
    blob none(nullptr);
    none.write_text(stdout, ec);
    EXPECT_EQ(ec, errc::no_blob);
}

TEST(CppFaceRange, IteratorsYieldHandlesThatOutliveThem) {
    blob b;
    b.set("s/one", 1);
    b.add_frame("s/two");
    b.set("s/three", "3");
    std::vector<std::string_view> labels;
    for (const auto &c : b.root().children()) labels.push_back(c.label());
    for (node c : b.at("s").children()) labels.push_back(c.label());
    EXPECT_EQ(labels, (std::vector<std::string_view>{"s", "one", "two", "three"}));

    // Handles bound to a reference live on (AddressSanitizer watches).
    const auto children = b.at("s").children();
    const node &first = *children.begin();
    const node &longest = *std::ranges::max_element(children, {}, [](node n) { return n.label().size(); });
    EXPECT_EQ(first.label(), "one");
    EXPECT_EQ(longest.label(), "three");
    auto it = children.begin();
    EXPECT_EQ(it->label(), "one");
    const node kept = *it++;
    EXPECT_EQ(kept.label(), "one");
    EXPECT_EQ(it->label(), "two");

    // The forward iterator's rules: equal iterators yield equal handles, and
    // a copy stepped on its own leaves the original where it was.
    auto a = children.begin();
    auto c = a;
    EXPECT_TRUE(a == c && *a == *c);
    ++c;
    EXPECT_EQ((*a).label(), "one");
    EXPECT_EQ(*std::next(a), *c);
    EXPECT_EQ(std::ranges::distance(children), 3);
    EXPECT_EQ(vodov32::children_range::iterator(), children.end());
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

} // namespace
