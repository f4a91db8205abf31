/*
 * What a read blob keeps once most of it is deleted: a blob of 2,000 frames
 * of 200 slots each is written as a stream and as a text, read back, and
 * thinned in two ways, the heap in use (glibc's mallinfo2) after the
 * deletions against what the read took printed per reader:
 *
 *   pruned   all frames but every 100th deleted whole
 *   thinned  all slots but every 100th deleted inside every frame
 *
 * Only the core functions are called, so that the same binary measures any
 * release of the library through the dynamic loader's search path. The
 * sample text is a new file of the temporary folder, removed at the end.
 */
#include "heap.h"
#include "vodov32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::heapInUse;

constexpr int kFrames = 2000;
constexpr int kSlots = 200;
constexpr int kKeepEvery = 100;

void quiet(const char *, int, const char *) {}

/* The frames f0, f1, ..., each of slots s0, s1, ... holding "value-N". */
BlbBlob *buildSample(std::vector<std::string> &values) {
    BlbBlob *blob = blbInitialize(quiet);
    values.reserve(size_t{kFrames} * kSlots);
    for (int f = 0; f < kFrames; f++) {
        blbAddFrame(blob, ("f" + std::to_string(f)).c_str(), 1);
        for (int s = 0; s < kSlots; s++) {
            values.push_back("value-" + std::to_string(f * kSlots + s));
            std::string &v = values.back();
            blbAddSlot(blob, ("s" + std::to_string(s)).c_str(), v.data(), static_cast<uint32_t>(v.size()), 0, nullptr);
        }
        blbCloseFrame(blob);
    }
    return blob;
}

/* Deletes what the way names from a blob whose root holds the sample. */
bool thin(BlbBlob *blob, bool slotsInside) {
    BlbNode *frame = blbGetFirstNode(blob);
    for (int f = 0; frame != nullptr; f++) {
        BlbNode *next = frame->next;
        if (!slotsInside) {
            if (f % kKeepEvery != 0 && blbDeleteCurrentNode(blob, &frame) != 0) return false;
        } else {
            BlbNode *slot = frame->firstChild;
            for (int s = 0; slot != nullptr; s++) {
                if (s % kKeepEvery == 0)
                    slot = slot->next;
                else if (blbDeleteCurrentNode(blob, &slot) != 0)
                    return false;
            }
        }
        frame = next;
    }
    return true;
}

BlbBlob *readStream(const unsigned char *stream, uint32_t length) {
    return blbConvertFromStream(stream, length, quiet);
}

BlbBlob *readText(const char *path) {
    BlbBlob *blob = nullptr;
    blbFileToBlob(path, &blob, quiet);
    return blob;
}

/* A new file of the temporary folder for the sample text, made here (never
   one that was there before, so that nothing of the user's is replaced or
   removed), open for writing in *out; empty when none can be made. */
std::string newSampleFile(FILE **out) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    std::random_device seed;
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string name = (folder / ("vodov32-kept-" + std::to_string(seed()) + ".txt")).string();
        *out = std::fopen(name.c_str(), "wbx");
        if (*out != nullptr) return name;
    }
    return {};
}

}  // namespace

int main() {
    std::vector<std::string> values;
    BlbBlob *sample = buildSample(values);
    unsigned char *stream = nullptr;
    const uint32_t length = blbConvertToStream(sample, &stream);
    FILE *out = nullptr;
    const std::string text = newSampleFile(&out);
    if (length == 0 || text.empty()) {
        std::fprintf(stderr, "kept: cannot write the sample\n");
        return 1;
    }
    blbBlobToFile(sample, out, 0);
    std::fclose(out);
    blbDestroy(sample);

    std::printf("| reader | deletion | read takes | kept after | kept / read |\n|---|---|---:|---:|---:|\n");
    int status = 0;
    for (int reader = 0; reader < 2; reader++) {
        for (int way = 0; way < 2; way++) {
            const size_t base = heapInUse();
            BlbBlob *blob = reader == 0 ? readStream(stream, length) : readText(text.c_str());
            const size_t read = heapInUse() - base;
            if (blob == nullptr || !thin(blob, way == 1)) {
                std::fprintf(stderr, "kept: a read or a deletion failed\n");
                status = 1;
            }
            const size_t kept = heapInUse() - base;
            std::printf("| %s | %s | %.1f KiB | %.1f KiB | %.3f |\n", reader == 0 ? "stream" : "text",
                        way == 0 ? "pruned (whole frames)" : "thinned (slots inside frames)", read / 1024.0,
                        kept / 1024.0, read != 0 ? static_cast<double>(kept) / static_cast<double>(read) : 0.0);
            blbDestroy(blob);
        }
    }
    std::free(stream);
    std::remove(text.c_str());
    return status;
}
