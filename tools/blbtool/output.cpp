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
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace blbtool {

namespace {

enum class Target { standardOutput, inPlace, file };

// Where the bytes for target go. stat follows every link the system knows,
// /dev/stdout into a pipe included.
Target classify(const std::string &target) {
    if (target == "-") return Target::standardOutput;
#if defined(_WIN32)
    struct _stat64 info;
    if (_stat64(target.c_str(), &info) == 0 && (info.st_mode & _S_IFREG) == 0) return Target::inPlace;
#else
    struct stat info, out;
    if (::stat(target.c_str(), &info) != 0) return Target::file;
    if (::fstat(1, &out) == 0 && info.st_dev == out.st_dev && info.st_ino == out.st_ino)
        return Target::standardOutput;
    if (!S_ISREG(info.st_mode)) return Target::inPlace;
#endif
    return Target::file;
}

// Opens what is not a regular file for writing where it is: no creation, so
// that nothing is made should the name vanish meanwhile, and no truncation.
std::FILE *openInPlace(const std::string &target) {
#if defined(_WIN32)
    return std::fopen(target.c_str(), "wb");
#else
    int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE *file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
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

// Writes to an open stream with write(file), then flushes it (and closes it
// unless it is standard output); who names it in the message.
template <class Write>
int writeOpen(std::FILE *file, const std::string &who, bool close, Write write) {
    errno = 0;
    write(file);
    bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    std::error_code ec = failed ? lastSystemError() : std::error_code();
    if (close && std::fclose(file) != 0 && !failed) {
        failed = true;
        ec = lastSystemError();
    }
    return failed ? fail(who, "cannot write", ec) : kExitOk;
}

template <class Write>
int writeInPlace(const std::string &target, Target where, Write write) {
    if (where == Target::standardOutput) {
        binaryStandardOutput();
        return writeOpen(stdout, "standard output", false, write);
    }
    std::FILE *file = openInPlace(target);
    if (file == nullptr) return fail(target, "cannot open", lastSystemError());
    return writeOpen(file, target, true, write);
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
    const Target where = classify(target);
    if (where == Target::file) {
        vodov32::write_file(target, stream.span(), ec);
        return ec ? failFileWrite(target, ec) : kExitOk;
    }
    return writeInPlace(target, where, [&](std::FILE *file) { std::fwrite(stream.data(), 1, stream.size(), file); });
}

int writeText(const vodov32::blob &blob, int width, const std::string &target) {
    const Target where = classify(target);
    std::error_code ec;
    if (where == Target::file) {
        blob.to_text_file(target, width, ec);
        return ec ? failFileWrite(target, ec) : kExitOk;
    }
    return writeInPlace(target, where, [&](std::FILE *file) { blob.write_text(file, width, ec); });
}

} // namespace blbtool
