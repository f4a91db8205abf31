// The C++ face's reads of a stream file and of a file in either form
// (from_stream_file, from_file, over the library's readers by path) in both
// error styles: the blob a saved file held, the stream reader's codes for a
// file that is no stream, a text's verdict and parse_error, and the
// system's error for a file that does not read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "face_support.h"
#include "vodov32.hpp"

namespace {

namespace fs = std::filesystem;
using facetest::thrown;
using vodov32::blob;
using vodov32::errc;

// A file of the test's own, removed at scope end.
struct File {
    fs::path path;
    explicit File(const std::string &bytes) {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        static int serial = 0;
        path = fs::path(::testing::TempDir()) /
               (std::string("vodov32_cpp_read_") + info->name() + "_" + std::to_string(serial++));
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~File() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

std::string streamOf(const blob &b) {
    const auto s = b.to_stream();
    const auto bytes = s.span();
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

blob sample() {
    blob b;
    b.set("settings/width", std::uint32_t{1280});
    b.set("settings/name", std::string_view("vodov32"));
    return b;
}


TEST(CppFaceReadFiles, AStreamFileReadsBackEitherWay) {
    const File file(streamOf(sample()));
    std::error_code ec = make_error_code(errc::failed);
    blob b = blob::from_stream_file(file.path, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(b.get<std::uint32_t>("/settings/width"), 1280u);
    EXPECT_EQ(blob::from_stream_file(file.path).get<std::string>("/settings/name"), "vodov32");

    vodov32::text_verdict where;
    blob either = blob::from_file(file.path, ec, &where);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(where.complete);
    EXPECT_EQ(where.line, 0u);
    EXPECT_EQ(either.to_text(), b.to_text());
    EXPECT_EQ(blob::from_file(file.path).get<std::uint32_t>("/settings/width"), 1280u);
}

TEST(CppFaceReadFiles, ATextFileReadsByFromFile) {
    const File file(sample().to_text());
    std::error_code ec;
    vodov32::text_verdict where;
    blob b = blob::from_file(file.path, ec, &where);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(where.complete);
    EXPECT_GT(where.line, 1u);  // a text's line, past its last LF
    EXPECT_EQ(b.get<std::uint32_t>("/settings/width"), 1280u);
    // No stream: the stream reader says so (its first word is no version).
    EXPECT_FALSE(blob::from_stream_file(file.path, ec));
    EXPECT_EQ(ec, errc::stream_version);
}

// What does not read, in both styles: the same code from either.
TEST(CppFaceReadFiles, FailuresInBothStyles) {
    std::string otherVersion = streamOf(sample());
    otherVersion[11] = 2;
    const File version(otherVersion), cut("(\"a\" \"b\":x::\"v\""), empty("");
    const fs::path missing = fs::path(::testing::TempDir()) / "vodov32_cpp_read_no_such_file";
    const struct {
        const char *name;
        fs::path path;
        bool stream;  // from_stream_file, else from_file
        std::error_code expected;
    } cases[] = {
        {"another version", version.path, true, make_error_code(errc::stream_version)},
        {"another version by from_file", version.path, false, make_error_code(errc::stream_version)},
        {"an empty file as a stream", empty.path, true, make_error_code(errc::bad_stream)},
        {"a text cut short", cut.path, false, make_error_code(errc::parse_eof)},
        {"a missing file as a stream", missing, true, std::make_error_code(std::errc::no_such_file_or_directory)},
        {"a missing file", missing, false, std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        blob b = c.stream ? blob::from_stream_file(c.path, ec) : blob::from_file(c.path, ec);
        EXPECT_FALSE(b);
        EXPECT_EQ(ec, c.expected) << ec.message();
        EXPECT_EQ(thrown([&] { (void)(c.stream ? blob::from_stream_file(c.path) : blob::from_file(c.path)); }),
                  c.expected);
    }
    // An empty file is an empty text for from_file.
    std::error_code ec;
    EXPECT_TRUE(blob::from_file(empty.path, ec));
    EXPECT_FALSE(ec);
    // A cut text throws parse_error with its place.
    try {
        (void)blob::from_file(cut.path);
        ADD_FAILURE() << "no exception";
    } catch (const vodov32::parse_error &e) {
        EXPECT_EQ(e.line(), 1u);
        EXPECT_EQ(e.code(), errc::parse_eof);
    }
}

}  // namespace
