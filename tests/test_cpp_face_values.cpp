// The C++ face's values and owners: who releases a copied slot, which types
// are typed values, text reads, set / set_text / value_or in both error
// styles, errors that name what they were about, the names of codes, and no
// view handed out by a temporary.
#include <gtest/gtest.h>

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
#include "vodov32.hpp"

namespace {

using vodov32::blob;
using vodov32::errc;
using vodov32::node;

enum class Colour : std::uint8_t { red = 1, green = 2 };

// --- compile-time promises: no view from a temporary, values only

template <class B> concept finds_on = requires(B &&b) { std::forward<B>(b).find("a"); };
template <class B> concept looks_up_on = requires(B &&b) { std::forward<B>(b).at("a"); };
template <class B> concept roots_on = requires(B &&b) { std::forward<B>(b).root(); };
template <class B> concept reads_view_on = requires(B &&b) { std::forward<B>(b).template get<std::string_view>("a"); };
template <class B> concept reads_value_on = requires(B &&b) { std::forward<B>(b).template get<int>("a"); };
template <class S> concept spans_on = requires(S &&s) { std::forward<S>(s).span(); };
template <class S> concept data_on = requires(S &&s) { std::forward<S>(s).data(); };
static_assert(finds_on<blob &> && finds_on<const blob &> && !finds_on<blob> && !finds_on<const blob>);
static_assert(looks_up_on<blob &> && !looks_up_on<blob>);
static_assert(roots_on<const blob &> && !roots_on<blob>);
static_assert(reads_view_on<const blob &> && !reads_view_on<blob>);
static_assert(reads_value_on<blob>);  // a value copied out of a temporary is fine
static_assert(spans_on<vodov32::stream_buffer &> && !spans_on<vodov32::stream_buffer>);
static_assert(data_on<const vodov32::stream_buffer &> && !data_on<vodov32::stream_buffer>);

static_assert(vodov32::is_value_v<int> && vodov32::is_value_v<double> && vodov32::is_value_v<bool>);
static_assert(vodov32::is_value_v<Colour> && vodov32::is_value_v<std::byte> && vodov32::is_value_v<const int>);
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
    EXPECT_EQ(vodov32::status_name(256), "");  // 0 to 40 only: the library's own numbers
}

// --- errors name what they were about

TEST(CppFaceErrors, ALookupOrEditNamesItsPathAndAFileItsFile) {
    blob b;
    b.add_text("slot", "x");
    struct Case {
        const char *name;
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
            ADD_FAILURE() << "no throw";
        } catch (const vodov32::error &e) {
            EXPECT_EQ(e.code(), c.expected);
            EXPECT_EQ(e.path1(), std::filesystem::path(c.about));
            EXPECT_NE(std::string(e.what()).find(std::string("'") + c.about + "'"), std::string::npos) << e.what();
        }
    }
}

// --- copies and their owners

int callerReleases = 0;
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
    EXPECT_EQ(b.get<std::string_view>("name").size(), 7u);
    EXPECT_EQ(b.get<std::string>("raw"), "ab");  // no zero byte to leave out
    EXPECT_EQ(b.get<std::string>("none", ec), "");
    EXPECT_EQ(ec, errc::not_found);
    b.add_frame("f");
    EXPECT_EQ(b.get<std::string>("f", ec), "");
    EXPECT_EQ(ec, errc::not_slot);
    // A text read through the text form reads the same.
    blob again = blob::from_stream(b.to_stream());
    EXPECT_EQ(again.get<std::string>("name"), "vodov32");
}

// --- set, set_text and value_or

int replacedReleases = 0;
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
    struct Case {
        const char *name;
        std::function<void(std::error_code &)> ecForm;
        std::function<void()> throwingForm;
        std::error_code expected;
    } cases[] = {
        {"a frame", [&](std::error_code &ec) { b.set("window", 1, 'i', ec); }, [&] { b.set("window", 1, 'i'); },
         errc::not_slot},
        {"an empty path", [&](std::error_code &ec) { b.set_text("", "x", ec); }, [&] { b.set_text("", "x"); },
         errc::no_label},
        {"under a slot", [&](std::error_code &ec) { b.set("title/x", 1, 'i', ec); },
         [&] { b.set("title/x", 1, 'i'); }, errc::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        c.ecForm(ec);
        EXPECT_EQ(ec, c.expected);
        std::error_code thrown;
        try {
            c.throwingForm();
        } catch (const vodov32::error &e) {
            thrown = e.code();
        }
        EXPECT_EQ(thrown, c.expected);
        blbtest::ExpectUnchanged(b.get(), before);
    }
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
    EXPECT_EQ(b.value_or("width", 640), 1280);
    EXPECT_EQ(b.value_or("height", 480), 480);
    EXPECT_EQ(b.value_or("name", "none"), "vodov32");
    EXPECT_EQ(b.value_or("title", "untitled"), "untitled");
    EXPECT_EQ(b.value_or("a/b/c", 2.5), 2.5);

    std::error_code ec;
    EXPECT_EQ(b.value_or("height", 480, ec), 480);
    EXPECT_FALSE(ec);
    // There but not readable as the type: an error, and the fallback.
    EXPECT_EQ(b.value_or("width", std::int64_t{7}, ec), 7);
    EXPECT_EQ(ec, errc::size_mismatch);
    EXPECT_EQ(b.value_or("frame", 1, ec), 1);
    EXPECT_EQ(ec, errc::not_slot);
    EXPECT_THROW((void)b.value_or("width", std::int64_t{7}), vodov32::error);
    EXPECT_THROW((void)b.value_or("frame", "x"), vodov32::error);
}

} // namespace
