// The readers that know the binary stream, blbReadStreamFile, blbReadFile
// and blbReadBytes (either form in memory): every argument they refuse, and
// for a table of inputs (streams whole, cut, of another version or
// malformed; texts; files shorter than the stream's first word) the same
// result, blob, status and report from memory, from a file and from a pipe.
// A stream too long is refused from its size, unread.
#if !defined(_WIN32)
#define _FILE_OFFSET_BITS 64
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "blob_check.h"
#include "text_file.h"
#include "vodov32.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using blbtest::TextFile;

BlbBlob *const kPoison = reinterpret_cast<BlbBlob *>(uintptr_t{0x5a5a});

BlbTextReport poisonedReport() {
    BlbTextReport report;
    std::memset(&report, 0xa5, sizeof report);
    report.size = sizeof report;
    return report;
}

// The stream of a small blob: a frame, a text slot and a slot of raw bytes.
std::string sampleStream() {
    BlbBlob *b = blbInitialize(blbtest::RecordingHandler);
    static unsigned char port[4] = {0, 0, 0x1f, 0x90};
    static char name[] = "vodov32";
    EXPECT_EQ(blbAddSlot(b, "config/net/port", port, 4, 'i', nullptr), 0);
    EXPECT_EQ(blbAddSlot(b, "config/name", name, sizeof name, 's', nullptr), 0);
    unsigned char *bytes = nullptr;
    const uint32_t length = blbConvertToStream(b, &bytes);
    std::string stream(reinterpret_cast<const char *>(bytes), length);
    blbFree(bytes);
    blbDestroy(b);
    return stream;
}

// What one read gave: everything the tests compare across sources.
struct Outcome {
    int result = 0;
    int status = 0;
    bool madeBlob = false;
    std::string tree;
    std::string fault;
    BlbTextReport report{};
};

Outcome outcomeOf(int result, BlbBlob *blob, const BlbTextReport &report) {
    Outcome o;
    o.result = result;
    o.status = blbStatus();
    o.madeBlob = blob != nullptr;
    if (blob != nullptr) {
        o.tree = blbtest::TreeText(blob->root, {blbtest::TreeStyle::Exact});
        o.fault = blbtest::BlobFault(blob);
        blbDestroy(blob);
    }
    o.report = report;
    return o;
}

bool isStream(const std::string &bytes) {
    return bytes.size() >= 4 && bytes.compare(0, 4, std::string("\0\0\0\1", 4)) == 0;
}

// blbReadFile's outcome for these bytes, taken from memory: the stream
// reader for a stream (with the report a stream gets), the text reader else.
Outcome eitherFromMemory(const std::string &bytes) {
    BlbTextReport report = poisonedReport();
    blbLastError = blbtest::kNoStatus;
    if (!isStream(bytes)) {
        BlbBlob *blob = kPoison;
        const int result = blbReadText(bytes.data(), bytes.size(), &blob, blbtest::RecordingHandler, &report);
        return outcomeOf(result, blob, report);
    }
    BlbBlob *blob = blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size()), blbtest::RecordingHandler);
    const int result = blob != nullptr ? BLB_PARSE_EOF : -1;
    report.result = result;
    report.complete = blob != nullptr;
    report.offset = blob != nullptr ? bytes.size() : 0;
    report.line = report.column = 0;
    return outcomeOf(result, blob, report);
}

// The library's own reader of either form in memory, which must agree with
// the model above and with a file of the same bytes.
Outcome eitherFromBytes(const std::string &bytes) {
    BlbTextReport report = poisonedReport();
    BlbBlob *blob = kPoison;
    blbLastError = blbtest::kNoStatus;
    const int result = blbReadBytes(bytes.data(), bytes.size(), &blob, blbtest::RecordingHandler, &report);
    return outcomeOf(result, blob, report);
}

Outcome streamFromMemory(const std::string &bytes) {
    blbLastError = blbtest::kNoStatus;
    BlbBlob *blob = blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size()), blbtest::RecordingHandler);
    return outcomeOf(blob != nullptr ? 0 : -1, blob, BlbTextReport{});
}

Outcome eitherFromPath(const std::string &path) {
    BlbTextReport report = poisonedReport();
    BlbBlob *blob = kPoison;
    blbLastError = blbtest::kNoStatus;
    const int result = blbReadFile(path.c_str(), &blob, blbtest::RecordingHandler, &report);
    return outcomeOf(result, blob, report);
}

Outcome streamFromPath(const std::string &path) {
    BlbBlob *blob = kPoison;
    blbLastError = blbtest::kNoStatus;
    const int result = blbReadStreamFile(path.c_str(), &blob, blbtest::RecordingHandler);
    return outcomeOf(result, blob, BlbTextReport{});
}

void expectSame(const Outcome &memory, const Outcome &read, bool withReport) {
    EXPECT_EQ(memory.result, read.result);
    EXPECT_EQ(memory.status, read.status);
    EXPECT_EQ(memory.madeBlob, read.madeBlob);
    EXPECT_EQ(memory.tree, read.tree);
    EXPECT_EQ(read.fault, "");
    if (!withReport) return;
    EXPECT_EQ(memory.report.result, read.report.result);
    EXPECT_EQ(memory.report.complete, read.report.complete);
    EXPECT_EQ(memory.report.offset, read.report.offset);
    EXPECT_EQ(memory.report.line, read.report.line);
    EXPECT_EQ(memory.report.column, read.report.column);
}

#if !defined(_WIN32)
// Runs read on the reading end of a pipe, named /dev/fd/N, while a thread
// writes bytes into it in pieces of piece bytes.
template <class Read>
Outcome throughPipe(const std::string &bytes, size_t piece, Read read) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const size_t n = std::min(piece, bytes.size() - done);
            const ssize_t put = ::write(ends[1], bytes.data() + done, n);
            if (put <= 0) break;
            done += static_cast<size_t>(put);
        }
        ::close(ends[1]);
    });
    Outcome o = read("/dev/fd/" + std::to_string(ends[0]));
    writer.join();
    ::close(ends[0]);
    return o;
}
#endif

struct Input {
    const char *name;
    std::string bytes;
};

std::vector<Input> inputs() {
    const std::string stream = sampleStream();
    std::string otherVersion = stream;
    otherVersion[11] = 2;  // the third version word
    std::string malformed = stream;
    malformed[stream.size() - 5] = '\x7f';
    const std::string big = "(\"f\"\n" + std::string(100000, ' ') + "\"s\":x::\"end\")\n";
    return {
        {"a stream", stream},
        {"a stream cut in its header", stream.substr(0, 10)},
        {"a stream cut in its records", stream.substr(0, stream.size() - 3)},
        {"a stream of another version", otherVersion},
        {"a stream with a wrong record", malformed},
        {"the stream's first word alone", std::string("\0\0\0\1", 4)},
        {"an empty file", ""},
        {"one zero byte", std::string("\0", 1)},
        {"three zero bytes", std::string("\0\0\0", 3)},
        {"zero bytes, then not the word", std::string("\0\0\0\2", 4)},
        {"a text", "(\"a\" \"b\":x::\"v\")"},
        {"a text past the first block", big},
        {"a text cut inside a frame", "(\"a\" \"b\":x::\"v\""},
        {"a text with a bad token", "(\"a\" 7)"},
        {"a top-level character that begins no entry", "x"},
        {"a text with an empty label", "\"\":x::\"v\""},
        {"a text after zero bytes", std::string("\0\0(\"a\")", 7)},
    };
}

TEST(FileReaders, FileAndPipeReadAsMemory) {
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.name);
        TextFile file(in.bytes);
        expectSame(eitherFromMemory(in.bytes), eitherFromPath(file.path), true);
        expectSame(eitherFromMemory(in.bytes), eitherFromBytes(in.bytes), true);
        expectSame(streamFromMemory(in.bytes), streamFromPath(file.path), false);
#if !defined(_WIN32)
        for (size_t piece : {size_t{1}, size_t{4096}}) {
            SCOPED_TRACE(piece);
            if (piece == 1 && in.bytes.size() > 1000) continue;
            expectSame(eitherFromMemory(in.bytes), throughPipe(in.bytes, piece, eitherFromPath), true);
            expectSame(streamFromMemory(in.bytes), throughPipe(in.bytes, piece, streamFromPath), false);
        }
#endif
    }
}

TEST(FileReaders, AStreamReadsBack) {
    const std::string stream = sampleStream();
    TextFile file(stream);
    BlbBlob *blob = kPoison;
    ASSERT_EQ(blbReadStreamFile(file.path.c_str(), &blob, blbtest::RecordingHandler), 0);
    EXPECT_EQ(blbStatus(), BLB_OK);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->current, blob->root);
    EXPECT_EQ(blbGetSizeByName(blob, "/config/net/port"), 4u);
    EXPECT_EQ(blbtest::BlobFault(blob), "");
    blbDestroy(blob);

    BlbTextReport report = poisonedReport();
    blob = kPoison;
    ASSERT_EQ(blbReadFile(file.path.c_str(), &blob, blbtest::RecordingHandler, &report), BLB_PARSE_EOF);
    EXPECT_EQ(report.result, BLB_PARSE_EOF);
    EXPECT_EQ(report.complete, 1);
    EXPECT_EQ(report.offset, stream.size());
    EXPECT_EQ(report.line, 0u);
    EXPECT_EQ(report.column, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(blbFindNode(blob, "/config/name")->data), "vodov32");
    blbDestroy(blob);
}

// Refused arguments: -1, the code, *blob null and nothing read; a report
// too small left as it was.
TEST(FileReaders, RefusedArguments) {
    TextFile file(sampleStream());
    const char *path = file.path.c_str();
    BlbBlob *blob = kPoison;
    blbLastError = blbtest::kNoStatus;
    EXPECT_EQ(blbReadStreamFile(path, nullptr, blbtest::RecordingHandler), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(blbReadStreamFile(nullptr, &blob, blbtest::RecordingHandler), -1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    blob = kPoison;
    EXPECT_EQ(blbReadStreamFile(path, &blob, nullptr), -1);  // as blbConvertFromStream
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);

    BlbTextReport report = poisonedReport();
    EXPECT_EQ(blbReadFile(path, nullptr, blbtest::RecordingHandler, &report), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(report.result, -1);
    EXPECT_EQ(report.line, 1u);
    report = poisonedReport();
    blob = kPoison;
    EXPECT_EQ(blbReadFile(nullptr, &blob, blbtest::RecordingHandler, &report), -1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(report.offset, 0u);
    EXPECT_EQ(report.column, 1u);
    report = poisonedReport();
    report.size = sizeof report - 1;
    const BlbTextReport before = report;
    blob = kPoison;
    EXPECT_EQ(blbReadFile(path, &blob, blbtest::RecordingHandler, &report), -1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(std::memcmp(&report, &before, sizeof report), 0);
    blob = kPoison;
    EXPECT_EQ(blbReadFile(path, &blob, nullptr, nullptr), -1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
}

// blbReadBytes refuses what blbReadText refuses, for a stream as for a text,
// and a null text of no bytes is an empty text.
TEST(FileReaders, BytesRefusedArguments) {
    const std::string stream = sampleStream();
    const std::string text = "(\"a\")";
    for (const std::string *bytes : {&stream, &text}) {
        SCOPED_TRACE(bytes == &stream ? "a stream" : "a text");
        BlbTextReport report = poisonedReport();
        EXPECT_EQ(blbReadBytes(bytes->data(), bytes->size(), nullptr, blbtest::RecordingHandler, &report), -1);
        EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
        EXPECT_EQ(report.result, -1);
        EXPECT_EQ(report.line, 1u);
        report = poisonedReport();
        report.size = sizeof report - 1;
        const BlbTextReport before = report;
        BlbBlob *blob = kPoison;
        EXPECT_EQ(blbReadBytes(bytes->data(), bytes->size(), &blob, blbtest::RecordingHandler, &report), -1);
        EXPECT_EQ(blob, nullptr);
        EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
        EXPECT_EQ(std::memcmp(&report, &before, sizeof report), 0);
    }
    BlbBlob *blob = kPoison;
    EXPECT_EQ(blbReadBytes(nullptr, 4, &blob, blbtest::RecordingHandler, nullptr), -1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    blob = kPoison;
    EXPECT_EQ(blbReadBytes(nullptr, 0, &blob, blbtest::RecordingHandler, nullptr), BLB_PARSE_EOF);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->root->firstChild, nullptr);
    blbDestroy(blob);
}

// A file that does not open or read: -1, BLB_ERR_FAILED, errno as the
// system left it, and nothing made.
TEST(FileReaders, FilesThatDoNotRead) {
    const std::string folder = ::testing::TempDir();
    const std::string missing = folder + "vodov32_no_such_file_for_the_readers";
    const struct {
        const char *name;
        std::string path;
        int error;
    } cases[] = {
        {"a missing file", missing, ENOENT},
#if !defined(_WIN32)
        {"a folder", folder, EISDIR},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlbBlob *blob = kPoison;
        errno = 0;
        EXPECT_EQ(blbReadStreamFile(c.path.c_str(), &blob, blbtest::RecordingHandler), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
        EXPECT_EQ(blob, nullptr);
        BlbTextReport report = poisonedReport();
        blob = kPoison;
        errno = 0;
        EXPECT_EQ(blbReadFile(c.path.c_str(), &blob, blbtest::RecordingHandler, &report), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
        EXPECT_EQ(blob, nullptr);
        EXPECT_EQ(report.result, -1);
        EXPECT_EQ(report.offset, 0u);
        EXPECT_EQ(report.line, 1u);
        EXPECT_EQ(report.column, 1u);
    }
}

#if !defined(_WIN32)
// A FIFO is read once, like a pipe, whichever reader opens it.
TEST(FileReaders, AFifoReadsOnce) {
    const std::string fifo = ::testing::TempDir() + "vodov32_readers_fifo_" + std::to_string(::getpid());
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string stream = sampleStream();
    for (int either = 0; either < 2; ++either) {
        std::thread writer([&] {
            FILE *out = std::fopen(fifo.c_str(), "wb");
            if (out == nullptr) return;
            std::fwrite(stream.data(), 1, stream.size(), out);
            std::fclose(out);
        });
        const Outcome o = either != 0 ? eitherFromPath(fifo) : streamFromPath(fifo);
        writer.join();
        EXPECT_EQ(o.result, either != 0 ? BLB_PARSE_EOF : 0);
        EXPECT_EQ(o.status, BLB_OK);
        EXPECT_TRUE(o.madeBlob);
    }
    ::unlink(fifo.c_str());
}

// A regular file longer than any stream is refused from its size: a sparse
// file of 2^32 + 1 bytes that begins with the stream's first word, which
// would take 4 GiB to read.
TEST(FileReaders, AStreamTooLongIsRefusedUnread) {
    TextFile file(std::string("\0\0\0\1", 4));
    if (::truncate(file.path.c_str(), static_cast<off_t>((uint64_t{1} << 32) + 1)) != 0)
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    BlbBlob *blob = kPoison;
    EXPECT_EQ(blbReadStreamFile(file.path.c_str(), &blob, blbtest::RecordingHandler), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_STREAM);
    EXPECT_EQ(blob, nullptr);
    BlbTextReport report = poisonedReport();
    blob = kPoison;
    EXPECT_EQ(blbReadFile(file.path.c_str(), &blob, blbtest::RecordingHandler, &report), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_STREAM);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(report.line, 0u);
}
#endif

}  // namespace
