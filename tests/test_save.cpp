// The safe save: what blbSaveText and blbSaveStream write reads back; a
// failure at any step leaves the previous file byte for byte and no
// temporary file; the old file's mode, owner, attributes and ACL are kept
// (where the suite may set them) and a replacement never grants more than
// the file it replaces; a new file gets what a shell's ">" would give it; a
// symbolic link is followed as an open for writing follows it, and a folder
// swapped for a link during a save never splits it; a device or FIFO is
// written in place, and a reader that left gives EPIPE, not a signal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <array>
#include <random>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif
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
    errno = EIO;
    EXPECT_EQ(blbSaveStream(sample.blob.get(), path.string().c_str()), -1);
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    EXPECT_EQ(errno, 0);  // no system call failed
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

// A file that another program holds without sharing (as indexers and virus
// scanners do for a moment) is replaced once it lets go; one held for
// longer than the save waits is not replaced, and nothing is left.
TEST(Save, WindowsHeldFileIsReplacedOnceReleased) {
    Folder folder;
    Sample sample;
    const fs::path path = folder.path / "held.txt";
    put(path, "old");
    const auto hold = [&] {
        return CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };
    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([&] {
        Sleep(300);
        CloseHandle(held);
    });
    const int result = blbSaveText(sample.blob.get(), path.string().c_str(), 0);
    release.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(contents(path), sample.textForm());
    EXPECT_EQ(folder.temporaries(), 0);

    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_EQ(blbSaveStream(sample.blob.get(), path.string().c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    CloseHandle(held);
    EXPECT_EQ(contents(path), sample.textForm());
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

// A save over a Unix socket fails as a shell's ">" does (ENXIO), and the
// socket stays; a loop of links fails with ELOOP and makes nothing.
TEST(Save, SocketsAndLinkLoopsAreRefused) {
    Folder folder;
    Sample sample;
    const fs::path socketPath = folder.path / "s";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    errno = 0;
    EXPECT_EQ(blbSaveText(sample.blob.get(), socketPath.c_str(), 0), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
    EXPECT_TRUE(fs::is_socket(socketPath));
    close(listener);

    fs::create_symlink("b", folder.path / "a");
    fs::create_symlink("a", folder.path / "b");
    errno = 0;
    EXPECT_EQ(blbSaveStream(sample.blob.get(), (folder.path / "a").c_str()), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink(folder.path / "a"));
    EXPECT_TRUE(fs::is_symlink(folder.path / "b"));
    EXPECT_EQ(folder.temporaries(), 0);
}

// A pipe or FIFO whose reader has left gives EPIPE, not SIGPIPE (which by
// default would end this test), and the signal the write raised is not left
// pending for the caller.
TEST(Save, ReaderThatLeftGivesEpipeNotASignal) {
    blbtest::BlobGuard big;
    std::string value(1 << 20, 'v');
    ASSERT_EQ(blbAddSlot(big.get(), "big", value.data(), static_cast<uint32_t>(value.size()), 'x', nullptr), 0);
    struct sigaction deflt {}, was {};
    deflt.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &deflt, &was), 0);
    auto noPipePending = [] {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 0;
    };

    // A pipe, reached by its name in /proc, its read end already closed.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::string name = "/proc/self/fd/" + std::to_string(ends[1]);
    if (access(name.c_str(), F_OK) == 0) {
        errno = 0;
        EXPECT_EQ(blbSaveStream(big.get(), name.c_str()), -1);
        EXPECT_EQ(errno, EPIPE);
        EXPECT_EQ(blbStatus(), BLB_ERR_FAILED);
        EXPECT_TRUE(noPipePending());
    }
    close(ends[1]);

    // A FIFO whose reader opens it and leaves while the save writes more
    // than the FIFO holds.
    Folder folder;
    const fs::path fifo = folder.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        if (fd >= 0) close(fd);
    });
    errno = 0;
    const int result = blbSaveText(big.get(), fifo.c_str(), 0);
    const int error = errno;
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EPIPE);
    EXPECT_TRUE(noPipePending());
    sigaction(SIGPIPE, &was, nullptr);
}

// Runs body in a child process as the unprivileged user and group id (no
// other groups), after moving into folder when one is given: its result,
// 0 or the errno of a failed save, or 255 when the child could not become
// that user.
int runAs(uid_t uid, gid_t gid, const std::function<int()> &body, const char *folder = nullptr) {
    const pid_t child = fork();
    if (child == 0) {
        if ((folder != nullptr && chdir(folder) != 0) || setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(255);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int savedOrErrno(int result) { return result == 0 ? 0 : (errno != 0 && errno < 255 ? errno : 254); }

constexpr uid_t kNobody = 65534;

// A program that dropped its privileges inside its own folder saves by a
// relative name there, although it may not search the folders above it, as
// a shell's ">" would; and a path longer than PATH_MAX is saved as well.
TEST(Save, RelativeNamesBelowUnsearchableFoldersAndLongPaths) {
    Folder folder;
    Sample sample;
    if (geteuid() == 0) {
        const fs::path closed = folder.path / "closed", own = closed / "own";
        fs::create_directories(own);
        ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
        put(own / "old.txt", "old");
        ASSERT_EQ(chown((own / "old.txt").c_str(), kNobody, kNobody), 0);
        const int result = runAs(
            kNobody, kNobody,
            [&] {
                errno = 0;
                if (blbSaveText(sample.blob.get(), "old.txt", 0) != 0) return savedOrErrno(-1);
                return savedOrErrno(blbSaveStream(sample.blob.get(), "new.bin"));
            },
            own.c_str());
        EXPECT_EQ(result, 0) << strerror(result);
        EXPECT_EQ(contents(own / "old.txt"), sample.textForm());
        EXPECT_EQ(contents(own / "new.bin"), sample.streamForm());
    }

    // 24 folders of 220 characters: over 5,000 characters in all.
    const std::string part(220, 'd');
    std::string longPath = folder.path.string();
    int at = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(mkdirat(at, part.c_str(), 0700), 0);
        const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        ASSERT_GE(next, 0);
        at = next;
        longPath += "/" + part;
    }
    ASSERT_GT(longPath.size(), size_t{PATH_MAX});
    longPath += "/deep.txt";
    EXPECT_EQ(blbSaveText(sample.blob.get(), longPath.c_str(), 0), 0);
    EXPECT_EQ(blbSaveText(sample.blob.get(), longPath.c_str(), 4), 0);  // and replaced
    const int fd = openat(at, "deep.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), sample.textForm(4));
    // Removed from the bottom up, by descriptor: the names are too long for
    // a path.
    unlinkat(at, "deep.txt", 0);
    for (int i = 0; i < 24; ++i) {
        const int up = openat(at, "..", O_RDONLY | O_DIRECTORY);
        close(at);
        at = up;
        ASSERT_EQ(unlinkat(at, part.c_str(), AT_REMOVEDIR), 0);
    }
    close(at);
}

#ifdef __linux__

// The binary form of a POSIX ACL as the system keeps it in its attribute:
// a version word, then (tag, permissions, id) entries, little-endian.
std::string aclValue(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string value;
    auto put16 = [&](uint32_t v) { value += static_cast<char>(v & 0xff), value += static_cast<char>(v >> 8 & 0xff); };
    put16(2), put16(0);
    for (const auto &e : entries) {
        put16(e[0]), put16(e[1]);
        put16(e[2] & 0xffff), put16(e[2] >> 16);
    }
    return value;
}
constexpr uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kAny = 0xffffffffu;

std::string attribute(const fs::path &path, const char *name) {
    char value[256];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<") + strerror(errno) + ">" : std::string(value, static_cast<size_t>(n));
}

bool setAttribute(const fs::path &path, const char *name, const std::string &value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The old file's ACL (one named user granted rw-, the owning group
// nothing) and its user attribute are carried; a file without an ACL does
// not take the folder's default ACL, which would let others read it; a new
// file takes it, as a shell's ">" would give it.
TEST(Save, AttributesAndAccessAclAreCarried) {
    Folder folder;
    Sample sample;
    const fs::path shared = folder.path / "shared.txt", plain = folder.path / "plain.txt";
    put(shared, "old");
    put(plain, "old");
    ASSERT_EQ(chmod(shared.c_str(), 0660), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    const std::string access =
        aclValue({{kUserObj, 6, kAny}, {kUser, 6, 1234}, {kGroupObj, 0, kAny}, {kMask, 6, kAny}, {kOther, 0, kAny}});
    if (!setAttribute(shared, "system.posix_acl_access", access))
        GTEST_SKIP() << "no ACL in the test folder: " << strerror(errno);
    if (!setAttribute(shared, "user.note", "kept"))
        GTEST_SKIP() << "no user attributes in the test folder: " << strerror(errno);
    const std::string everyoneReads = aclValue({{kUserObj, 7, kAny}, {kGroupObj, 5, kAny}, {kOther, 5, kAny}});
    ASSERT_TRUE(setAttribute(folder.path, "system.posix_acl_default", everyoneReads)) << strerror(errno);

    const mode_t before = umask(077);
    EXPECT_EQ(blbSaveText(sample.blob.get(), shared.c_str(), 0), 0);
    EXPECT_EQ(blbSaveStream(sample.blob.get(), plain.c_str()), 0);
    const fs::path fresh = folder.path / "fresh.txt";
    EXPECT_EQ(blbSaveText(sample.blob.get(), fresh.c_str(), 0), 0);
    umask(before);

    EXPECT_EQ(contents(shared), sample.textForm());
    EXPECT_EQ(attribute(shared, "system.posix_acl_access"), access);
    EXPECT_EQ(attribute(shared, "user.note"), "kept");
    EXPECT_EQ(modeOf(shared), 0660u);
    EXPECT_EQ(contents(plain), sample.streamForm());
    EXPECT_EQ(attribute(plain, "system.posix_acl_access"), "<" + std::string(strerror(ENODATA)) + ">");
    EXPECT_EQ(modeOf(plain), 0640u);
    EXPECT_EQ(modeOf(fresh), 0644u);  // the default ACL, not the umask
    EXPECT_EQ(folder.temporaries(), 0);
}

// As an unprivileged user who owns the file but is not in its group: the
// set-user bit stays with the kept owner, the set-group bit and what the
// group was granted go (the group bits without an ACL, the owning group's
// entry with one, its named entries and mask kept).
TEST(Save, GroupThatCannotBeKeptGrantsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of a group its owner is not in";
    Folder folder;
    Sample sample;
    ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
    const fs::path plain = folder.path / "plain", listed = folder.path / "listed";
    put(plain, "old");
    put(listed, "old");
    for (const auto &p : {plain, listed}) ASSERT_EQ(chown(p.c_str(), kNobody, 0), 0);
    ASSERT_EQ(chmod(plain.c_str(), 06770), 0);
    ASSERT_EQ(chmod(listed.c_str(), 0660), 0);
    const auto acl = [](uint32_t group) {
        return aclValue({{kUserObj, 6, kAny}, {kUser, 6, 1234}, {kGroupObj, group, kAny}, {kMask, 6, kAny},
                         {kOther, 0, kAny}});
    };
    const bool withAcl = setAttribute(listed, "system.posix_acl_access", acl(6));
    const int result = runAs(kNobody, kNobody, [&] {
        errno = 0;
        if (blbSaveText(sample.blob.get(), plain.c_str(), 0) != 0) return savedOrErrno(-1);
        return savedOrErrno(blbSaveText(sample.blob.get(), listed.c_str(), 0));
    });
    ASSERT_EQ(result, 0) << strerror(result);
    struct stat st;
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 04700u);
    ASSERT_EQ(stat(listed.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kNobody);
    if (withAcl) {
        EXPECT_EQ(attribute(listed, "system.posix_acl_access"), acl(0));
        EXPECT_EQ(st.st_mode & 07777, 0660u);  // the mask
    } else {
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(contents(listed), sample.textForm());
    EXPECT_EQ(folder.temporaries(), 0);
}

// An attribute the saver may not set (file capabilities, for a user
// without the right) fails the save with EPERM, before anything is
// replaced: the old file keeps its bytes and its capabilities.
TEST(Save, AttributeThatCannotBeCarriedFailsTheSave) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file capabilities";
    Folder folder;
    Sample sample;
    ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
    const fs::path tool = folder.path / "tool";
    put(tool, "old");
    ASSERT_EQ(chmod(tool.c_str(), 0777), 0);
    // Revision 2, effective, permitted CAP_NET_BIND_SERVICE.
    std::string capabilities(20, '\0');
    capabilities[0] = '\x01', capabilities[3] = '\x02', capabilities[5] = '\x04';
    if (!setAttribute(tool, "security.capability", capabilities))
        GTEST_SKIP() << "no file capabilities in the test folder: " << strerror(errno);
    const int result = runAs(kNobody, kNobody, [&] {
        errno = 0;
        return savedOrErrno(blbSaveText(sample.blob.get(), tool.c_str(), 0));
    });
    EXPECT_EQ(result, EPERM) << strerror(result);
    EXPECT_EQ(contents(tool), "old");
    EXPECT_EQ(attribute(tool, "security.capability"), capabilities);
    EXPECT_EQ(folder.temporaries(), 0);
    // Root may set them: carried, after the write that would clear them.
    EXPECT_EQ(blbSaveText(sample.blob.get(), tool.c_str(), 0), 0);
    EXPECT_EQ(attribute(tool, "security.capability"), capabilities);
    EXPECT_EQ(modeOf(tool), 0777u);
}

// In an append-only folder neither a rename nor a removal is allowed: a
// replacement is refused before anything is made, while a new file can
// still be linked at its name.
TEST(Save, AppendOnlyFolderLeavesNothingBehind) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a folder append-only";
    Folder folder;
    Sample sample;
    const fs::path inner = folder.path / "log", old = inner / "old.txt";
    fs::create_directory(inner);
    put(old, "old");
    const int fd = open(inner.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags here: " << strerror(errno);
    int appendOnly = flags | FS_APPEND_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &appendOnly) != 0)
        GTEST_SKIP() << "no append-only folders here: " << strerror(errno);
    errno = 0;
    const int replaced = blbSaveText(sample.blob.get(), old.c_str(), 0);
    const int error = errno;
    const int made = blbSaveText(sample.blob.get(), (inner / "new.txt").c_str(), 0);
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_EQ(replaced, -1);
    EXPECT_EQ(error, EPERM);
    EXPECT_EQ(contents(old), "old");
    EXPECT_EQ(made, 0);
    EXPECT_EQ(contents(inner / "new.txt"), sample.textForm());
    int left = 0;
    for (const auto &entry : fs::directory_iterator(inner))
        if (entry.path().filename().string().rfind(".vodov32-", 0) == 0) left++;
    EXPECT_EQ(left, 0);
}

// A process killed at random moments during its saves leaves the target
// whole (the old bytes or the new), and never a partial file: the new
// content is written into an unnamed file, which has a name only once it
// is complete.
TEST(Save, KilledSaveLeavesNoPartialFile) {
    Folder folder;
    const int probe = open(folder.path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files in the test folder: " << strerror(errno);
    close(probe);
    blbtest::BlobGuard big;
    std::string value(1 << 20, 'v');
    ASSERT_EQ(blbAddSlot(big.get(), "big", value.data(), static_cast<uint32_t>(value.size()), 'x', nullptr), 0);
    char *text = nullptr;
    size_t size = 0;
    ASSERT_EQ(blbWriteText(big.get(), 0, &text, &size), 0);
    const std::string whole(text, size);
    blbFree(text);
    const fs::path target = folder.path / "target.txt";
    put(target, whole);
    std::minstd_rand random(28);
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t saver = fork();
        if (saver == 0) {
            for (;;) blbSaveText(big.get(), target.c_str(), 0);
        }
        ASSERT_GT(saver, 0);
        usleep(static_cast<useconds_t>(random() % 20000));
        ::kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);
        ASSERT_TRUE(contents(target) == whole) << "the target is not whole after kill " << kill;
    }
    for (const auto &entry : fs::directory_iterator(folder.path))
        if (entry.path().filename().string().rfind(".vodov32-", 0) == 0) {
            EXPECT_TRUE(contents(entry.path()) == whole)
                << entry.path().filename() << " holds " << fs::file_size(entry.path()) << " bytes of " << whole.size();
        }
}

// The real race: a second process swaps home/sub for a link to etc again
// and again while this one saves home/sub/conf.txt. Every save completes in
// one folder, each folder's file keeps its own owner and group, and no
// temporary name stays anywhere.
TEST(Save, FolderSwappedForALinkNeverSplitsASave) {
    Folder folder;
    const fs::path home = folder.path / "home", sub = home / "sub", etc = folder.path / "etc";
    fs::create_directories(sub);
    fs::create_directory(etc);
    put(sub / "conf.txt", "sub");
    put(etc / "conf.txt", "etc");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((sub / "conf.txt").c_str(), 1001, 1001), 0);
        ASSERT_EQ(chown((etc / "conf.txt").c_str(), 1002, 1002), 0);
    }
    fs::create_symlink("../etc", home / "swap");
    const int subFd = open(sub.c_str(), O_RDONLY | O_DIRECTORY), etcFd = open(etc.c_str(), O_RDONLY | O_DIRECTORY);
    const int homeFd = open(home.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(subFd, 0);
    ASSERT_GE(etcFd, 0);
    ASSERT_GE(homeFd, 0);
    if (renameat2(homeFd, "sub", homeFd, "swap", RENAME_EXCHANGE) != 0 ||
        renameat2(homeFd, "sub", homeFd, "swap", RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no exchanging rename here: " << strerror(errno);

    const auto seconds = std::chrono::seconds(2);
    const pid_t swapper = fork();
    if (swapper == 0) {
        const auto end = std::chrono::steady_clock::now() + seconds;
        while (std::chrono::steady_clock::now() < end) renameat2(homeFd, "sub", homeFd, "swap", RENAME_EXCHANGE);
        _exit(0);
    }
    ASSERT_GT(swapper, 0);
    const auto read = [](int at) {
        std::string bytes;
        const int fd = openat(at, "conf.txt", O_RDONLY);
        if (fd < 0) return bytes;
        char block[256];
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
        close(fd);
        return bytes;
    };
    const auto ownedBy = [](int at, uid_t id) {
        struct stat st;
        return fstatat(at, "conf.txt", &st, 0) == 0 && st.st_uid == id && st.st_gid == id;
    };
    int saves = 0, failures = 0, split = 0, wrongOwner = 0;
    const std::string target = (sub / "conf.txt").string();
    const auto end = std::chrono::steady_clock::now() + seconds;
    while (std::chrono::steady_clock::now() < end) {
        blbtest::BlobGuard blob;
        const std::string n = std::to_string(saves);
        ASSERT_EQ(blbAddSlot(blob.get(), "n", const_cast<char *>(n.data()), static_cast<uint32_t>(n.size()), 't',
                             nullptr),
                  0);
        char *text = nullptr;
        size_t size = 0;
        ASSERT_EQ(blbWriteText(blob.get(), 0, &text, &size), 0);
        const std::string expected(text, size);
        blbFree(text);
        ++saves;
        if (blbSaveText(blob.get(), target.c_str(), 0) != 0) {
            ++failures;
            continue;
        }
        if (read(subFd) != expected && read(etcFd) != expected) ++split;
        if (root && (!ownedBy(subFd, 1001) || !ownedBy(etcFd, 1002))) ++wrongOwner;
    }
    int status = 0;
    waitpid(swapper, &status, 0);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(wrongOwner, 0);
    int left = 0;
    for (const auto &place : {sub, etc, home})
        for (const auto &entry : fs::directory_iterator(place))
            if (entry.path().filename().string().rfind(".vodov32-", 0) == 0) left++;
    EXPECT_EQ(left, 0);
    close(subFd);
    close(etcFd);
    close(homeFd);
}

#endif

#endif

}  // namespace
