// The text reader: what each text reads back to, the result of every way a
// text can end, where the cursor stands afterwards, and that a text written
// by the writer reads back to the blob it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blob_check.h"
#include "text_file.h"
#include "vodov32.h"

using blbtest::BlobIsConsistent;
using blbtest::TextFile;

namespace {

// Owns whatever blbFileToBlob handed out.
struct ReadBlob {
    BlbBlob *blob = reinterpret_cast<BlbBlob *>(static_cast<uintptr_t>(0x5A5A));
    ~ReadBlob() {
        if (blob != nullptr && blob != poison()) blbDestroy(blob);
    }
    static BlbBlob *poison() { return reinterpret_cast<BlbBlob *>(static_cast<uintptr_t>(0x5A5A)); }
};

// A compact picture of the tree under frame: label{children} for a frame,
// label:T=data for a slot (T the data type, shown as \xNN unless it is a
// significant character, labels and data with bytes outside the printable
// range as \xNN), siblings separated by spaces. With readBack the slots show
// the data they would read back with.
std::string dump(const BlbNode *frame, bool readBack = false) {
    return blbtest::TreeText(frame, {blbtest::TreeStyle::Escaped, ' ', readBack});
}

// Every slot the reader made owns its data and releases it on destroy.
bool slotsOwnTheirData(const BlbNode *frame) {
    for (const BlbNode *n = frame->firstChild; n != nullptr; n = n->next) {
        if (n->type == 'f' ? !slotsOwnTheirData(n) : (n->data == nullptr || n->destructor == nullptr)) return false;
    }
    return true;
}

constexpr int kAny = -99;

// A text and what it reads back to.
struct TextCase {
    const char *name;
    std::string text;
    int result;
    const char *tree;
    int status = kAny;
    const char *location = "/";
};

// The reader's table of texts: every way a text can read and end.
const std::vector<TextCase> &textCases() {
    static const std::vector<TextCase> cases = {
        // The worked example, at width 0 and 8.
        {"example, width 0", "(\"a\"\n \"b\":x:2:\"hi\"\n) //a\n\"c\":y:4:\"\\007ok\\200\"\n", BLB_PARSE_EOF,
         "a{b:x=hi\\x00} c:y=\\x07ok\\xc8"},
        {"example, width 8", "(\"a\"\n \"b\":x:2:\"h\\\ni\"\n) //a\n\"c\":y:4:\"\\007\\\nok\\200\"\n", BLB_PARSE_EOF,
         "a{b:x=hi\\x00} c:y=\\x07ok\\xc8"},
        {"empty file", "", BLB_PARSE_EOF, ""},
        {"blank bytes only", std::string(" \t\r\n\x00\x7F\x80\xFF", 8), BLB_PARSE_EOF, ""},
        {"no entry at the top", "x(\"a\")", 0, ""},
        {"close at the top", "\"a\":x::\"1\"\n)\n\"b\":x::\"2\"\n", 0, "a:x=1\\x00"},
        {"carriage returns and tabs between tokens", "(\"a\"\r\n\r\n\t\"b\" : x : 2 : \"hi\"\r\n) //a\r\n",
         BLB_PARSE_EOF, "a{b:x=hi\\x00}"},
        {"nested frames and siblings",
         "(\"a\"(\"b\"\"s\":x::\"1\")(\"c\")\"t\":x::\"2\")\"u\":x::\"3\"", BLB_PARSE_EOF,
         "a{b{s:x=1\\x00} c{} t:x=2\\x00} u:x=3\\x00"},

        // Escapes.
        {"letter escapes in both cases", "\"k\":x::\"\\t\\T\\n\\N\\r\\R\\b\\B\\a\\A\\f\\F\\v\\V\\\"\\\\\"",
         BLB_PARSE_EOF,
         "k:x=\\x09\\x09\\x0a\\x0a\\x0d\\x0d\\x08\\x08\\x07\\x07\\x0c\\x0c\\x0b\\x0b\"\\x5c\\x00"},
        {"unknown escape", "\"a\":x::\"1\"\"k\":x::\"\\q\"", BLB_PARSE_BAD_ESCAPE, "a:x=1\\x00"},
        {"backslash at the end", "\"k\":x::\"ab\\", BLB_PARSE_EOF, ""},
        {"end inside a numeric escape", "\"k\":x::\"\\12", BLB_PARSE_EOF, ""},
        {"numeric escape keeps its low eight bits", "\"k\":x::\"\\300\"", BLB_PARSE_EOF, "k:x=,"},
        {"numeric escape of non-digits", "\"k\":x::\"\\0!!\"", BLB_PARSE_EOF, "k:x=["},
        {"raw bytes stand for themselves", "\"k\":x::\"a\tb\nc\x80\"", BLB_PARSE_EOF, "k:x=a\\x09b\\x0ac\\x80"},

        // Line continuations.
        {"continuation, blank lines, indentation", "\"k\":x::\"ab\\\n\n  \t cd\"", BLB_PARSE_EOF,
         "k:x=abcd\\x00"},
        {"continuation before the closing quote", "\"k\":x::\"ab\\\n   \"", BLB_PARSE_EOF, "k:x=ab\\x00"},
        {"continuation before an escape", "\"k\":x::\"ab\\\n \\n\"", BLB_PARSE_EOF, "k:x=ab\\x0a\\x00"},
        {"continuation at the end", "\"k\":x::\"ab\\\n  ", BLB_PARSE_EOF, ""},
        {"continuation in a label", "(\"ab\\\n  c\")", BLB_PARSE_EOF, "abc{}"},
        {"break stored as CR LF", "\"k\":x::\"ab\\\r\ncd\"", BLB_PARSE_BAD_ESCAPE, ""},

        // The size field and the data's opening quote.
        {"digits then blanks", "\"k\":x:12 \t:\"hi\"", BLB_PARSE_EOF, "k:x=hi\\x00"},
        {"blank between digits", "\"k\":x:1 2:\"hi\"", BLB_PARSE_NO_SIZE_COLON, ""},
        {"digits that disagree", "\"k\":x:99:\"hi\"", BLB_PARSE_EOF, "k:x=hi\\x00"},
        {"no colon after the size", "\"k\":x:2\"hi\"", BLB_PARSE_NO_SIZE_COLON, ""},
        {"any opening quote", "\"k\":x:2:'hi\"", BLB_PARSE_EOF, "k:x=hi\\x00"},

        // Values and labels.
        {"zero byte ends a text", "\"k\":x::\"hi\\000\"", BLB_PARSE_EOF, "k:x=hi\\x00"},
        {"one non-text byte", "\"k\":x::\"\\200\"", BLB_PARSE_EOF, "k:x=\\xc8"},
        {"empty data", "\"k\":x::\"\"", -1, "", BLB_ERR_ZERO_SIZE},
        {"empty label", "\"\":x::\"a\"", -1, "", BLB_ERR_NO_LABEL},
        {"label cut at a zero byte", "\"ab\\000cd\":x::\"v\"", BLB_PARSE_EOF, "ab:x=v\\x00"},
        {"label path in a slot label", "\"p/q\":x::\"1\"", BLB_PARSE_EOF, "p{q:x=1\\x00}"},
        // A frame label is exactly its own bytes, never the older bytes of
        // the buffer it shares with data.
        {"non-text frame label after longer data", "\"s\":x::\"hello\"(\"\\200\")", BLB_PARSE_EOF,
         "s:x=hello\\x00 \\xc8{}"},
        {"empty frame label after data", "\"s\":x::\"hello\"(\"\")", -1, "s:x=hello\\x00", BLB_ERR_NO_LABEL},

        // Data types: escapes give every byte; a backslash directly before
        // the colon is the backslash itself.
        {"escaped space data type", "\"k\":\\032:1:\"v\"", BLB_PARSE_EOF, "k:\\x20=v\\x00"},
        {"letter escape data type", "\"k\":\\t:1:\"v\"", BLB_PARSE_EOF, "k:\\x09=v\\x00"},
        {"high numeric data type", "\"k\":\\200:1:\"v\"", BLB_PARSE_EOF, "k:\\xc8=v\\x00"},
        {"escaped backslash data type", "\"k\":\\\\:1:\"v\"", BLB_PARSE_EOF, "k:\\=v\\x00"},
        {"backslash data type", "\"k\":\\:1:\"v\"", BLB_PARSE_EOF, "k:\\=v\\x00"},
        {"quote data type", "\"k\":\":1:\"v\"", BLB_PARSE_EOF, "k:\"=v\\x00"},
        {"colon data type", "\"k\":::1:\"v\"", BLB_PARSE_EOF, "k::=v\\x00"},
        {"bad escape as data type", "\"k\":\\q:1:\"v\"", BLB_PARSE_BAD_ESCAPE, ""},
        {"continuation as data type", "\"k\":\\\n:1:\"v\"", BLB_PARSE_BAD_ESCAPE, ""},
        {"end after a data-type backslash", "\"k\":\\", BLB_PARSE_EOF, ""},
        {"end inside a data-type escape", "\"k\":\\03", BLB_PARSE_EOF, ""},

        // Slot syntax.
        {"no colon after the label", "\"k\"x", BLB_PARSE_NO_LABEL_COLON, ""},
        {"no colon after the data type", "\"k\":xy:1:\"v\"", BLB_PARSE_NO_TYPE_COLON, ""},
        {"end inside a label", "\"k", BLB_PARSE_EOF, ""},
        {"end after a label", "\"k\"", BLB_PARSE_EOF, ""},

        // Frames and comments.
        {"( without a label", "(a\")", BLB_PARSE_NO_FRAME_LABEL, ""},
        {"stray character in a frame", "(\"a\" x)", BLB_PARSE_BAD_TOKEN, "a{}", kAny, "/a/"},
        {"slash in a frame", "(\"a\" / )", BLB_PARSE_BAD_TOKEN, "a{}", kAny, "/a/"},
        {"comment on the same line", "(\"a\") /c\n\"b\":x::\"1\"", BLB_PARSE_EOF, "a{} b:x=1\\x00"},
        {"comment on a later line", "(\"a\")\n\n  / comment \" (\n\"b\":x::\"1\"", BLB_PARSE_EOF, "a{} b:x=1\\x00"},
        {"second comment line at the top", "(\"a\") //a\n// more\n\"b\":x::\"1\"", 0, "a{}"},
        {"second comment line in a frame", "(\"o\"(\"a\") //a\n// more\n)", BLB_PARSE_BAD_TOKEN, "o{a{}}", kAny,
         "/o/"},
        {"comment at the end of the file", "(\"a\") //a", BLB_PARSE_EOF, "a{}"},
        {"end inside a frame", "(\"a\"(\"b\"\"s\":x::\"1\"", BLB_PARSE_EOF, "a{b{s:x=1\\x00}}", kAny, "/a/b/"},
        {"end after a nested frame", "(\"a\"(\"b\")", BLB_PARSE_EOF, "a{b{}}", kAny, "/a/"},
        {"end after a nested frame's comment", "(\"a\"(\"b\") //b", BLB_PARSE_EOF, "a{b{}}", kAny, "/a/"},
        // A frame label is a label path: the ")" returns to the parent of
        // the frame made, where the following entries then go.
        {"label path in a frame label", "(\"x/y\"\"s\":x::\"1\")\"t\":x::\"2\"", BLB_PARSE_EOF,
         "x{y{s:x=1\\x00} t:x=2\\x00}", kAny, "/x/"},
        {"absolute frame label inside a frame", "(\"a\"(\"/z\"))", -1, "a{} z{}", BLB_ERR_AT_ROOT},
    };
    return cases;
}

TEST(TextReader, Texts) {
    for (const auto &c : textCases()) {
        SCOPED_TRACE(c.name);
        TextFile file(c.text);
        ReadBlob read;
        blbLastError = BLB_ERR_NOT_FOUND;
        EXPECT_EQ(blbFileToBlob(file.path.c_str(), &read.blob, blbtest::RecordingHandler), c.result);
        if (c.status != kAny) {
            EXPECT_EQ(blbLastError, c.status);
        }
        EXPECT_FALSE(blbLastError >= BLB_PARSE_EOF && blbLastError <= BLB_PARSE_BAD_TOKEN) << blbLastError;
        ASSERT_NE(read.blob, nullptr);
        ASSERT_NE(read.blob, ReadBlob::poison());
        EXPECT_EQ(dump(read.blob->root), c.tree);
        EXPECT_EQ(blbtest::Location(read.blob), c.location);
        EXPECT_TRUE(slotsOwnTheirData(read.blob->root));
        EXPECT_EQ(read.blob->saved, nullptr);
        EXPECT_TRUE(BlobIsConsistent(read.blob));
    }
}

// ---- the two sources: a text in memory reads as a file of its bytes -------

// Everything a read hands out, to compare two reads: the result, both
// status cells, the report, and the blob (its tree exactly, counters,
// location and soundness).
struct ReadOutcome {
    int result = 0;
    int shared = 0;
    int own = 0;
    BlbTextReport report{};
    bool madeBlob = false;
    std::string tree, counters, location, fault;
};

ReadOutcome outcomeOf(int result, BlbBlob *blob, const BlbTextReport &report) {
    ReadOutcome o;
    o.result = result;
    o.shared = blbLastError;
    o.own = blbStatus();
    o.report = report;
    o.madeBlob = blob != nullptr;
    if (blob != nullptr) {
        o.tree = blbtest::TreeText(blob->root, {blbtest::TreeStyle::Exact, ' ', false});
        std::ostringstream counters;
        blbtest::PrintTo(blbtest::CountersOf(blob), &counters);
        o.counters = counters.str();
        o.location = blbtest::Location(blob);
        o.fault = blbtest::BlobFault(blob);
    }
    return o;
}

BlbTextReport poisonedReport() {
    BlbTextReport report;
    std::memset(&report, 0xA5, sizeof report);
    report.size = sizeof report;
    return report;
}

ReadOutcome readFromMemory(const std::string &text) {
    ReadBlob read;
    BlbTextReport report = poisonedReport();
    blbLastError = BLB_ERR_NOT_FOUND;
    const int result = blbReadText(text.data(), text.size(), &read.blob, blbtest::RecordingHandler, &report);
    return outcomeOf(result, read.blob, report);
}

ReadOutcome readFromFile(const std::string &text) {
    TextFile file(text);
    ReadBlob read;
    BlbTextReport report = poisonedReport();
    blbLastError = BLB_ERR_NOT_FOUND;
    const int result = blbReadTextFile(file.path.c_str(), &read.blob, blbtest::RecordingHandler, &report);
    return outcomeOf(result, read.blob, report);
}

void expectSameRead(const std::string &text) {
    const ReadOutcome memory = readFromMemory(text), file = readFromFile(text);
    EXPECT_EQ(memory.result, file.result);
    EXPECT_EQ(memory.shared, file.shared);
    EXPECT_EQ(memory.own, file.own);
    EXPECT_EQ(memory.own, memory.shared);
    EXPECT_EQ(memory.madeBlob, file.madeBlob);
    EXPECT_TRUE(memory.tree == file.tree);  // not printed: it may be long
    EXPECT_EQ(memory.counters, file.counters);
    EXPECT_EQ(memory.location, file.location);
    EXPECT_EQ(memory.fault, "");
    EXPECT_EQ(file.fault, "");
    EXPECT_EQ(memory.report.result, memory.result);
    EXPECT_EQ(file.report.result, file.result);
    EXPECT_EQ(memory.report.complete, file.report.complete);
    EXPECT_EQ(memory.report.offset, file.report.offset);
    EXPECT_EQ(memory.report.line, file.report.line);
    EXPECT_EQ(memory.report.column, file.report.column);
    EXPECT_LE(memory.report.offset, text.size());
}

TEST(TextSources, MemoryReadsAsTheFileOnEveryCase) {
    for (const auto &c : textCases()) {
        SCOPED_TRACE(c.name);
        expectSameRead(c.text);
    }
}

// The text fuzz target's seeds, and every cut of each: the same result,
// blob, status and report from memory as from a file.
TEST(TextSources, MemoryReadsAsTheFileOnTheFuzzCorpus) {
    namespace fs = std::filesystem;
    std::error_code error;
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(VODOV32_TEXT_CORPUS, error)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        expectSameRead(text);
        for (size_t cut = 0; cut < text.size(); cut += 1 + text.size() / 64) expectSameRead(text.substr(0, cut));
    }
    if (seeds == 0) GTEST_SKIP() << "the fuzz corpus is not readable here: " << VODOV32_TEXT_CORPUS;
}

// Where a read stopped: line and column from 1, in bytes, lines by LF; the
// end of the text for 32, else the byte that decided the result; complete
// only for a text that ended between top-level entries.
TEST(TextSources, ReportsWhereReadingStopped) {
    const struct {
        const char *name;
        std::string text;
        int result;
        int complete;
        uint64_t offset, line, column;
        const char *location;
    } cases[] = {
        {"empty", "", BLB_PARSE_EOF, 1, 0, 1, 1, "/"},
        {"whole", "(\"a\"\n \"b\":x:2:\"hi\"\n) //a\n", BLB_PARSE_EOF, 1, 25, 4, 1, "/"},
        {"whole, no newline at the end", "\"k\":x::\"v\"", BLB_PARSE_EOF, 1, 10, 1, 11, "/"},
        {"cut after a frame labelled a/b", "(\"a/b\"\n \"s\":x::\"1\"\n", BLB_PARSE_EOF, 0, 19, 3, 1, "/a/b/"},
        {"cut inside a label", "\"k\":x::\"v\"\n\"ab", BLB_PARSE_EOF, 0, 14, 2, 4, "/"},
        {"cut after a nested frame", "(\"a\"\r\n(\"b\")", BLB_PARSE_EOF, 0, 11, 2, 6, "/a/"},
        {"no entry at the top", "\"k\":x::\"v\"\n  x", 0, 0, 13, 2, 3, "/"},
        {"bad token in a frame", "(\"a\"\n\tx)", BLB_PARSE_BAD_TOKEN, 0, 6, 2, 2, "/a/"},
        {"bad escape", "\"k\":x::\"a\\q\"", BLB_PARSE_BAD_ESCAPE, 0, 10, 1, 11, "/"},
        {"no label colon", "\n\n\"k\" x", BLB_PARSE_NO_LABEL_COLON, 0, 6, 3, 5, "/"},
        {"no frame label", "( a", BLB_PARSE_NO_FRAME_LABEL, 0, 2, 1, 3, "/"},
        {"empty data: the closing quote", "\"k\":x::\"\"", -1, 0, 8, 1, 9, "/"},
        {"close at the root: the second )", "(\"a\"(\"/z\")\n)", -1, 0, 11, 2, 1, "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool memory : {true, false}) {
            SCOPED_TRACE(memory ? "memory" : "file");
            const ReadOutcome o = memory ? readFromMemory(c.text) : readFromFile(c.text);
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.report.result, c.result);
            EXPECT_EQ(o.report.complete, c.complete);
            EXPECT_EQ(o.report.offset, c.offset);
            EXPECT_EQ(o.report.line, c.line);
            EXPECT_EQ(o.report.column, c.column);
            EXPECT_EQ(o.location, c.location);
        }
    }
}

// Lines are counted across the file's blocks: an error far into a long text
// is placed on its line and column.
TEST(TextSources, ReportsLinesAcrossBlocks) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "\"s" + std::to_string(i) + "\":x::\"v\"\n";
    const uint64_t before = text.size();
    text += "  \"k\"?";
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        const ReadOutcome o = memory ? readFromMemory(text) : readFromFile(text);
        EXPECT_EQ(o.result, BLB_PARSE_NO_LABEL_COLON);
        EXPECT_EQ(o.report.offset, before + 5);
        EXPECT_EQ(o.report.line, 20001u);
        EXPECT_EQ(o.report.column, 6u);
    }
}

// The report of a read that never began, and of one refused.
TEST(TextSources, ReportsOfReadsThatNeverBegan) {
    const std::string missing = ::testing::TempDir() + "vodov32_text_no_such_dir/none.txt";
    BlbTextReport report = poisonedReport();
    ReadBlob read;
    EXPECT_EQ(blbReadTextFile(missing.c_str(), &read.blob, blbtest::RecordingHandler, &report), -1);
    EXPECT_EQ(read.blob, nullptr);
    EXPECT_EQ(report.result, -1);
    EXPECT_EQ(report.complete, 0);
    EXPECT_EQ(report.offset, 0u);
    EXPECT_EQ(report.line, 1u);
    EXPECT_EQ(report.column, 1u);

    // Too small a report is refused and left as it was.
    BlbTextReport small = poisonedReport();
    small.size = sizeof small - 1;
    const BlbTextReport smallBefore = small;
    ReadBlob refused;
    blbLastError = BLB_OK;
    EXPECT_EQ(blbReadText("", 0, &refused.blob, blbtest::RecordingHandler, &small), -1);
    EXPECT_EQ(refused.blob, nullptr);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(std::memcmp(&small, &smallBefore, sizeof small), 0);

    // A larger one, from a later release, is filled where this one's fields
    // lie and left alone beyond them.
    struct {
        BlbTextReport report;
        unsigned char later[16];
    } larger;
    std::memset(&larger, 0xA5, sizeof larger);
    larger.report.size = sizeof larger;
    ReadBlob fine;
    EXPECT_EQ(blbReadText("\"k\":x::\"v\"", 10, &fine.blob, blbtest::RecordingHandler, &larger.report),
              BLB_PARSE_EOF);
    EXPECT_EQ(larger.report.complete, 1);
    EXPECT_EQ(larger.report.offset, 10u);
    for (unsigned char b : larger.later) EXPECT_EQ(b, 0xA5);
}

// A text in memory is read where it lies: a text of zero bytes at a null
// pointer is an empty text, and the bytes themselves are only read.
TEST(TextSources, MemoryIsReadInPlace) {
    ReadBlob empty;
    EXPECT_EQ(blbReadText(nullptr, 0, &empty.blob, blbtest::RecordingHandler, nullptr), BLB_PARSE_EOF);
    ASSERT_NE(empty.blob, nullptr);
    EXPECT_EQ(empty.blob->root->firstChild, nullptr);

    // Exactly the bytes given: no zero byte is needed after them.
    const std::string text = "\"k\":x::\"v\"\"cut";
    std::vector<char> exact(text.begin(), text.end());
    ReadBlob read;
    EXPECT_EQ(blbReadText(exact.data(), 10, &read.blob, blbtest::RecordingHandler, nullptr), BLB_PARSE_EOF);
    ASSERT_NE(read.blob, nullptr);
    EXPECT_EQ(dump(read.blob->root), "k:x=v\\x00");
}

TEST(TextReader, FileThatCannotBeOpened) {
    const std::string missing = ::testing::TempDir() + "vodov32_text_no_such_dir/none.txt";
    for (const char *path : {missing.c_str(), static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(path != nullptr ? path : "(null)");
        ReadBlob read;
        blbLastError = BLB_ERR_NOT_FOUND;
        EXPECT_EQ(blbFileToBlob(path, &read.blob, blbtest::RecordingHandler), -1);
        EXPECT_EQ(read.blob, nullptr);
        // No blob was made: blbInitialize would have stored 0.
        EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    }
}

// A file that opens but cannot be read is no text: -1, no blob, errno as the
// failed read left it and the status cell as it was. A directory opens for
// reading where the system allows it; /proc/self/mem refuses a read at 0.
// Where a path does not open, or reads, the case does not apply.
TEST(TextReader, ReadErrorHandsOutNoBlob) {
    int tried = 0;
    for (const std::string &path : {::testing::TempDir(), std::string("/proc/self/mem")}) {
        SCOPED_TRACE(path);
        FILE *probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr) continue;
        std::vector<char> block(16384);
        errno = 0;
        const bool failed = std::fread(block.data(), 1, block.size(), probe) == 0 && std::ferror(probe) != 0;
        const int readError = errno;
        std::fclose(probe);
        if (!failed) continue;
        ++tried;
        ReadBlob read;
        blbLastError = BLB_ERR_NOT_FOUND;
        errno = 0;
        EXPECT_EQ(blbFileToBlob(path.c_str(), &read.blob, blbtest::RecordingHandler), -1);
        EXPECT_EQ(errno, readError);
        EXPECT_NE(errno, 0);
        EXPECT_EQ(read.blob, nullptr);
        EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    }
    if (tried == 0) GTEST_SKIP() << "no file here opens and then fails to read";
}

TEST(TextReader, NoPlaceForTheBlob) {
    TextFile file("\"k\":x::\"v\"");
    EXPECT_EQ(blbFileToBlob(file.path.c_str(), nullptr, blbtest::RecordingHandler), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_BAD_ARGUMENT);
}

// Without an error handler no blob is made: the first entry fails at its
// add, and the caller receives null.
TEST(TextReader, NoErrorHandler) {
    const struct {
        const char *text;
        int result;
        int status;
    } cases[] = {
        {"\"k\":x::\"v\"", -1, BLB_ERR_NO_BLOB},
        {"(\"a\")", -1, BLB_ERR_NO_BLOB},
        {"  \n", BLB_PARSE_EOF, BLB_ERR_BAD_ARGUMENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TextFile file(c.text);
        ReadBlob read;
        EXPECT_EQ(blbFileToBlob(file.path.c_str(), &read.blob, nullptr), c.result);
        EXPECT_EQ(read.blob, nullptr);
        EXPECT_EQ(blbLastError, c.status);
    }
}

// Strings longer than the buffers they start in, and a slot label that
// fills its own buffer exactly with bytes that add no zero.
TEST(TextReader, LongStrings) {
    std::string label, labelText, data, frame;
    for (int i = 0; i < 1024; ++i) label += '\xC8', labelText += "\\200";
    for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
    frame.assign(3000, 'f');
    TextFile file("\"" + labelText + "\":x::\"" + data + "\"(\"" + frame + "\")");
    ReadBlob read;
    EXPECT_EQ(blbFileToBlob(file.path.c_str(), &read.blob, blbtest::RecordingHandler), BLB_PARSE_EOF);
    ASSERT_NE(read.blob, nullptr);
    const BlbNode *slot = read.blob->root->firstChild;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::string(slot->label), label);
    ASSERT_EQ(slot->size, 5001u);
    EXPECT_EQ(std::string(static_cast<const char *>(slot->data), slot->size), data + '\0');
    ASSERT_NE(slot->next, nullptr);
    EXPECT_EQ(std::string(slot->next->label), frame);
    EXPECT_TRUE(BlobIsConsistent(read.blob));
}

// A long value whose escapes, line continuations and plain runs repeat every
// 16 bytes, behind labels of 1 to 16 bytes: over the file's length, the
// reader's refills fall at every offset of the repeated unit, and the value
// still reads back whole.
TEST(TextReader, ValueReadsBackWhateverOffsetItsBytesArriveAt) {
    const std::string unitText = "ab\\101\\\n  c\\\"d\\\\";
    const std::string unitValue = "abec\"d\\";  // \101 is decimal: 'e'
    ASSERT_EQ(unitText.size(), 16u);
    std::string body, value;
    for (int i = 0; i < 6000; ++i) body += unitText, value += unitValue;
    for (size_t shift = 1; shift <= unitText.size(); ++shift) {
        SCOPED_TRACE(shift);
        const std::string label(shift, 'p');
        TextFile file("\"" + label + "\":x::\"" + body + "\"");
        ReadBlob read;
        EXPECT_EQ(blbFileToBlob(file.path.c_str(), &read.blob, blbtest::RecordingHandler), BLB_PARSE_EOF);
        ASSERT_NE(read.blob, nullptr);
        const BlbNode *slot = read.blob->root->firstChild;
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(std::string(slot->label), label);
        ASSERT_EQ(slot->size, value.size() + 1);
        // Compared without printing: a mismatch would print 48 KB twice.
        EXPECT_TRUE(std::string(static_cast<const char *>(slot->data), slot->size) == value + '\0');
    }
}

// A million nested frames are read without one stack frame per level.
TEST(TextReader, DeepNesting) {
    constexpr int kDepth = 1000000;
    std::string text;
    text.reserve(kDepth * 5 + 16);
    for (int i = 0; i < kDepth; ++i) text += "(\"d\"";
    text += "\"s\":x::\"v\"";
    text.append(kDepth, ')');
    TextFile file(text);
    ReadBlob read;
    EXPECT_EQ(blbFileToBlob(file.path.c_str(), &read.blob, blbtest::RecordingHandler), BLB_PARSE_EOF);
    ASSERT_NE(read.blob, nullptr);
    EXPECT_EQ(read.blob->frameCount, static_cast<uint32_t>(kDepth));
    EXPECT_EQ(read.blob->slotCount, 1u);
    EXPECT_EQ(read.blob->current, read.blob->root);
    const BlbNode *n = read.blob->root;
    int depth = 0;
    while (n->type == 'f' && n->firstChild != nullptr) n = n->firstChild, ++depth;
    EXPECT_EQ(depth, kDepth + 1);
    EXPECT_EQ(std::string(n->label), "s");
    EXPECT_TRUE(BlobIsConsistent(read.blob));
}

// Writes blob to a file at width and reads it back.
int writeAndRead(BlbBlob *blob, int width, ReadBlob *read) {
    TextFile file;
    FILE *f = std::fopen(file.path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return -99;
    EXPECT_EQ(blbBlobToFile(blob, f, width), 0);
    std::fclose(f);
    return blbFileToBlob(file.path.c_str(), &read->blob, blbtest::RecordingHandler);
}

// Whatever the width, a written text reads back to the same tree: labels
// and data with quotes, backslashes, runs of spaces wherever a break may
// fall, and every one of the 256 data types.
TEST(TextReader, ReadsBackWhatWasWritten) {
    blbtest::BlobGuard b;
    std::vector<std::string> keep;
    auto add = [&](const std::string &path, const std::string &data, unsigned char type) {
        keep.push_back(data);
        ASSERT_EQ(blbAddSlot(b.get(), path.c_str(), keep.back().data(), static_cast<uint32_t>(data.size()), type,
                             nullptr),
                  0);
    };
    keep.reserve(300);
    ASSERT_EQ(blbAddFrame(b.get(), "  spaced  frame  ", 1), 0);
    add("q\"uo\\te", "  a  \"b\"  \\c  ", 'x');
    add(" lead", std::string("\0\x01 \x7F\x80 \xFF  ", 10), 'y');
    add("ends in zero", std::string("text\0", 5), 'z');
    ASSERT_EQ(blbAddFrame(b.get(), "inner", 1), 0);
    ASSERT_EQ(blbAddFrame(b.get(), "empty", 0), 0);
    add("sp", std::string(40, ' ') + "x" + std::string(40, ' '), ' ');
    ASSERT_EQ(blbCloseFrame(b.get()), 0);
    ASSERT_EQ(blbCloseFrame(b.get()), 0);
    for (int t = 0; t < 256; ++t) add("t" + std::to_string(t), std::string(1, static_cast<char>(t)) + " t", t);
    const std::string expected = dump(b->root, true);

    for (int width : {0, 1, 2, 3, 5, 8, 12, 20, 33, -1, -7}) {
        SCOPED_TRACE(width);
        ReadBlob read;
        EXPECT_EQ(writeAndRead(b.get(), width, &read), BLB_PARSE_EOF);
        ASSERT_NE(read.blob, nullptr);
        EXPECT_EQ(dump(read.blob->root), expected);
        EXPECT_EQ(read.blob->current, read.blob->root);
        EXPECT_TRUE(BlobIsConsistent(read.blob));
    }
}

// Long labels and values, whose bytes the writer gathers a run at a time,
// read back whole whatever the width.
TEST(TextReader, LongValuesReadBackAtEveryWidth) {
    std::string data;
    for (int i = 0; i < 12000; ++i) data += static_cast<char>(i % 7 == 0 ? ' ' : i % 11 == 0 ? '"' : i % 256);
    std::string label;
    for (int i = 1; i < 3000; ++i) label += static_cast<char>(i % 13 == 0 ? ' ' : i % 17 == 0 ? '\\' : 1 + i % 255);
    std::replace(label.begin(), label.end(), '/', '_');  // a "/" would be taken as a path
    blbtest::BlobGuard b;
    ASSERT_EQ(blbAddSlot(b.get(), label.c_str(), data.data(), static_cast<uint32_t>(data.size()), 'q', nullptr), 0);
    for (int width : {0, 1, 7, 80, 4093, -3}) {
        SCOPED_TRACE(width);
        ReadBlob read;
        EXPECT_EQ(writeAndRead(b.get(), width, &read), BLB_PARSE_EOF);
        ASSERT_NE(read.blob, nullptr);
        const BlbNode *slot = read.blob->root->firstChild;
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(std::string(slot->label) == label);
        EXPECT_TRUE(std::string(static_cast<const char *>(slot->data), slot->size) == data);
    }
}

// The slot 'k' with 'ab cd' at width 12 breaks right before the space,
// which comes back.
TEST(TextReader, SpaceAfterABreakComesBack) {
    blbtest::BlobGuard b;
    char data[] = "ab cd";
    ASSERT_EQ(blbAddSlot(b.get(), "k", data, 5, 'x', nullptr), 0);
    ReadBlob read;
    EXPECT_EQ(writeAndRead(b.get(), 12, &read), BLB_PARSE_EOF);
    ASSERT_NE(read.blob, nullptr);
    EXPECT_EQ(dump(read.blob->root), "k:x=ab cd\\x00");
}

}  // namespace
