// The safe save: what blbSaveText and blbSaveStream write reads back; a
// failure at any step leaves the previous file byte for byte and no
// temporary file; the old file's mode (and owner, where the suite may set
// one) is kept and a new file gets 0666 less the umask; a symbolic link is
// followed as an open for writing follows it; a device or FIFO is written in
// place.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "blob_check.h"
#include "vodov32.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's own under the test directory, removed with all it
// holds at scope end.
struct Folder {
    fs::path path;
    Folder() {
        static const std::string run = std::to_string(std::random_device{}());
        static int serial = 0;
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::path(::testing::TempDir()) /
               ("vodov32_save_" + std::string(info->name()) + "_" + run + "_" + std::to_string(serial++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    // The names in the folder that the save's temporary files take.
    int temporaries() const {
        int n = 0;
        for (const auto &entry : fs::directory_iterator(path))
            if (entry.path().filename().string().rfind(".vodov32-", 0) == 0) n++;
        return n;
    }
};

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A blob of a frame and two slots, one of them text.
struct Sample {
    blbtest::BlobGuard blob;
    char text[6] = "hello";
    unsigned char word[4] = {0, 0, 0x1f, 0x90};
    Sample() {
        EXPECT_EQ(blbAddSlot(blob.get(), "config/name", text, 5, 't', nullptr), 0);
        EXPECT_EQ(blbAddSlot(blob.get(), "config/port", word, 4, 'n', nullptr), 0);
    }
    std::string textForm(int width = 0) const {
        char *bytes = nullptr;
        size_t size = 0;
        EXPECT_EQ(blbWriteText(blob.get(), width, &bytes, &size), 0);
        std::string s(bytes != nullptr ? bytes : "", size);
        blbFree(bytes);
        return s;
    }
    std::string streamForm() const {
        unsigned char *bytes = nullptr;
        const uint32_t length = blbConvertToStream(blob.get(), &bytes);
        std::string s(reinterpret_cast<const char *>(bytes), length);
        blbFree(bytes);
        return s;
    }
};

TEST(Save, WritesWhatTheWritersGive) {
    Folder folder;
    Sample sample;
    const fs::path text = folder.path / "blob.txt", stream = folder.path / "blob.bin";
    blbLastError = BLB_ERR_NOT_FOUND;
    EXPECT_EQ(blbSaveText(sample.blob.get(), text.string().c_str(), 3), 0);
    EXPECT_EQ(blbStatus(), BLB_OK);
    EXPECT_EQ(contents(text), sample.textForm(3));
    EXPECT_EQ(blbSaveStream(sample.blob.get(), stream.string().c_str()), 0);
    EXPECT_EQ(blbStatus(), BLB_OK);
    EXPECT_EQ(contents(stream), sample.streamForm());
    // Saved again over themselves, and by a bare name in the current
    // folder, new and old.
    EXPECT_EQ(blbSaveText(sample.blob.get(), text.string().c_str(), 0), 0);
    EXPECT_EQ(contents(text), sample.textForm(0));
    const fs::path here = fs::current_path();
    fs::current_path(folder.path);
    EXPECT_EQ(blbSaveStream(sample.blob.get(), "bare.bin"), 0);
    // A bare name that already exists is replaced too (on Windows the
    // replace call is given the full path).
    EXPECT_EQ(blbSaveText(sample.blob.get(), "blob.txt", 5), 0);
    fs::current_path(here);
    EXPECT_EQ(contents(text), sample.textForm(5));
    EXPECT_EQ(contents(folder.path / "bare.bin"), sample.streamForm());
    EXPECT_EQ(folder.temporaries(), 0);
}

TEST(Save, RefusesBadArguments) {
    Folder folder;
    Sample sample;
    const std::string path = (folder.path / "x.txt").string();
    EXPECT_EQ(blbSaveText(nullptr, path.c_str(), 0), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_NO_BLOB);
    EXPECT_EQ(blbSaveStream(nullptr, path.c_str()), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_NO_BLOB);
    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(blbSaveText(sample.blob.get(), bad, 0), -1);
        EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
        EXPECT_EQ(blbSaveStream(sample.blob.get(), bad), -1);
        EXPECT_EQ(blbStatus(), BLB_ERR_BAD_ARGUMENT);
    }
    EXPECT_FALSE(fs::exists(path));
}

// A folder, and a name under a folder that does not exist: -1 with 12 and
// the system's errno; nothing is made.
TEST(Save, RefusesWhatCannotBeWritten) {
    Folder folder;
    Sample sample;
    fs::create_directory(folder.path / "sub");
    const std::string sub = (folder.path / "sub").string();
    errno = 0;
    EXPECT_EQ(blbSaveText(sample.blob.get(), sub.c_str(), 0), -1);
#ifndef _WIN32
    EXPECT_EQ(errno, EISDIR);
#endif
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    EXPECT_TRUE(fs::is_directory(sub));
    const std::string missing = (folder.path / "none" / "x.bin").string();
    errno = 0;
    EXPECT_EQ(blbSaveStream(sample.blob.get(), missing.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    EXPECT_FALSE(fs::exists(folder.path / "none"));
    EXPECT_EQ(folder.temporaries(), 0);
}

// A blob that cannot be flattened (a label with the byte 0x80) fails before
// any file is touched.
TEST(Save, StreamThatCannotBeMadeTouchesNoFile) {
    Folder folder;
    Sample sample;
    unsigned char v = 1;
    ASSERT_EQ(blbAddSlot(sample.blob.get(), "bad\x80", &v, 1, 'x', nullptr), 0);
    const fs::path path = folder.path / "old.bin";
    put(path, "previous bytes");
    EXPECT_EQ(blbSaveStream(sample.blob.get(), path.string().c_str()), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    EXPECT_EQ(contents(path), "previous bytes");
    EXPECT_EQ(folder.temporaries(), 0);
}

#ifdef _WIN32

// The NUL device is written in place; a read-only file is not replaced.
TEST(Save, WindowsDeviceAndReadOnlyFile) {
    Folder folder;
    Sample sample;
    EXPECT_EQ(blbSaveText(sample.blob.get(), "NUL", 0), 0);
    const fs::path path = folder.path / "locked.txt";
    put(path, "old");
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    errno = 0;
    EXPECT_EQ(blbSaveText(sample.blob.get(), path.string().c_str(), 0), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.temporaries(), 0);
    // Replaced once writable again.
    EXPECT_EQ(blbSaveStream(sample.blob.get(), path.string().c_str()), 0);
    EXPECT_EQ(contents(path), sample.streamForm());
    EXPECT_EQ(folder.temporaries(), 0);
}

#else

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t modeOf(const fs::path &path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(Save, NewFileGetsTheUmasksModeAndAnOldFileKeepsItsOwn) {
    Folder folder;
    Sample sample;
    const mode_t before = umask(027);
    const fs::path fresh = folder.path / "fresh.txt";
    EXPECT_EQ(blbSaveText(sample.blob.get(), fresh.c_str(), 0), 0);
    EXPECT_EQ(currentUmask(), 027u);  // the save never changes it
    umask(before);
    EXPECT_EQ(modeOf(fresh), 0640u);

    const fs::path old = folder.path / "old.txt";
    put(old, "old");
    for (mode_t mode : {0600u, 0644u, 0664u, 0751u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(old.c_str(), mode), 0);
        struct stat was;
        ASSERT_EQ(stat(old.c_str(), &was), 0);
        EXPECT_EQ(blbSaveText(sample.blob.get(), old.c_str(), 0), 0);
        EXPECT_EQ(modeOf(old), mode);
        struct stat now;
        ASSERT_EQ(stat(old.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, was.st_ino);  // replaced, not rewritten
        EXPECT_EQ(contents(old), sample.textForm());
    }
    EXPECT_EQ(folder.temporaries(), 0);
}

// Where the suite may give a file away (as root), the old owner and group
// are kept.
TEST(Save, OldOwnerAndGroupAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    Folder folder;
    Sample sample;
    const fs::path path = folder.path / "theirs.txt";
    put(path, "theirs");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);
    EXPECT_EQ(blbSaveText(sample.blob.get(), path.c_str(), 0), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(contents(path), sample.textForm());
}

// A write that fails half-way (the file size limit, which binds root too)
// leaves the old file byte for byte and no temporary file.
TEST(Save, FailedWriteLeavesTheOldFile) {
    Folder folder;
    blbtest::BlobGuard big;
    std::string value(1 << 16, 'v');
    ASSERT_EQ(blbAddSlot(big.get(), "big", value.data(), static_cast<uint32_t>(value.size()), 'x', nullptr), 0);
    const fs::path text = folder.path / "old.txt", stream = folder.path / "old.bin";
    put(text, "the old text");
    put(stream, "the old stream");
    ASSERT_EQ(chmod(text.c_str(), 0640), 0);

    struct sigaction ignore {}, was {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &was), 0);
    struct rlimit limit, before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    errno = 0;
    const int textResult = blbSaveText(big.get(), text.c_str(), 0);
    const int textErrno = errno;
    const int textStatus = blbStatus();
    errno = 0;
    const int streamResult = blbSaveStream(big.get(), stream.c_str());
    const int streamErrno = errno;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    sigaction(SIGXFSZ, &was, nullptr);

    EXPECT_EQ(textResult, -1);
    EXPECT_EQ(textErrno, EFBIG);
    EXPECT_EQ(textStatus, BLB_ERR_FAILED);
    EXPECT_EQ(streamResult, -1);
    EXPECT_EQ(streamErrno, EFBIG);
    EXPECT_EQ(contents(text), "the old text");
    EXPECT_EQ(contents(stream), "the old stream");
    EXPECT_EQ(modeOf(text), 0640u);
    EXPECT_EQ(folder.temporaries(), 0);
}

// A folder the caller may not write to: the file cannot be replaced safely,
// so it is not replaced at all.
TEST(Save, ReadOnlyFolderIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only folders";
    Folder folder;
    Sample sample;
    const fs::path path = folder.path / "old.txt";
    put(path, "old");
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    errno = 0;
    EXPECT_EQ(blbSaveText(sample.blob.get(), path.c_str(), 0), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.temporaries(), 0);
}

// A link is followed: the file it leads to is replaced and the link stays a
// link; a link to a name that does not exist creates that name, as a shell's
// ">" does.
TEST(Save, SymbolicLinksAreFollowed) {
    Folder folder;
    Sample sample;
    fs::create_directory(folder.path / "real");
    const fs::path target = folder.path / "real" / "file.txt", link = folder.path / "link.txt";
    put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    fs::create_symlink("real/file.txt", link);
    EXPECT_EQ(blbSaveText(sample.blob.get(), link.c_str(), 0), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), sample.textForm());
    EXPECT_EQ(modeOf(target), 0604u);
    EXPECT_EQ(folder.temporaries(), 0);

    const fs::path dangling = folder.path / "dangling.bin", named = folder.path / "real" / "new.bin";
    fs::create_symlink("real/new.bin", dangling);
    EXPECT_EQ(blbSaveStream(sample.blob.get(), dangling.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(contents(named), sample.streamForm());
    EXPECT_EQ(modeOf(named), 0666u & ~currentUmask());
}

// A link of another user in a sticky, world-writable folder is not followed
// where the kernel's protected_symlinks forbids it: the save is refused as
// the open is, and the file it leads to stays as it was.
TEST(Save, ProtectedSymlinkIsRefused) {
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int protectedLinks = 0;
    if (!(setting >> protectedLinks) || protectedLinks == 0) GTEST_SKIP() << "protected_symlinks is off";
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
    Folder folder;
    Sample sample;
    const fs::path sticky = folder.path / "sticky", victim = folder.path / "victim.txt";
    fs::create_directory(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    put(victim, "victim");
    const fs::path link = sticky / "link.txt";
    fs::create_symlink(victim, link);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    errno = 0;
    EXPECT_EQ(blbSaveText(sample.blob.get(), link.c_str(), 0), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(contents(victim), "victim");
}

// A device and a FIFO are written in place: /dev/null takes everything,
// /dev/full reports a full disk, a FIFO's reader gets the bytes.
TEST(Save, DevicesAndFifosAreWrittenInPlace) {
    Sample sample;
    EXPECT_EQ(blbSaveText(sample.blob.get(), "/dev/null", 0), 0);
    EXPECT_EQ(blbSaveStream(sample.blob.get(), "/dev/null"), 0);
    if (access("/dev/full", W_OK) == 0) {
        errno = 0;
        EXPECT_EQ(blbSaveText(sample.blob.get(), "/dev/full", 0), -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
        errno = 0;
        EXPECT_EQ(blbSaveStream(sample.blob.get(), "/dev/full"), -1);
        EXPECT_EQ(errno, ENOSPC);
    }

    Folder folder;
    const fs::path fifo = folder.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        char block[4096];
        for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) received.append(block, static_cast<size_t>(n));
        close(fd);
    });
    EXPECT_EQ(blbSaveText(sample.blob.get(), fifo.c_str(), 5), 0);
    reader.join();
    EXPECT_EQ(received, sample.textForm(5));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(folder.temporaries(), 0);
}

#endif

}  // namespace
