// Two blobs of the C++ face, one on each of two threads, each doing what a
// program does all day: set a value, a round trip through the stream, a
// lookup that fails. Every outcome the face decides comes from the calling
// thread's own status, so neither thread sees the other's codes; under
// ThreadSanitizer the status cell blbLastError is the one shared value left.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "vodov32.hpp"

namespace {

using vodov32::blob;
using vodov32::errc;

// Rounds on each thread: enough for the two to meet many times, few enough
// for the sanitizer runs.
constexpr int kRounds = 100000;

int work(int rounds) {
    int failures = 0;
    std::error_code ec;
    blob b(ec);
    if (ec) return rounds;
    for (int i = 0; i < rounds; ++i) {
        b.set_text("a/b", "x", ec);
        if (ec) ++failures;
        const vodov32::stream_buffer s = b.to_stream(ec);
        if (ec) ++failures;
        const blob again = blob::from_stream(s.span(), ec);
        if (ec || again.get<std::string_view>("/a/b", ec) != "x" || ec) ++failures;
        if (b.find("a/missing", ec) || ec != errc::not_found) ++failures;
        b.set("a/n", i, ec);  // replaced each round: the old copy is released
        if (ec) ++failures;
    }
    return failures;
}

TEST(CppFaceThreads, TwoBlobsOnTwoThreadsEachSeeTheirOwnOutcomes) {
    std::atomic<int> failures{0};
    std::thread first([&] { failures += work(kRounds); });
    std::thread second([&] { failures += work(kRounds); });
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
