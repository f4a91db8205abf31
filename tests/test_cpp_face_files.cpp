// The C++ face's saves to a path (to_text_file, to_stream_file, over the
// library's safe save) in both error styles: a file is replaced whole or not
// at all, keeps its mode, is reached through symbolic links, and a device or
// FIFO is written in place; a failure leaves the previous file and no
// temporary file behind, and a system's error comes back as the system's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "face_support.h"
#include "vodov32.hpp"

namespace {

namespace fs = std::filesystem;
using vodov32::blob;
using vodov32::errc;

using facetest::bytesOf;
using facetest::BothForms;
using facetest::expectBothForms;
using facetest::thrown;

// A blob holding one text value, whose text form tells it apart.
blob holding(std::string_view value) {
    blob b;
    b.set("v", value);
    return b;
}
std::string textOf(std::string_view value) { return holding(value).to_text(); }

std::string contentOf(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder of the test's own, removed with everything in it.
struct Folder {
    fs::path path;
    Folder() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::path(::testing::TempDir()) / (std::string("vodov32_cpp_files_") + info->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // The names in the folder, to see that no temporary file stays.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

// A blob of two values.
blob settings() {
    blob b;
    b.add_text("app/name", "vodov32");
    b.add_value("app/width", 1280, 'i');
    return b;
}

TEST(CppFaceFiles, WritesANewFileAndReplacesAnOldOneWhole) {
    Folder dir;
    const fs::path file = dir.path / "settings.txt";
    holding("first").to_text_file(file);
    EXPECT_EQ(contentOf(file), textOf("first"));
    std::error_code ec;
    holding("second, longer").to_text_file(file, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(contentOf(file), textOf("second, longer"));
    const blob empty;
    empty.to_text_file(file, ec);  // an empty file is a file too
    EXPECT_FALSE(ec);
    EXPECT_EQ(contentOf(file), "");
    EXPECT_EQ(dir.entries(), 1u);

    // Both forms of a blob: what is written reads back.
    const blob b = settings();
    b.to_text_file(file, 8);
    EXPECT_EQ(contentOf(file), b.to_text(8));
    EXPECT_EQ(blob::from_text_file(file).get<std::string>("/app/name"), "vodov32");
    b.to_stream_file(dir.path / "settings.blb", ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(blob::from_stream(bytesOf(contentOf(dir.path / "settings.blb"))).get<int>("/app/width"), 1280);
    EXPECT_EQ(dir.entries(), 2u);
}

TEST(CppFaceFiles, AFailureLeavesThePreviousFileAndNoTemporary) {
    Folder dir;
    const fs::path file = dir.path / "kept.txt";
    holding("previous").to_text_file(file);
    const std::string previous = contentOf(file);
    blob none(nullptr);
    blob unstreamable;
    ASSERT_EQ(blbAddFrame(unstreamable.get(), "\x80", 0), 0);  // the stream cannot carry this label
    const fs::path missingFolder = dir.path / "no" / "such" / "folder.txt";
    const fs::path cut(file.string() + std::string("\0.bak", 5));
    const BothForms cases[] = {
        {"no blob", [&](std::error_code &ec) { none.to_text_file(file, 0, ec); }, [&] { none.to_text_file(file); },
         errc::no_blob},
        {"no stream of no blob", [&](std::error_code &ec) { none.to_stream_file(file, ec); },
         [&] { none.to_stream_file(file); }, errc::no_blob},
        {"a blob the stream cannot carry", [&](std::error_code &ec) { unstreamable.to_stream_file(file, ec); },
         [&] { unstreamable.to_stream_file(file); }, errc::failed},
        {"a folder that does not exist", [&](std::error_code &ec) { settings().to_text_file(missingFolder, 0, ec); },
         [&] { settings().to_text_file(missingFolder); }, std::make_error_code(std::errc::no_such_file_or_directory)},
        {"a folder as the target", [&](std::error_code &ec) { settings().to_stream_file(dir.path, ec); },
         [&] { settings().to_stream_file(dir.path); }, std::make_error_code(std::errc::is_a_directory)},
        // A zero byte would cut the name short, to the file that is kept.
        {"a text to a name with a zero byte", [&](std::error_code &ec) { settings().to_text_file(cut, 0, ec); },
         [&] { settings().to_text_file(cut); }, std::make_error_code(std::errc::invalid_argument)},
        {"a stream to a name with a zero byte", [&](std::error_code &ec) { settings().to_stream_file(cut, ec); },
         [&] { settings().to_stream_file(cut); }, std::make_error_code(std::errc::invalid_argument)},
    };
    expectBothForms(cases, [&] {
        EXPECT_EQ(contentOf(file), previous);
        EXPECT_EQ(dir.entries(), 1u);
    });
    try {
        settings().to_text_file(missingFolder);
    } catch (const vodov32::error &e) {
        EXPECT_EQ(e.path1(), missingFolder);
        EXPECT_NE(std::string(e.what()).find(missingFolder.string()), std::string::npos) << e.what();
    }
}

#if !defined(_WIN32)

TEST(CppFaceFiles, KeepsTheModeFollowsLinksAndWritesDevicesInPlace) {
    Folder dir;
    const fs::path file = dir.path / "private.txt";
    holding("a").to_text_file(file);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);  // a new file: what the umask gives
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    holding("b").to_text_file(file);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);  // a replaced file keeps its mode
    EXPECT_EQ(contentOf(file), textOf("b"));

    // A link is followed: the file it leads to is replaced, the link stays.
    const fs::path link = dir.path / "link.txt";
    fs::create_symlink("private.txt", link);
    holding("through the link").to_text_file(link);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(contentOf(file), textOf("through the link"));

    // A device is written in place: /dev/null stays a device, /dev/full
    // reports its error.
    std::error_code ec;
    settings().to_stream_file("/dev/null", ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    if (fs::exists("/dev/full")) {
        settings().to_text_file("/dev/full", 0, ec);
        EXPECT_EQ(ec, std::errc::no_space_on_device) << ec.message();
    }

    // A FIFO is written in place, read at the other end.
    const fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = contentOf(fifo); });
    holding("through the pipe").to_text_file(fifo, 0, ec);
    reader.join();
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(received, textOf("through the pipe"));
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(dir.entries(), 3u);  // private, link, pipe: no temporary
}

#endif

} // namespace
