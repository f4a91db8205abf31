// What holds only for the Windows DLL: the library and the program share one
// C runtime, so buffers cross in both directions and the readers' destructor
// is the program's own free; the DLL loads by name with an entry that only
// reports success; the records keep the layout of 32-bit applications; the
// text reader's file stays open to other writers; and text written with line
// breaks reads back when the stream is binary.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "blob_check.h"
#include "vodov32.h"

// The program's own free as the runtime's import slot gives it: the address
// an application compiled with the import attribute sees, not the jump stub
// that a plain reference resolves to inside this program.
extern "C" __declspec(dllimport) void __cdecl free(void *memory);

namespace {

using blbtest::BlobGuard;
using blbtest::BlobIsConsistent;

const BlbDestructor programFree = &free;

// A small tree with slots at two depths and bytes that need escaping.
void fillSample(BlbBlob *blob) {
    static unsigned char port[4] = {0, 0, 0x1f, 0x90};
    static char motd[] = "line one\nline \"two\"\\ and a long tail of text";
    ASSERT_EQ(blbAddSlot(blob, "config/net/port", port, sizeof port, 'i', nullptr), 0);
    ASSERT_EQ(blbAddSlot(blob, "config/motd", motd, sizeof motd, 't', nullptr), 0);
    ASSERT_EQ(blbAddFrame(blob, "config/empty", 0), 0);
}

// The stream form of a blob, to compare two trees byte for byte.
std::vector<unsigned char> streamOf(BlbBlob *blob) {
    unsigned char *stream = nullptr;
    uint32_t length = blbConvertToStream(blob, &stream);
    std::vector<unsigned char> bytes;
    if (stream != nullptr) bytes.assign(stream, stream + length);
    free(stream);
    return bytes;
}

// A file name of this process's own, so parallel runs do not meet.
std::string tempPath(const char *name) {
    return ::testing::TempDir() + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// Writes the blob as text to path, through a stream opened with mode.
void writeText(BlbBlob *blob, const std::string &path, const char *mode, int width) {
    FILE *out = std::fopen(path.c_str(), mode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(blbBlobToFile(blob, out, width), 0);
    ASSERT_EQ(std::fclose(out), 0);
}

// Applications built by other compilers for 32-bit Windows lay the records
// out by the same rules: pointers and 32-bit numbers 4-aligned, bytes padded.
TEST(WindowsDll, RecordLayoutOf32BitApplications) {
    static_assert(sizeof(void *) == 4 && sizeof(long) == 4, "a 32-bit target");
    const size_t node[] = {offsetof(BlbNode, label),      offsetof(BlbNode, type),
                           offsetof(BlbNode, data),       offsetof(BlbNode, size),
                           offsetof(BlbNode, destructor), offsetof(BlbNode, dataType),
                           offsetof(BlbNode, next),       offsetof(BlbNode, prev),
                           offsetof(BlbNode, parent),     sizeof(BlbNode)};
    const size_t nodeExpected[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36};
    EXPECT_TRUE(std::equal(std::begin(node), std::end(node), std::begin(nodeExpected)));
    const size_t blob[] = {offsetof(BlbBlob, root),       offsetof(BlbBlob, current),
                           offsetof(BlbBlob, saved),      offsetof(BlbBlob, slotCount),
                           offsetof(BlbBlob, frameCount), offsetof(BlbBlob, labelBytes),
                           offsetof(BlbBlob, dataBytes),  sizeof(BlbBlob)};
    const size_t blobExpected[] = {0, 4, 8, 12, 16, 20, 24, 28};
    EXPECT_TRUE(std::equal(std::begin(blob), std::end(blob), std::begin(blobExpected)));
}

// The runtime's import slot points at the runtime DLL's own exported free.
TEST(WindowsDll, ProgramFreeIsTheRuntimeDllsExport) {
    HMODULE runtime = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(programFree), &runtime));
    EXPECT_NE(runtime, GetModuleHandleA(nullptr)) << "free resolved inside the program";
    EXPECT_NE(runtime, GetModuleHandleA("vodov32.dll")) << "free resolved inside the DLL";
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(runtime, "free")),
              reinterpret_cast<void *>(programFree));
}

// Both readers give their slots the very free the program sees.
TEST(WindowsDll, ReaderSlotsCarryTheProgramsFree) {
    BlobGuard source;
    fillSample(source.get());
    std::vector<unsigned char> bytes = streamOf(source.get());
    ASSERT_FALSE(bytes.empty());

    BlobGuard fromStream(blbConvertFromStream(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                              blbtest::RecordingHandler));
    ASSERT_NE(fromStream.get(), nullptr);
    std::string path = tempPath("vodov32_windows_destructor.txt");
    writeText(source.get(), path, "wb", 0);
    BlbBlob *fromText = nullptr;
    EXPECT_EQ(blbFileToBlob(path.c_str(), &fromText, blbtest::RecordingHandler), BLB_PARSE_EOF);
    BlobGuard textGuard(fromText);
    std::remove(path.c_str());
    ASSERT_NE(fromText, nullptr);

    for (BlbBlob *blob : {fromStream.get(), fromText}) {
        for (const char *slot : {"/config/net/port", "/config/motd"}) {
            SCOPED_TRACE(slot);
            BlbNode *node = blbFindNode(blob, slot);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->destructor, programFree);
        }
        EXPECT_TRUE(BlobIsConsistent(blob));
    }
}

// What the DLL allocates, the program measures and releases with its own
// runtime; a DLL with a private runtime would hand over foreign blocks.
TEST(WindowsDll, ProgramReleasesBuffersTheDllAllocated) {
    BlobGuard blob;
    fillSample(blob.get());
    ASSERT_EQ(blbOpenFrameByName(blob.get(), "config/net"), 0);

    struct Buffer {
        const char *what;
        void *memory;
        size_t atLeast;
    };
    std::vector<Buffer> buffers;

    unsigned char *stream = reinterpret_cast<unsigned char *>(0x1);
    uint32_t length = blbConvertToStream(blob.get(), &stream);
    buffers.push_back({"stream", stream, length});

    char *location = blbCurrentLocationByName(blob.get());
    ASSERT_NE(location, nullptr);
    buffers.push_back({"location", location, std::strlen(location) + 1});

    void *copy = reinterpret_cast<void *>(0x1);
    unsigned char type = 0;
    uint32_t size = blbGetDataByName(blob.get(), "/config/motd", &copy, &type, 1);
    buffers.push_back({"data copy", copy, size});

    // A reader-made slot's data, taken over by the program: the destructor
    // is cleared first so the blob no longer releases it.
    BlobGuard rebuilt(blbConvertFromStream(stream, length, blbtest::RecordingHandler));
    ASSERT_NE(rebuilt.get(), nullptr);
    BlbNode *port = blbFindNode(rebuilt.get(), "/config/net/port");
    ASSERT_NE(port, nullptr);
    void *portData = port->data;
    ASSERT_EQ(blbSetDestructor(rebuilt.get(), port, nullptr), 0);
    blbDestroy(rebuilt.release());
    buffers.push_back({"reader slot data", portData, 4});

    char *text = nullptr;
    size_t textSize = 0;
    ASSERT_EQ(blbWriteText(blob.get(), 0, &text, &textSize), 0);
    buffers.push_back({"text", text, textSize + 1});

    // Every other buffer goes back through the DLL's own blbFree, which is
    // the same runtime's free.
    bool viaLibrary = false;
    for (const Buffer &buffer : buffers) {
        SCOPED_TRACE(buffer.what);
        ASSERT_NE(buffer.memory, nullptr);
        ASSERT_NE(buffer.memory, reinterpret_cast<void *>(0x1));
        EXPECT_GE(_msize(buffer.memory), buffer.atLeast);
        if (viaLibrary)
            blbFree(buffer.memory);
        else
            free(buffer.memory);
        viaLibrary = !viaLibrary;
    }
    // And the program's malloc, released by the DLL.
    blbFree(malloc(16));
    EXPECT_TRUE(BlobIsConsistent(blob.get()));
}

// A second copy of the DLL loads with a fresh status cell, offers every
// public name to GetProcAddress, works, and unloads: its entry reports
// success on attach and detach.
TEST(WindowsDll, LoadsByNameAndUnloads) {
    char loaded[MAX_PATH];
    DWORD n = GetModuleFileNameA(GetModuleHandleA("vodov32.dll"), loaded, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
    std::string copyPath = tempPath("vodov32_windows_copy.dll");
    ASSERT_TRUE(CopyFileA(loaded, copyPath.c_str(), FALSE));

    HMODULE module = LoadLibraryA(copyPath.c_str());
    ASSERT_NE(module, nullptr) << "load entry refused, error " << GetLastError();
    ASSERT_NE(module, GetModuleHandleA("vodov32.dll"));

    FILE *list = std::fopen(VODOV32_EXPORT_LIST, "r");
    ASSERT_NE(list, nullptr);
    char name[128];
    int names = 0;
    while (std::fscanf(list, "%127s", name) == 1) {
        SCOPED_TRACE(name);
        ++names;
        EXPECT_NE(reinterpret_cast<void *>(GetProcAddress(module, name)), nullptr);
    }
    std::fclose(list);
    EXPECT_EQ(names, 60);  // blbLastError, the core functions and the library's own functions

    auto *status = reinterpret_cast<int *>(GetProcAddress(module, "blbLastError"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(*status, BLB_OK);
    EXPECT_NE(status, &blbLastError);
    auto initialize = reinterpret_cast<decltype(&blbInitialize)>(
        reinterpret_cast<void *>(GetProcAddress(module, "blbInitialize")));
    auto destroy = reinterpret_cast<decltype(&blbDestroy)>(
        reinterpret_cast<void *>(GetProcAddress(module, "blbDestroy")));
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(initialize(nullptr), nullptr);
    EXPECT_EQ(*status, BLB_ERR_BAD_ARGUMENT);
    BlbBlob *blob = initialize(blbtest::RecordingHandler);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(destroy(blob), 0);
    EXPECT_EQ(*status, BLB_OK);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(DeleteFileA(copyPath.c_str()));
}

// Line breaks survive a binary stream; a text-mode stream turns each newline
// into a carriage return and newline, and a backslash before a carriage
// return is a bad escape to the reader. (A complete file reads to its end.)
TEST(WindowsDll, WrappedTextReadsBackFromABinaryStream) {
    BlobGuard source;
    fillSample(source.get());
    std::vector<unsigned char> expected = streamOf(source.get());
    struct Case {
        const char *mode;
        int width;
        int result;
    };
    const Case cases[] = {{"wb", 0, BLB_PARSE_EOF},
                          {"wb", 8, BLB_PARSE_EOF},
                          {"w", 0, BLB_PARSE_EOF},
                          {"w", 8, BLB_PARSE_BAD_ESCAPE}};
    std::string path = tempPath("vodov32_windows_wrapped.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " width " + std::to_string(c.width));
        writeText(source.get(), path, c.mode, c.width);
        BlbBlob *read = reinterpret_cast<BlbBlob *>(0x1);
        int result = blbFileToBlob(path.c_str(), &read, blbtest::RecordingHandler);
        BlobGuard guard(read);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(BlobIsConsistent(read));
        EXPECT_EQ(result, c.result);
        if (c.result == BLB_PARSE_EOF) {
            EXPECT_EQ(streamOf(read), expected);
        }
    }
    std::remove(path.c_str());
}

// The reader opens its file shared: a program that holds the file open for
// writing (sharing reads and writes) does not lock the reader out.
TEST(WindowsDll, ReaderSharesTheFileWithAWriter) {
    BlobGuard source;
    fillSample(source.get());
    std::string path = tempPath("vodov32_windows_shared.txt");
    writeText(source.get(), path, "wb", 0);

    HANDLE writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    BlbBlob *read = nullptr;
    EXPECT_EQ(blbFileToBlob(path.c_str(), &read, blbtest::RecordingHandler), BLB_PARSE_EOF);
    BlobGuard guard(read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(streamOf(read), streamOf(source.get()));
    CloseHandle(writer);

    // Held with no sharing at all, the file is refused to the reader: the
    // sharing check is real here, so the open above was truly shared.
    writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    BlbBlob *refused = reinterpret_cast<BlbBlob *>(0x1);
    EXPECT_EQ(blbFileToBlob(path.c_str(), &refused, blbtest::RecordingHandler), -1);
    EXPECT_EQ(refused, nullptr);
    CloseHandle(writer);
    std::remove(path.c_str());
}

}  // namespace
