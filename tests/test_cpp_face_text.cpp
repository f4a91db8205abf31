// The C++ face's text reading: check_text is the library's report, from_text
// and from_text_file succeed only on a complete text, parse errors carry the
// report's line and column in both forms, a file is read once (a regular file
// by name, a pipe or FIFO into memory first), and a file that does not read
// gives the system's error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#  include <sys/socket.h>
#  include <sys/stat.h>
#  include <sys/un.h>
#  include <unistd.h>
#endif

#include "text_file.h"
#include "vodov32.hpp"

namespace {

using blbtest::TextFile;
using vodov32::blob;
using vodov32::errc;

// The library's own report and status for these bytes.
struct Reading {
    BlbTextReport report{};
    int status = 0;
};
Reading readWithTheLibrary(std::string_view text) {
    Reading r;
    r.report.size = sizeof r.report;
    BlbBlob *b = nullptr;
    blbReadText(text.data(), text.size(), &b, &vodov32_hpp_quiet_handler, &r.report);
    r.status = blbStatus();
    if (b != nullptr) blbDestroy(b);
    return r;
}

// One text of each outcome, with what the library says of it.
struct Case {
    const char *name;
    std::string_view text;
    int result;
    bool complete;
    std::error_code error;  // what from_text gives
};
const Case kCases[] = {
    {"empty", "", BLB_PARSE_EOF, true, {}},
    {"blanks only", " \n\t\r\n", BLB_PARSE_EOF, true, {}},
    {"slot and frame", "\"a\":s:2:\"b\"\n(\"f\"\n \"c\":x:1:\"d\"\n)\n", BLB_PARSE_EOF, true, {}},
    {"comment after the last frame", "(\"f\"\n)/ end, no line break", BLB_PARSE_EOF, true, {}},
    // A frame labelled with a path leaves the cursor below the root; the
    // text is complete all the same.
    {"frame label that is a path", "(\"a/b\"\n \"k\":s:1:\"x\"\n)\n", BLB_PARSE_EOF, true, {}},
    {"cut inside a top-level slot", "\"name\":s:5:\"abc", BLB_PARSE_EOF, false, errc::parse_eof},
    {"cut inside a frame", "(\"a\"\n \"b\":x:1:\"c\"\n", BLB_PARSE_EOF, false, errc::parse_eof},
    {"stray top-level character", "\"a\":x:1:\"b\"\n  zzz\n", 0, false, errc::text_stopped},
    {"bad escape", "\"a\":x:1:\"ok\\q\"\n", BLB_PARSE_BAD_ESCAPE, false, errc::parse_bad_escape},
    {"no label colon", "\n\n  \"a\" x\n", BLB_PARSE_NO_LABEL_COLON, false, errc::parse_no_label_colon},
    {"no type colon", "\"a\":xy:1:\"b\"", BLB_PARSE_NO_TYPE_COLON, false, errc::parse_no_type_colon},
    {"blank between size digits", "\"a\":x:1 2:\"b\"", BLB_PARSE_NO_SIZE_COLON, false, errc::parse_no_size_colon},
    {"no frame label", "(\"a\"\n (x\n", BLB_PARSE_NO_FRAME_LABEL, false, errc::parse_no_frame_label},
    {"stray character in a frame", "(\"a\"\n  /\n)", BLB_PARSE_BAD_TOKEN, false, errc::parse_bad_token},
    {"empty label", "(\"f\"\n \"\":x:1:\"b\")", -1, false, errc::no_label},
    {"empty data", "\"a\":x:0:\"\"", -1, false, errc::zero_size},
    {"path through a slot", "\"k\":s:1:\"x\"\n\"k/y\":s:1:\"z\"", -1, false, errc::failed},
    // The inner frame goes under the root; the outer ")" then closes the root.
    {"close at the root", "(\"x\"\n (\"/a\"\n )\n)\n", -1, false, errc::at_root},
};

TEST(CppFaceTextCheck, IsTheLibrarysReport) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Reading library = readWithTheLibrary(c.text);
        const vodov32::text_verdict v = vodov32::check_text(c.text);
        EXPECT_EQ(library.report.result, c.result);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.complete, c.complete);
        EXPECT_EQ(library.report.complete != 0, c.complete);
        EXPECT_EQ(static_cast<bool>(v), c.complete);
        EXPECT_EQ(v.offset, library.report.offset);
        EXPECT_EQ(v.line, library.report.line);
        EXPECT_EQ(v.column, library.report.column);
        EXPECT_EQ(v.status, c.result == -1 ? library.status : 0);
        EXPECT_EQ(v.reason.empty(), c.complete) << v.reason;
        if (c.result == -1) {
            EXPECT_EQ(v.reason, blbStatusMessage(library.status));
        } else if (c.result > 32) {
            EXPECT_EQ(v.reason, blbStatusMessage(c.result));
        }
        // A text that ends, complete or cut, stops past its last byte.
        if (c.result == BLB_PARSE_EOF) {
            EXPECT_EQ(v.offset, c.text.size());
        }
    }
    // The positions count lines by LF and columns in bytes, from 1.
    const vodov32::text_verdict v = vodov32::check_text("(\"s\"\n  \"a\" x\n)\n");
    EXPECT_EQ(v.line, 2u);
    EXPECT_GE(v.column, 7u);
}

TEST(CppFaceTextCheck, AStreamIsReadToItsEndAndAgrees) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "(\"frame" + std::to_string(i) + "\"\n  \"slot\":s:9:\"" +
                std::string(static_cast<std::size_t>(i % 40), 'x') + "\\t\\\"\\101\"\n)\n";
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
    }
    const vodov32::text_verdict v = vodov32::check_text(bad);
    EXPECT_EQ(v.result, BLB_PARSE_NO_LABEL_COLON);
    EXPECT_EQ(v.line, 3000u * 3 + 4);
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
    EXPECT_FALSE(v.reason.empty());
#endif
    EXPECT_EQ(vodov32::check_text(static_cast<std::FILE *>(nullptr)).result, -1);
}

// --- from_text and from_text_file

TEST(CppFaceTextRead, MemoryAndFileGiveTheSameOutcome) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::error_code fromMemory, fromFile;
        vodov32::text_verdict whereMemory, whereFile;
        blob a = blob::from_text(c.text, fromMemory, &whereMemory);
        TextFile file(c.text);
        blob b = blob::from_text_file(file.path, fromFile, &whereFile);
        EXPECT_EQ(fromMemory, c.error) << fromMemory.message();
        EXPECT_EQ(fromFile, c.error) << fromFile.message();
        EXPECT_EQ(static_cast<bool>(a), !c.error);
        EXPECT_EQ(static_cast<bool>(b), !c.error);
        if (a && b) {
            EXPECT_EQ(a.to_text(), b.to_text());
        }
        EXPECT_EQ(whereMemory.line, whereFile.line);
        EXPECT_EQ(whereMemory.column, whereFile.column);
    }
}

// A top-level frame label that is a path leaves the reader's cursor at "a",
// and the entries after it land there; the blob handed out has its cursor at
// the root all the same, so relative paths read what to_text() shows.
TEST(CppFaceTextRead, TheBlobReadHasItsCursorAtTheRoot) {
    const std::string text = "(\"a/b\"\n \"k\":s:1:\"x\"\n)\n\"top\":s:1:\"y\"\n";
    TextFile file(text);
    const blob fromText = blob::from_text(text);
    const blob fromFile = blob::from_text_file(file.path);
    const blob fromStream = blob::from_stream(fromText.to_stream());
    for (const blob *b : {&fromText, &fromFile, &fromStream}) {
        EXPECT_EQ(b->current(), b->root());
        EXPECT_TRUE(b->contains("a/b/k"));
        EXPECT_EQ(b->get<std::string>("a/top"), "y");
    }
}

TEST(CppFaceTextRead, ParseErrorsCarryFileLineAndColumnInBothForms) {
    for (const Case &c : kCases) {
        if (!c.error) continue;
        SCOPED_TRACE(c.name);
        const vodov32::text_verdict report = vodov32::check_text(c.text);
        const std::string at = std::to_string(report.line) + ":" + std::to_string(report.column) + ": ";
        const std::string name = "(" + std::string(vodov32::status_name(c.error)) + ")";
        TextFile file(c.text);
        try {
            (void)blob::from_text_file(file.path);
            ADD_FAILURE() << "no throw";
        } catch (const vodov32::parse_error &e) {
            EXPECT_EQ(e.code(), c.error);
            EXPECT_EQ(e.path1(), std::filesystem::path(file.path));
            EXPECT_EQ(e.line(), report.line);
            EXPECT_EQ(e.column(), report.column);
            EXPECT_EQ(e.offset(), report.offset);
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with(file.path + ":" + at)) << what;
            EXPECT_TRUE(what.ends_with(name)) << what;
        }
        try {
            (void)blob::from_text(c.text);
            ADD_FAILURE() << "no throw";
        } catch (const vodov32::parse_error &e) {
            EXPECT_EQ(e.code(), c.error);
            EXPECT_TRUE(e.path1().empty());
            EXPECT_TRUE(std::string(e.what()).starts_with(at)) << e.what();
        }
    }
    // The sentence reads as a compiler's message: no full stop before the name.
    try {
        (void)blob::from_text("\"a\" x");
    } catch (const vodov32::parse_error &e) {
        EXPECT_EQ(std::string(e.what()).find(". ("), std::string::npos) << e.what();
    }
}

TEST(CppFaceTextRead, AFolderAndAMissingFileFailWithTheSystemsError) {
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

    // A folder is no settings file: the system's read error is the answer.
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

// A file name holding a zero byte is refused, not cut short, and the report
// says that nothing was read.
TEST(CppFaceTextRead, ANameWithAZeroByteIsRefused) {
    TextFile file("\"a\":s:1:\"x\"\n");
    const std::filesystem::path cut(file.path + std::string("\0.bak", 5));
    std::error_code ec;
    vodov32::text_verdict where;
    where.complete = true;  // poisoned
    EXPECT_FALSE(blob::from_text_file(cut, ec, &where));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(where);
    EXPECT_EQ(where.result, -1);
    try {
        (void)blob::from_text_file(cut);
        ADD_FAILURE() << "no throw";
    } catch (const vodov32::error &e) {
        EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
}

#if !defined(_WIN32)

// A file that exists but cannot be opened for reading (a socket: ENXIO)
// fails with the system's error, and its report says that nothing was read.
TEST(CppFaceTextRead, AFileThatDoesNotOpenIsNoCompleteText) {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "vodov32_cpp_socket";
    std::filesystem::remove(path);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    std::error_code ec;
    vodov32::text_verdict where;
    where.complete = true;  // poisoned
    where.result = BLB_PARSE_EOF;
    EXPECT_FALSE(blob::from_text_file(path, ec, &where));
    EXPECT_TRUE(ec);
    EXPECT_EQ(ec.category(), std::generic_category()) << ec.message();
    EXPECT_FALSE(where);
    EXPECT_NE(where.result, BLB_PARSE_EOF);
    EXPECT_FALSE(where.reason.empty());
    EXPECT_THROW((void)blob::from_text_file(path), vodov32::error);
    ::close(s);
    std::filesystem::remove(path);
    // A verdict that no read filled says that nothing was read.
    EXPECT_FALSE(vodov32::text_verdict{});
}

// A pipe and a FIFO are read once, into memory, to their end: the text reads
// and nothing waits for a second writer.
TEST(CppFaceTextRead, APipeAndAFifoReadOnce) {
    const std::string text = "(\"settings\"\n \"width\":i:4:\"\\000\\000\\005\\000\"\n)\n";
    const std::string big = text + std::string(200000, ' ') + "\"tail\":s::\"end\"\n";  // past a pipe's buffer

    for (const std::string *t : {&text, &big}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < t->size()) {
                const ssize_t n = ::write(ends[1], t->data() + done, t->size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        std::error_code ec;
        blob b = blob::from_text_file("/dev/fd/" + std::to_string(ends[0]), ec);
        writer.join();
        ::close(ends[0]);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(b.get<std::uint32_t>("/settings/width"), 1280u);
        if (t == &big) {
            EXPECT_EQ(b.get<std::string>("/tail"), "end");
        }
    }

    const std::filesystem::path fifo = std::filesystem::path(::testing::TempDir()) / "vodov32_cpp_fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        FILE *out = std::fopen(fifo.c_str(), "wb");
        if (out == nullptr) return;
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    });
    vodov32::text_verdict where;
    std::error_code ec;
    blob b = blob::from_text_file(fifo, ec, &where);
    writer.join();
    std::filesystem::remove(fifo);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(where.complete);
    EXPECT_EQ(b.get<std::uint32_t>("/settings/width"), 1280u);
}

#endif

} // namespace
