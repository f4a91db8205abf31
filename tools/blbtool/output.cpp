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
#else
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace blbtool {

namespace {

// The safe save reports the system's error alone; which step failed is told
// from it: creating the temporary file beside the target fails with an
// error of names and permissions, while the target itself may not be written.
int failFileWrite(const std::string &target, int error) {
    const std::error_code ec(error != 0 ? error : EIO, std::generic_category());
    if (ec == std::errc::too_many_symbolic_link_levels)
        return fail(target, "cannot follow the symbolic link", ec);
    const bool naming = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
                        ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
                        ec == std::errc::read_only_file_system || ec == std::errc::file_exists ||
                        ec == std::errc::filename_too_long;
#if defined(_WIN32)
    const bool targetRefused = _access(target.c_str(), 0) == 0 && _access(target.c_str(), 2) != 0;
#else
    const bool targetRefused = ::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0;
#endif
    if (naming && !targetRefused) return fail(target, "cannot create a temporary file in its folder", ec);
    return fail(target, "cannot write", ec);
}

std::error_code lastSystemError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

} // namespace

int saveFailed(const std::string &source, const std::string &target, const char *form, int error) {
    if (error == 0) return failStatus(source, std::string("cannot be written as ") + form, blbStatus());
    if (error == ENOMEM)
        return fail(source, std::string("cannot be written as ") + form, std::error_code(error, std::generic_category()));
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

bool standardOutputIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(1) != 0;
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
        return fail("standard output", "cannot write", lastSystemError());
    return kExitOk;
}

int writeStream(const vodov32::blob &blob, const std::string &source, const std::string &target) {
    BlbBlob *raw = const_cast<BlbBlob *>(blob.get());  // the writer only reads the tree
    if (isStandardOutput(target)) {
        unsigned char *stream = nullptr;
        const std::uint32_t length = blbConvertToStream(raw, &stream);
        if (length == 0) return failStatus(source, "cannot be written as a stream", blbStatus());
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
            return failStatus("standard output", "cannot write the text", blbStatus());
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
