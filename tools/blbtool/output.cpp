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

// Whether target names this program's own standard output: "-", or a name
// that leads to the same file (/dev/stdout, /dev/fd/1), which is then written
// as standard output, a pipe or a file alike.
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

std::error_code lastSystemError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// The safe write reports the error alone; which step failed is told from
// it: creating the temporary file beside the target fails with an error of
// names and permissions, while the target itself may not be written.
int failFileWrite(const std::string &target, const std::error_code &ec) {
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

} // namespace

void binaryStandardOutput() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

int finishStandardOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        return fail("standard output", "cannot write", lastSystemError());
    return kExitOk;
}

int writeStream(const vodov32::blob &blob, const std::string &source, const std::string &target) {
    std::error_code ec;
    const vodov32::stream_buffer stream = blob.to_stream(ec);
    if (ec) return fail(source, "cannot be written as a stream", ec);
    if (isStandardOutput(target)) {
        binaryStandardOutput();
        errno = 0;  // a failed write leaves its error for finishStandardOutput
        std::fwrite(stream.data(), 1, stream.size(), stdout);
        return finishStandardOutput();
    }
    blob.to_stream_file(target, ec);  // the library's safe save
    return ec ? failFileWrite(target, ec) : kExitOk;
}

int writeText(const vodov32::blob &blob, int width, const std::string &target) {
    std::error_code ec;
    if (isStandardOutput(target)) {
        binaryStandardOutput();
        errno = 0;
        blob.write_text(stdout, width, ec);  // its error is the stream's, reported by finishStandardOutput
        return finishStandardOutput();
    }
    blob.to_text_file(target, width, ec);
    return ec ? failFileWrite(target, ec) : kExitOk;
}

} // namespace blbtool
