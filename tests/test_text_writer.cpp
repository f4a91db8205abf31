// The text writer: the exact bytes of each kind of line, the running column
// that decides where lines break, the escapes, and that writing changes
// nothing in the blob.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;

namespace {

// A binary-mode scratch file under the test directory, removed at scope end.
// Named after the test, since test programs may run side by side (a C
// runtime's tmpfile() is not always safe for that, nor writable everywhere).
struct ScratchFile {
    std::string path;
    FILE *f = nullptr;
    ScratchFile() {
        static int serial = 0;
        /* A token drawn once per process, so that two runs of the suite side
           by side (two builds at once) never share a file. */
        static const std::string run = std::to_string(std::random_device{}());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = ::testing::TempDir() + "vodov32_writer_" + info->test_suite_name() + "_" + info->name() + "_" + run +
               "_" + std::to_string(serial++) + ".txt";
        f = std::fopen(path.c_str(), "w+b");
        EXPECT_NE(f, nullptr) << path;
    }
    ~ScratchFile() {
        if (f != nullptr) std::fclose(f);
        std::remove(path.c_str());
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
};

// The bytes blbBlobToFile writes for blob at width, read back from a
// scratch file; *result receives its result. Every text is also written
// into memory by blbWriteText, which must give the same bytes, followed by a
// zero byte, and store 0; the status cell is then put back, so that the
// tests see what blbBlobToFile alone leaves there.
std::string writeText(BlbBlob *blob, int width, int *result = nullptr) {
    const int statusBefore = blbLastError;
    char *memory = reinterpret_cast<char *>(static_cast<uintptr_t>(0x5A5A));
    size_t size = 12345;
    EXPECT_EQ(blbWriteText(blob, width, &memory, &size), 0);
    EXPECT_EQ(blbStatus(), BLB_OK);
    std::string inMemory;
    if (memory != nullptr) {
        EXPECT_EQ(memory[size], '\0');
        inMemory.assign(memory, size);
        blbFree(memory);
    }
    blbLastError = statusBefore;

    ScratchFile file;
    FILE *f = file.f;
    if (f == nullptr) return "";
    const int r = blbBlobToFile(blob, f, width);
    if (result != nullptr) *result = r;
    std::string text;
    std::rewind(f);
    for (int c = std::getc(f); c != EOF; c = std::getc(f)) text.push_back(static_cast<char>(c));
    EXPECT_TRUE(inMemory == text) << "blbWriteText differs from blbBlobToFile at width " << width << ": sizes "
                                  << inMemory.size() << " and " << text.size();
    return text;
}

// Slot data that lives as long as the test: blbAddSlot does not copy it.
struct Data {
    std::vector<unsigned char> bytes;
    explicit Data(const std::string &s) : bytes(s.begin(), s.end()) {}
    unsigned char *ptr() { return bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

// The blob of the worked example: a{ b:x "hi" }, c:y 07 'o' 'k' C8.
void buildExample(BlbBlob *blob, Data &hi, Data &ok) {
    ASSERT_EQ(blbAddFrame(blob, "a", 0), 0);
    ASSERT_EQ(blbAddSlot(blob, "a/b", hi.ptr(), hi.size(), 'x', nullptr), 0);
    ASSERT_EQ(blbAddSlot(blob, "c", ok.ptr(), ok.size(), 'y', nullptr), 0);
}

TEST(TextWriter, WorkedExampleAtEachWidth) {
    BlobGuard b;
    Data hi("hi"), ok(std::string("\x07ok\xC8", 4));
    buildExample(b.get(), hi, ok);
    const struct {
        int width;
        const char *text;
    } cases[] = {
        {0, "(\"a\"\n \"b\":x:2:\"hi\"\n) //a\n\"c\":y:4:\"\\007ok\\200\"\n"},
        {8, "(\"a\"\n \"b\":x:2:\"h\\\ni\"\n) //a\n\"c\":y:4:\"\\007\\\nok\\200\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        int result = -7;
        EXPECT_EQ(writeText(b.get(), c.width, &result), c.text);
        EXPECT_EQ(result, 0);
    }

    BlobGuard n;
    Data letters("abcdefghijklmnop");
    ASSERT_EQ(blbAddSlot(n.get(), "name", letters.ptr(), letters.size(), 't', nullptr), 0);
    EXPECT_EQ(writeText(n.get(), 20), "\"name\":t:16:\"abcdefg\\\nhijklmnop\"\n");
}

// One top-level slot per case: escapes, data types and the column each
// part of the line counts.
TEST(TextWriter, SlotLines) {
    const struct {
        const char *name;
        std::string label;
        std::string data;
        unsigned char dataType;
        int width;
        const char *text;
    } cases[] = {
        {"escaped bytes", "q\"\\", std::string("\x00\x7F\xFFx", 4), 'x', 0,
         "\"q\\\"\\\\\":x:4:\"\\000\\127\\255x\"\n"},
        {"quote data type", "k", "v", '"', 0, "\"k\":\":1:\"v\"\n"},
        {"backslash data type", "k", "v", '\\', 0, "\"k\":\\:1:\"v\"\n"},
        {"colon data type", "k", "v", ':', 0, "\"k\":::1:\"v\"\n"},
        {"tab data type", "k", "v", '\t', 0, "\"k\":\\009:1:\"v\"\n"},
        {"zero data type", "k", "v", 0, 0, "\"k\":\\000:1:\"v\"\n"},
        {"high data type", "k", "v", 0xFF, 0, "\"k\":\\255:1:\"v\"\n"},
        // A space data type would be skipped as blank on reading.
        {"space data type", "k", "v", ' ', 0, "\"k\":\\032:1:\"v\"\n"},
        // Width 0 never breaks, however long the line.
        {"width 0", "k", std::string(300, 'z'), 'x', 0, nullptr},
        // Column 11 before the data: the quote takes it to 13.
        {"quote counts 2", "k", "\"a", 'x', 12, "\"k\":x:2:\"\\\"\\\na\"\n"},
        // The backslash counts 1 although two are written; the break after
        // the last byte puts the closing quote on the next line.
        {"backslash counts 1", "k", "\\a", 'x', 12, "\"k\":x:2:\"\\\\a\\\n\"\n"},
        {"escape counts 4", "k", "\x01" "a", 'x', 14, "\"k\":x:2:\"\\001\\\na\"\n"},
        {"printable type counts 1", "k", "ab", 'x', 14, "\"k\":x:2:\"ab\"\n"},
        {"escaped type counts 4", "k", "ab", '\t', 14, "\"k\":\\009:2:\"a\\\nb\"\n"},
        {"space type counts 4", "k", "ab", ' ', 14, "\"k\":\\032:2:\"a\\\nb\"\n"},
        // Six columns for ":10:\"", not seven.
        {"size field counts 6", "k", "abcdefghij", 'x', 12, "\"k\":x:10:\"ab\\\ncdefghij\"\n"},
        // The label breaks after its first byte; the data carries on from
        // column 0 plus the fixed parts.
        {"width 1", "k", "ab", 'x', 1, "\"k\\\n\":x:2:\"a\\\nb\"\n"},
        {"negative width", "kl", "ab", 'x', -1, "\"k\\\nl\\\n\":x:2:\"a\\\nb\\\n\"\n"},
        // A space that would begin a continuation line goes as \032 (4
        // columns): the reader drops blanks after a break.
        {"space after a break", "k", "ab cd", 'x', 12, "\"k\":x:5:\"ab\\\n\\032cd\"\n"},
        {"only the first space", "k", "ab  c", 'x', 12, "\"k\":x:5:\"ab\\\n\\032 c\"\n"},
        {"space within a line", "k", "a b", 'x', 20, "\"k\":x:3:\"a b\"\n"},
        // The data's first byte follows the fixed parts, not a break.
        {"space after a break at width -1", "k", " a ", 'x', -1,
         "\"k\\\n\":x:3:\" \\\na\\\n\\032\\\n\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlobGuard b;
        Data d(c.data);
        ASSERT_EQ(blbAddSlot(b.get(), c.label.c_str(), d.ptr(), d.size(), c.dataType, nullptr), 0);
        const std::string expected =
            c.text != nullptr ? std::string(c.text) : "\"" + c.label + "\":x:300:\"" + c.data + "\"\n";
        EXPECT_EQ(writeText(b.get(), c.width), expected);
    }
}

// Long values and labels are written a run at a time: every kind of byte
// still comes out as in a short one, across many runs.
TEST(TextWriter, LongStringsAreEscapedAsShortOnes) {
    std::string unit("\"\\\x01 a\xC8", 6);
    const std::string unitText = "\\\"\\\\\\001 a\\200";
    std::string data, dataText;
    for (int i = 0; i < 2000; ++i) data += unit, dataText += unitText;
    BlobGuard b;
    Data d(data);
    const std::string label(data.substr(0, 600));
    const std::string labelText(dataText.substr(0, 100 * unitText.size()));
    ASSERT_EQ(blbAddSlot(b.get(), label.c_str(), d.ptr(), d.size(), 'x', nullptr), 0);
    EXPECT_TRUE(writeText(b.get(), 0) == "\"" + labelText + "\":x:12000:\"" + dataText + "\"\n");
}

TEST(TextWriter, FrameLines) {
    const struct {
        const char *name;
        int width;
        const char *text;
    } cases[] = {
        // Frames nest one space per level; an empty frame's closing line
        // follows its opening line at the same indentation; the closing line
        // repeats the label with its escapes and is never broken.
        {"width 0", 0,
         "(\"a\\\"b\"\n (\"\\009e\"\n ) //\\009e\n \"s\":x:1:\"v\"\n) //a\\\"b\n(\"c\"\n) //c\n"},
        // Neither "(" nor the opening quote counts: at level 0 the first
        // byte takes the column to 1 only; at level 1 it starts at 1.
        {"width 1", 1,
         "(\"a\\\"\\\nb\"\n (\"\\009\\\ne\"\n ) //\\009e\n \"s\\\n\":x:1:\"v\\\n\"\n) //a\\\"b\n(\"c\"\n) //c\n"},
        {"width 3", 3,
         "(\"a\\\"b\\\n\"\n (\"\\009\\\ne\"\n ) //\\009e\n \"s\":x:1:\"v\\\n\"\n) //a\\\"b\n(\"c\"\n) //c\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlobGuard b;
        unsigned char v = 'v';
        ASSERT_EQ(blbAddFrame(b.get(), "a\"b", 1), 0);
        ASSERT_EQ(blbAddFrame(b.get(), "\te", 0), 0);
        ASSERT_EQ(blbAddSlot(b.get(), "s", &v, 1, 'x', nullptr), 0);
        ASSERT_EQ(blbAddFrame(b.get(), "/c", 0), 0);
        EXPECT_EQ(writeText(b.get(), c.width), c.text);
    }
}

// A space first on a continuation line of a frame label is escaped too,
// but the closing line, never broken, keeps it as a space.
TEST(TextWriter, SpaceAfterBreakInFrameLabel) {
    BlobGuard b;
    ASSERT_EQ(blbAddFrame(b.get(), "ab c", 0), 0);
    EXPECT_EQ(writeText(b.get(), 1), "(\"ab\\\n\\032\\\nc\"\n) //ab c\n");
}

TEST(TextWriter, EmptyBlobWritesNothingAndChangesNothing) {
    BlobGuard b;
    unsigned char v = 1;
    EXPECT_EQ(blbAddSlot(b.get(), "s", nullptr, 1, 'x', nullptr), -1);
    ASSERT_EQ(blbLastError, BLB_ERR_NULL_DATA);
    int result = -7;
    EXPECT_EQ(writeText(b.get(), 4, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(blbLastError, BLB_ERR_NULL_DATA);

    // A tree written wherever its cursors stand: neither moves, and the
    // status cell keeps what the last call stored.
    ASSERT_EQ(blbAddFrame(b.get(), "f/g", 1), 0);
    ASSERT_EQ(blbAddSlot(b.get(), "/t", &v, 1, 'x', nullptr), 0);
    ASSERT_EQ(blbPushFrame(b.get()), 0);
    BlbNode *const current = b->current;
    EXPECT_EQ(blbAddSlot(b.get(), "u", &v, 0, 'x', nullptr), -1);
    EXPECT_EQ(writeText(b.get(), 0, &result), "(\"f\"\n (\"g\"\n ) //g\n) //f\n\"t\":x:1:\"\\001\"\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(blbLastError, BLB_ERR_ZERO_SIZE);
    EXPECT_EQ(b->current, current);
    EXPECT_EQ(b->saved, current);
    EXPECT_TRUE(BlobIsConsistent(b.get()));
}

TEST(TextWriter, WriteTextRefusesWhatItCannotWrite) {
    BlobGuard b;
    char *text = reinterpret_cast<char *>(static_cast<uintptr_t>(0x5A5A));
    size_t size = 7;
    EXPECT_EQ(blbWriteText(nullptr, 0, &text, &size), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_NO_BLOB);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 0u);
    size = 7;
    EXPECT_EQ(blbWriteText(b.get(), 0, nullptr, &size), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(size, 0u);
    text = reinterpret_cast<char *>(static_cast<uintptr_t>(0x5A5A));
    EXPECT_EQ(blbWriteText(b.get(), 0, &text, nullptr), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(text, nullptr);
    // An empty blob gives an empty text, still a buffer of its own.
    EXPECT_EQ(blbWriteText(b.get(), 0, &text, &size), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(text[0], '\0');
    free(text);
}

TEST(TextWriter, NullBlobOrStreamIsRefused) {
    BlobGuard b;
    ScratchFile file;
    FILE *f = file.f;
    ASSERT_NE(f, nullptr);
    blbLastError = BLB_ERR_NOT_FOUND;
    EXPECT_EQ(blbBlobToFile(nullptr, f, 0), -1);
    EXPECT_EQ(blbBlobToFile(b.get(), nullptr, 0), -1);
    EXPECT_EQ(blbLastError, BLB_ERR_NOT_FOUND);
    EXPECT_EQ(std::ftell(f), 0L);
}

// The walk climbs parent links: a deep chain is written in full, every
// closing line at its own depth. (The indentation makes the text grow with
// the square of the depth, which bounds how deep a test can go.)
TEST(TextWriter, DeepChain) {
    constexpr int kDepth = 3000;
    BlobGuard b;
    for (int i = 0; i < kDepth; ++i) ASSERT_EQ(blbAddFrame(b.get(), "d", 1), 0);
    unsigned char v = 'v';
    ASSERT_EQ(blbAddSlot(b.get(), "s", &v, 1, 'x', nullptr), 0);
    const std::string text = writeText(b.get(), 0);
    std::string expected;
    for (int i = 0; i < kDepth; ++i) expected += std::string(i, ' ') + "(\"d\"\n";
    expected += std::string(kDepth, ' ') + "\"s\":x:1:\"v\"\n";
    for (int i = kDepth - 1; i >= 0; --i) expected += std::string(i, ' ') + ") //d\n";
    EXPECT_TRUE(text == expected) << "the text differs; sizes " << text.size() << " and " << expected.size();
}

}  // namespace
