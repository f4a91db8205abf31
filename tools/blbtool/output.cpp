// Writing the two forms: to standard output ("-"), or to a path (see output.hpp).
#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "report.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <share.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace blbtool {

namespace {

// The folder a target's name stands in, as given ("." for a bare name).
std::string folderOf(const std::string &target) {
    const auto slash = target.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

#if defined(_WIN32)
bool mayWrite(const std::string &path) { return _access(path.c_str(), 2) == 0; }
bool exists(const std::string &path) { return _access(path.c_str(), 0) == 0; }
#else
bool mayWrite(const std::string &path) { return ::access(path.c_str(), W_OK) == 0; }
bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }
#endif

// The step of a safe save that failed, told from the error it left and what
// the names show now (a look only for the message: nothing is decided by
// it): the name, the new file's creation in the folder, its bytes, or the
// rename that puts it in the old file's place.
const char *failedStep(const std::string &target, const std::error_code &ec) {
    if (ec == std::errc::too_many_symbolic_link_levels) return "cannot follow the symbolic link";
    if (ec == std::errc::filename_too_long) return "cannot save: a name on its path is too long";
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return "cannot open its folder";
    if (ec == std::errc::is_a_directory || ec == std::errc::no_such_device_or_address ||
        ec == std::errc::text_file_busy)
        return "cannot write it (a folder, a socket or a running program)";
    if (ec == std::errc::not_supported || ec == std::errc::operation_not_supported)
        return "cannot carry its attributes and access list to the new file";
#if defined(_WIN32)
    // The one Windows step that leaves EBUSY: the old file is gone and the
    // new content waits under its temporary name in the same folder.
    if (ec == std::errc::device_or_resource_busy)
        return "cannot move the new file into place (it is kept under a temporary name in its folder)";
#endif
    if (ec == std::errc::file_too_large || ec == std::errc::no_space_on_device || ec == std::errc::io_error ||
        ec == std::errc::broken_pipe)
        return "cannot write";
    const bool refused = ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
                         ec == std::errc::read_only_file_system;
    if (!refused) return "cannot save";
    const std::string folder = folderOf(target);
    if (!mayWrite(folder)) return "cannot create a temporary file in its folder";
    if (exists(target) && !mayWrite(target)) return "cannot write";
#if !defined(_WIN32)
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ec == std::errc::permission_denied)
        return "cannot follow the symbolic link (the system refuses links of another user in a sticky folder)";
    struct stat dir;
    if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0)
        return "cannot replace it: its folder is sticky and refuses the rename of another user's file";
#endif
    return "cannot replace it (an append-only or immutable folder or file, or an attribute it may not set)";
}

int failFileWrite(const std::string &target, int error) {
    const std::error_code ec(error != 0 ? error : EIO, std::generic_category());
    return fail(kExitWrite, target, failedStep(target, ec), ec);
}

std::error_code lastSystemError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

} // namespace

int saveFailed(const std::string &source, const std::string &target, const char *form, int error) {
    if (error == 0) return failStatus(kExitWrite, source, std::string("cannot be written as ") + form, blbStatus());
    if (error == ENOMEM)
        return fail(kExitWrite, source, std::string("cannot be written as ") + form,
                    std::error_code(error, std::generic_category()));
    return failFileWrite(target, error);
}

bool isStandardOutput(const std::string &target) {
    if (target == "-") return true;
#if defined(_WIN32)
    return false;
#else
    struct stat info, out;
    return ::stat(target.c_str(), &info) == 0 && ::fstat(1, &out) == 0 && info.st_dev == out.st_dev &&
           info.st_ino == out.st_ino;
#endif
}

bool isTerminal(const std::string &target) {
#if defined(_WIN32)
    if (isStandardOutput(target)) return _isatty(_fileno(stdout)) != 0;
    int fd = -1;
    if (_sopen_s(&fd, target.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return false;
    const bool terminal = _isatty(fd) != 0;
    _close(fd);
    return terminal;
#else
    if (isStandardOutput(target)) return ::isatty(1) != 0;
    // Only a character device can be a terminal; opening it neither waits
    // (O_NONBLOCK) nor makes it this process's controlling terminal.
    struct stat info;
    if (::stat(target.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
#endif
}

void binaryStandardOutput() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void print(std::string_view bytes) {
    errno = 0;  // a failed write leaves its error for finishStandardOutput
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int finishStandardOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        return fail(kExitWrite, "standard output", "cannot write", lastSystemError());
    return kExitOk;
}

int writeStream(const vodov32::blob &blob, const std::string &source, const std::string &target) {
    BlbBlob *raw = const_cast<BlbBlob *>(blob.get());  // the writer only reads the tree
    if (isStandardOutput(target)) {
        unsigned char *stream = nullptr;
        const std::uint32_t length = blbConvertToStream(raw, &stream);
        if (length == 0) return failStatus(kExitWrite, source, "cannot be written as a stream", blbStatus());
        binaryStandardOutput();
        print({reinterpret_cast<const char *>(stream), length});
        blbFree(stream);
        return finishStandardOutput();
    }
    errno = 0;
    if (blbSaveStream(raw, target.c_str()) != 0) return saveFailed(source, target, "a stream", errno);
    return kExitOk;
}

int writeText(const vodov32::blob &blob, int width, const std::string &target) {
    if (isStandardOutput(target)) {
        char *text = nullptr;
        std::size_t size = 0;
        if (blbWriteText(blob.get(), width, &text, &size) != 0)
            return failStatus(kExitWrite, "standard output", "cannot write the text", blbStatus());
        binaryStandardOutput();
        print({text, size});
        blbFree(text);
        return finishStandardOutput();
    }
    errno = 0;
    if (blbSaveText(blob.get(), target.c_str(), width) != 0) return saveFailed(target, target, "text", errno);
    return kExitOk;
}

} // namespace blbtool
