// A scratch file for the tests that read text: a file under the test
// directory holding the given bytes, removed at scope end. Its name carries
// the test's own name and a token drawn once per process, so that tests and
// two runs of the suite side by side (two builds at once) never share one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace blbtest {

struct TextFile {
    std::string path;
    explicit TextFile(std::string_view bytes = "") {
        static int serial = 0;
        static const std::string run = std::to_string(std::random_device{}());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = ::testing::TempDir() + "vodov32_text_" + info->test_suite_name() + "_" + info->name() + "_" + run +
               "_" + std::to_string(serial++) + ".txt";
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f == nullptr) return;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    ~TextFile() { std::remove(path.c_str()); }
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
};

}  // namespace blbtest
