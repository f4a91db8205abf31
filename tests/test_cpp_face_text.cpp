// The C++ face's text check (check_text) against the library's reader, and
// what from_text_file makes of it: complete and cut texts, each kind of
// failure with its line and column, label paths, the stream form in blocks,
// read errors, and the errors with their file and position in both forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "text_file.h"
#include "vodov32.hpp"

namespace {

using vodov32::blob;
using blbtest::TextFile;
using vodov32::errc;

// What the library's reader gives for these bytes, and the status it left.
struct Reading {
    int result;
    int status;
};
Reading readWithTheLibrary(std::string_view text) {
    TextFile file(text);
    BlbBlob *b = nullptr;
    blbLastError = 99;
    const int result = blbFileToBlob(file.path.c_str(), &b, &vodov32_hpp_quiet_handler);
    const int status = blbLastError;
    if (b != nullptr) blbDestroy(b);
    return {result, status};
}

TEST(CppFaceTextCheck, AgreesWithTheReaderAndPlacesEachFailure) {
    struct Case {
        const char *name;
        std::string_view text;
        int result;
        bool complete;
        std::size_t line, column;  // of the first byte that fails (0, 0 when complete)
        int status = 0;            // for -1
    } cases[] = {
        {"empty", "", BLB_PARSE_EOF, true, 0, 0},
        {"blanks only", " \n\t\r\n", BLB_PARSE_EOF, true, 0, 0},
        {"slot and frame", "\"a\":s:2:\"b\"\n(\"f\"\n \"c\":x:1:\"d\"\n)\n", BLB_PARSE_EOF, true, 0, 0},
        {"comment after the last frame", "(\"f\"\n)/ end, no line break", BLB_PARSE_EOF, true, 0, 0},
        // A frame labelled with a path leaves the cursor below the root; the
        // text is complete all the same.
        {"frame label that is a path", "(\"a/b\"\n \"k\":s:1:\"x\"\n)\n", BLB_PARSE_EOF, true, 0, 0},
        // Cut inside a top-level slot: the reader says 32, the entry is lost.
        {"cut inside a top-level slot", "\"name\":s:5:\"abc", BLB_PARSE_EOF, false, 1, 16},
        {"cut inside a frame", "(\"a\"\n \"b\":x:1:\"c\"\n", BLB_PARSE_EOF, false, 3, 1},
        {"cut after a nested frame", "(\"a\"\n (\"b\")\n", BLB_PARSE_EOF, false, 3, 1},
        {"cut in a numeric escape", "\"a\":x:1:\"\\12", BLB_PARSE_EOF, false, 1, 13},
        {"stray top-level character", "\"a\":x:1:\"b\"\n  zzz\n", 0, false, 2, 3},
        {"second comment line", "(\"a\")\n/ one\n/ two\n", 0, false, 3, 1},
        {"top-level ')'", "\"a\":x:1:\"b\"\n)", 0, false, 2, 1},
        {"bad escape", "\"a\":x:1:\"ok\\q\"\n", BLB_PARSE_BAD_ESCAPE, false, 1, 12},
        {"bad escape in the data type", "\"a\":\\q:1:\"b\"", BLB_PARSE_BAD_ESCAPE, false, 1, 5},
        {"no label colon", "\n\n  \"a\" x\n", BLB_PARSE_NO_LABEL_COLON, false, 3, 7},
        {"no type colon", "\"a\":xy:1:\"b\"", BLB_PARSE_NO_TYPE_COLON, false, 1, 6},
        {"blank between size digits", "\"a\":x:1 2:\"b\"", BLB_PARSE_NO_SIZE_COLON, false, 1, 9},
        {"no frame label", "(\"a\"\n (x\n", BLB_PARSE_NO_FRAME_LABEL, false, 2, 3},
        {"stray character in a frame", "(\"a\"\n  /\n)", BLB_PARSE_BAD_TOKEN, false, 2, 3},
        {"empty label", "(\"f\"\n \"\":x:1:\"b\")", -1, false, 2, 2, BLB_ERR_NO_LABEL},
        {"empty frame label", "(\"\")", -1, false, 1, 2, BLB_ERR_NO_LABEL},
        {"empty data", "\"a\":x:0:\"\"", -1, false, 1, 9, BLB_ERR_ZERO_SIZE},
        {"path through a slot", "\"k\":s:1:\"x\"\n\"k/y\":s:1:\"z\"", -1, false, 2, 1, BLB_ERR_FAILED},
        {"frame path through a slot", "\"k\":s:1:\"x\"\n(\"/k/f\")", -1, false, 2, 2, BLB_ERR_FAILED},
        {"label ending in a slash", "\"a/\":s:1:\"x\"", -1, false, 1, 1, BLB_ERR_FAILED},
        // The inner frame goes under the root; the outer ")" then closes the root.
        {"close at the root", "(\"x\"\n (\"/a\"\n )\n)\n", -1, false, 4, 1, BLB_ERR_AT_ROOT},
        // The first of two equal labels is the one a path finds: a frame here.
        {"path through the first of equal labels", "(\"k\")\n\"k\":s:1:\"x\"\n\"k/y\":s:1:\"z\"", BLB_PARSE_EOF,
         true, 0, 0},
        // An escaped slash is a slash of the path.
        {"escaped slash", "\"k\":s:1:\"x\"\n\"k\\047y\":s:1:\"z\"", -1, false, 2, 1, BLB_ERR_FAILED},
        // A label is cut at its first zero byte: "k\000/y" is "k".
        {"label cut at a zero", "\"k\":s:1:\"x\"\n\"k\\000/y\":s:1:\"z\"", BLB_PARSE_EOF, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reading library = readWithTheLibrary(c.text);
        const vodov32::text_verdict v = vodov32::check_text(c.text);
        EXPECT_EQ(library.result, c.result);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.complete, c.complete);
        EXPECT_EQ(static_cast<bool>(v), c.complete);
        EXPECT_EQ(v.line, c.line);
        EXPECT_EQ(v.column, c.column);
        if (c.result == -1) {
            EXPECT_EQ(library.status, c.status);
            EXPECT_EQ(v.status, c.status);
        }
        EXPECT_EQ(v.reason.empty(), c.complete) << v.reason;
        if (!c.complete && c.result == BLB_PARSE_EOF) {
            EXPECT_EQ(v.offset, c.text.size());
            EXPECT_EQ(v.reason, "the text ends inside an entry");
        }
    }
}

TEST(CppFaceTextCheck, TheStreamFormReadsInBlocksAndAgrees) {
    // Many lines, a failure far past the first blocks, escapes and long
    // strings across the block boundaries.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "(\"frame" + std::to_string(i) + "\"\n  \"slot\":s:9:\"" + std::string(static_cast<std::size_t>(i % 40), 'x') +
                "\\t\\\"\\101\"\n)\n";
    const std::string bad = text + "\n(\"last\"\n   \"k\" :x:1:\"v\"\n   \"q\" x\n)\n";
    for (const std::string *t : {static_cast<const std::string *>(&text), &bad}) {
        const vodov32::text_verdict inMemory = vodov32::check_text(*t);
        TextFile file(*t);
        FILE *f = std::fopen(file.path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const vodov32::text_verdict streamed = vodov32::check_text(f);
        std::fclose(f);
        EXPECT_EQ(streamed.result, inMemory.result);
        EXPECT_EQ(streamed.complete, inMemory.complete);
        EXPECT_EQ(streamed.offset, inMemory.offset);
        EXPECT_EQ(streamed.line, inMemory.line);
        EXPECT_EQ(streamed.column, inMemory.column);
        EXPECT_EQ(readWithTheLibrary(*t).result, inMemory.result);
    }
    const vodov32::text_verdict v = vodov32::check_text(bad);
    EXPECT_EQ(v.result, BLB_PARSE_NO_LABEL_COLON);
    EXPECT_EQ(v.line, 3000u * 3 + 4);
    EXPECT_EQ(v.column, 8u);
    EXPECT_EQ(bad[v.offset], 'x');
}

TEST(CppFaceTextCheck, AReadErrorIsMinusOneWithStatusZero) {
#if defined(_WIN32)
    GTEST_SKIP() << "a folder does not open as a stream here";
#else
    FILE *dir = std::fopen(::testing::TempDir().c_str(), "rb");
    if (dir == nullptr) GTEST_SKIP() << "this system does not open a folder as a stream";
    const vodov32::text_verdict v = vodov32::check_text(dir);
    std::fclose(dir);
    EXPECT_EQ(v.result, -1);
    EXPECT_EQ(v.status, 0);
    EXPECT_FALSE(v.complete);
    EXPECT_EQ(v.reason, "the text cannot be read");
#endif
    EXPECT_EQ(vodov32::check_text(static_cast<std::FILE *>(nullptr)).result, -1);
}

// --- from_text_file: the check decides completeness, errors say where

TEST(CppFaceTextFile, ACutTextIsAnErrorAndAPathLabelledFrameReads) {
    {
        // The reader alone calls this complete and loses the entry.
        TextFile file("\"name\":s:5:\"abc");
        std::error_code ec;
        vodov32::text_verdict where;
        blob b = blob::from_text_file(file.path, ec, &where);
        EXPECT_EQ(ec, errc::parse_eof);
        EXPECT_FALSE(b);
        EXPECT_EQ(where.line, 1u);
        EXPECT_EQ(where.column, 16u);
    }
    {
        // A complete text whose frame label is a path leaves the cursor at
        // "a": it reads.
        TextFile file("(\"a/b\"\n \"k\":s:1:\"x\"\n)\n\"top\":s:1:\"y\"\n");
        blob b = blob::from_text_file(file.path);
        EXPECT_EQ(b.get<std::string>("/a/b/k"), "x");
        EXPECT_EQ(b.get<std::string>("/a/top"), "y");  // the entries after it land in a
    }
}

TEST(CppFaceTextFile, ParseErrorsCarryFileLineAndColumnInBothForms) {
    struct Case {
        const char *name;
        std::string_view text;
        std::error_code expected;
        std::size_t line, column;
        const char *what;  // the end of what(), after "FILE:"
    } cases[] = {
        {"no label colon", "(\"s\"\n  \"a\" x\n)\n", errc::parse_no_label_colon, 2, 7,
         "2:7: no ':' after a slot's label (BLB_PARSE_NO_LABEL_COLON)"},
        {"stray top-level character", "\"a\":x:1:\"b\"\nzzz\n", errc::text_stopped, 2, 1,
         "2:1: a character where a top-level entry could begin begins none; the rest was not read (text_stopped)"},
        {"cut", "(\"a\"\n", errc::parse_eof, 2, 1, "2:1: the text ends inside an entry (BLB_PARSE_EOF)"},
        {"empty data", "\"a\":x:0:\"\"", errc::zero_size, 1, 9, "1:9: a slot's data is empty (BLB_ERR_ZERO_SIZE)"},
        {"close at the root", "(\"x\"\n (\"/a\"\n )\n)\n", errc::at_root, 4, 1, "(BLB_ERR_AT_ROOT)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextFile file(c.text);
        std::error_code ec;
        vodov32::text_verdict where;
        EXPECT_FALSE(blob::from_text_file(file.path, ec, &where));
        EXPECT_EQ(ec, c.expected) << ec.message();
        EXPECT_EQ(where.line, c.line);
        EXPECT_EQ(where.column, c.column);
        try {
            (void)blob::from_text_file(file.path);
            ADD_FAILURE() << "no throw";
        } catch (const vodov32::parse_error &e) {
            EXPECT_EQ(e.code(), c.expected);
            EXPECT_EQ(e.path1(), std::filesystem::path(file.path));
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with(file.path + ":")) << what;
            EXPECT_TRUE(what.ends_with(c.what)) << what;
        }
    }
}

TEST(CppFaceTextFile, AFolderAndAMissingFileFailWithTheSystemsError) {
    std::error_code ec;
    const std::string missing = ::testing::TempDir() + "vodov32_cpp_no_such_dir/none.txt";
    EXPECT_FALSE(blob::from_text_file(missing, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << ec.message();
    EXPECT_EQ(ec.category(), std::generic_category());
    try {
        (void)blob::from_text_file(missing);
        ADD_FAILURE() << "no throw";
    } catch (const vodov32::parse_error &) {
        ADD_FAILURE() << "a file that does not open is no parse error";
    } catch (const vodov32::error &e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(e.path1(), std::filesystem::path(missing));
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }

    // A folder is no settings file, empty or not: the read error of the C
    // library (EISDIR on Linux) is the answer.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vodov32_cpp_folder";
    std::filesystem::create_directories(folder);
    blob b = blob::from_text_file(folder, ec);
    EXPECT_FALSE(b);
    EXPECT_TRUE(ec);
    EXPECT_EQ(ec.category(), std::generic_category()) << ec.message();
#if defined(__linux__)
    EXPECT_EQ(ec, std::errc::is_a_directory) << ec.message();
#endif
    EXPECT_THROW((void)blob::from_text_file(folder), vodov32::error);
    std::filesystem::remove(folder);
}

} // namespace
