// The C++ face when the library runs out of memory. This program links the
// allocation-failure copy of the library, whose allocation route it can make
// refuse the Nth allocation; each operation is run with N = 1, 2, ... until it
// no longer reaches the Nth. Every run that fails must say
// std::errc::not_enough_memory, whatever status the library stored for it
// (BLB_ERR_FAILED, or the stream reader's BLB_ERR_BAD_STREAM), and leave the
// blob as it was; LeakSanitizer watches what each run leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>

#include "allocation_hooks.h"
#include "vodov32.hpp"

namespace {

long failAt = 0;  // 0: nothing refused
long seen = 0;

bool refuse() { return failAt != 0 && ++seen == failAt; }

void *allocate(std::size_t size, bool zeroed, void *) { return refuse() ? nullptr : zeroed ? std::calloc(1, size) : std::malloc(size); }
void *reallocate(void *memory, std::size_t size, void *) { return refuse() ? nullptr : std::realloc(memory, size); }
void release(void *memory) { std::free(memory); }

struct Hooks {
    Hooks() { vodov32::allocationHooks = {&allocate, &reallocate, &release}; }
    ~Hooks() { vodov32::allocationHooks = {}; }
};

vodov32::blob sample() {
    vodov32::blob b;
    b.set("settings/name", "vodov32");
    b.set("settings/window/width", 1280);
    b.add_frame("settings/empty");
    b.add_frame("target");
    return b;
}

// Runs op on a fresh sample with the Nth allocation refused, for every N
// until it succeeds: each failure is a memory failure that changed nothing.
void sweep(const char *name, const std::function<void(vodov32::blob &, std::error_code &)> &op) {
    SCOPED_TRACE(name);
    const Hooks hooks;
    const std::string before = sample().to_text();
    for (long n = 1; n < 10000; ++n) {
        SCOPED_TRACE(n);
        vodov32::blob b = sample();
        std::error_code ec;
        seen = 0;
        failAt = n;
        op(b, ec);
        const bool reached = seen >= n;
        failAt = 0;
        if (!reached) {
            EXPECT_FALSE(ec) << ec.message();
            return;
        }
        EXPECT_EQ(ec, std::errc::not_enough_memory) << ec.message();
        EXPECT_EQ(b.to_text(), before);
    }
    ADD_FAILURE() << "never succeeded";
}

TEST(CppFaceMemory, EveryFailureIsNotEnoughMemoryAndChangesNothing) {
    sweep("add_frame", [](vodov32::blob &b, std::error_code &ec) { b.add_frame("new/deeper/frame", ec); });
    sweep("set", [](vodov32::blob &b, std::error_code &ec) { b.set("new/deeper/value", 5, ec); });
    sweep("add_text", [](vodov32::blob &b, std::error_code &ec) { b.add_text("settings/window/title", "t", ec); });
    sweep("copy", [](vodov32::blob &b, std::error_code &ec) { b.copy("/settings", "/target", ec); });
    sweep("to_stream", [](vodov32::blob &b, std::error_code &ec) { (void)b.to_stream(ec); });
    sweep("to_text", [](vodov32::blob &b, std::error_code &ec) { (void)b.to_text(ec); });
    sweep("clone", [](vodov32::blob &b, std::error_code &ec) { (void)b.clone(ec); });
    const vodov32::stream_buffer stream = sample().to_stream();  // a valid stream, made before the sweep
    sweep("from_stream", [&](vodov32::blob &, std::error_code &ec) { (void)vodov32::blob::from_stream(stream, ec); });
    const std::string text = sample().to_text();
    sweep("from_text", [&](vodov32::blob &, std::error_code &ec) { (void)vodov32::blob::from_text(text, ec); });
}

// The throwing forms throw what their std::error_code forms set.
TEST(CppFaceMemory, TheThrowingFormsThrowNotEnoughMemory) {
    const auto thrown = [](const std::function<void(vodov32::blob &)> &call) {
        return [call](vodov32::blob &b, std::error_code &ec) {
            try {
                call(b);
            } catch (const vodov32::error &e) {
                ec = e.code();
            }
        };
    };
    sweep("add_frame", thrown([](vodov32::blob &b) { b.add_frame("new/deeper/frame"); }));
    sweep("set", thrown([](vodov32::blob &b) { b.set("new/deeper/value", 5); }));
    sweep("copy", thrown([](vodov32::blob &b) { b.copy("/settings", "/target"); }));
    sweep("clone", thrown([](vodov32::blob &b) { (void)b.clone(); }));
    const std::string text = sample().to_text();
    sweep("from_text", thrown([&](vodov32::blob &) { (void)vodov32::blob::from_text(text); }));
}

} // namespace
