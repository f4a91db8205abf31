// Reading an input file into a blob: each input is opened once (see input.hpp).
#include "input.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>

#include "report.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <process.h>
#  include <share.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/mman.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace blbtool {

namespace {

std::error_code systemError(int code) { return {code != 0 ? code : EIO, std::generic_category()}; }

#if defined(_WIN32)
int readSome(int fd, char *into, std::size_t room) {
    return _read(fd, into, static_cast<unsigned>(room < (1u << 30) ? room : (1u << 30)));
}
int writeSome(int fd, const char *from, std::size_t count) {
    return _write(fd, from, static_cast<unsigned>(count < (1u << 30) ? count : (1u << 30)));
}
int closeFile(int fd) { return _close(fd); }
#else
ssize_t readSome(int fd, char *into, std::size_t room) { return ::read(fd, into, room); }
ssize_t writeSome(int fd, const char *from, std::size_t count) { return ::write(fd, from, count); }
int closeFile(int fd) { return ::close(fd); }
#endif

// Writes all of bytes to fd; 0 or the errno of the failure.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto wrote = writeSome(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return 0;
}

#if !defined(_WIN32)
// A name under which the system opens the very file behind fd (the file
// itself, not whatever its name leads to now), or an empty string where the
// system has no such name. Where opening it shares fd's position (/dev/fd on
// some systems), that position must be the start.
std::string openFileName(int fd) {
    struct stat opened;
    if (::fstat(fd, &opened) != 0) return {};
    for (const char *folder : {"/proc/self/fd/", "/dev/fd/"}) {
        std::string name = folder + std::to_string(fd);
        struct stat named;
        if (::stat(name.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return name;
    }
    return {};
}
#endif

// The bytes of one input, opened once: a regular file mapped where it lies,
// anything else read into memory.
class InputBytes {
public:
    InputBytes() = default;
    InputBytes(const InputBytes &) = delete;
    InputBytes &operator=(const InputBytes &) = delete;
    ~InputBytes() {
        finishReading();
#if !defined(_WIN32)
        if (mapped_ != nullptr) ::munmap(const_cast<char *>(mapped_), mappedSize_);
#endif
        if (ownsFd_) closeFile(fd_);
    }

    // Opens the input and takes its bytes; on failure, step says which of
    // "cannot open" and "cannot read" it was.
    std::error_code open(const std::string &file, const char *&step);

    std::string_view bytes() const noexcept {
        if (mapped_ != nullptr) return {mapped_, mappedSize_};
        return memory_;
    }

    // A name under which the text reader finds exactly these bytes: the
    // open file's own name where it has one, else a copy in a memory file.
    // A copy is made in any case once the open file's name was refused (the
    // system checks permissions again on opening it, which a file handed
    // over already opened, as standard input, may not pass).
    std::error_code readerName(std::string &name, bool copy);

    // Closes and removes what readerName made for the reader.
    void finishReading() noexcept {
        if (readerFd_ >= 0) closeFile(readerFd_);
        readerFd_ = -1;
        if (!temporary_.empty()) std::remove(temporary_.c_str());
        temporary_.clear();
    }

private:
    std::error_code readAll();
    std::error_code memoryFile(std::string &name);
    std::error_code temporaryFile(std::string &name);

    int fd_ = -1;
    bool ownsFd_ = false;
    std::string file_;         // the name given, when the bytes are that file's as it lies
    const char *mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string memory_;
    int readerFd_ = -1;        // the memory file or temporary file made for the reader
    std::string temporary_;    // a temporary file's name, until it is removed
};

std::error_code InputBytes::readAll() {
    std::size_t used = 0;
    memory_.resize(std::size_t{1} << 16);
    for (;;) {
        if (used == memory_.size()) memory_.resize(memory_.size() * 2);
        auto got = readSome(fd_, memory_.data() + used, memory_.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            memory_.clear();
            return systemError(error);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    memory_.resize(used);
    return {};
}

#if defined(_WIN32)

std::error_code InputBytes::open(const std::string &file, const char *&step) {
    step = "cannot open";
    if (file == "-") {
        fd_ = _fileno(stdin);
        _setmode(fd_, _O_BINARY);
    } else {
        if (_sopen_s(&fd_, file.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return systemError(errno);
        ownsFd_ = true;
    }
    step = "cannot read";
    struct _stat64 info;
    if (_fstat64(fd_, &info) != 0) return systemError(errno);
    // Windows gives an open file no name of its own: the reader opens a
    // regular file by the name given.
    if (file != "-" && (info.st_mode & _S_IFREG) != 0) file_ = file;
    return readAll();
}

std::error_code InputBytes::temporaryFile(std::string &name) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return ec;
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate =
            (folder / ("blbtool-" + std::to_string(_getpid()) + "-" + std::to_string(serial++) + ".tmp")).string();
        int fd = -1;
        errno_t error = _sopen_s(&fd, candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR,
                                 _S_IREAD | _S_IWRITE);
        if (error == EEXIST) continue;
        if (error != 0) return systemError(error);
        temporary_ = candidate;
        int failed = writeAll(fd, bytes());
        if (_close(fd) != 0 && failed == 0) failed = errno;
        if (failed != 0) {
            finishReading();
            return systemError(failed);
        }
        name = temporary_;
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code InputBytes::memoryFile(std::string &name) { return temporaryFile(name); }

#else

std::error_code InputBytes::open(const std::string &file, const char *&step) {
    step = "cannot open";
    if (file == "-") {
        fd_ = 0;
    } else {
        fd_ = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return systemError(errno);
        ownsFd_ = true;
    }
    step = "cannot read";
    struct stat info;
    if (::fstat(fd_, &info) != 0) return systemError(errno);
    if (S_ISDIR(info.st_mode)) return systemError(EISDIR);
    // A regular file is mapped where it lies, unless it tells no size (as
    // some system files do) or standard input stands past its start.
    if (S_ISREG(info.st_mode) && info.st_size > 0 && ::lseek(fd_, 0, SEEK_CUR) == 0) {
        if (static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max())
            return systemError(EFBIG);
        const auto size = static_cast<std::size_t>(info.st_size);
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (map != MAP_FAILED) {
            mapped_ = static_cast<const char *>(map);
            mappedSize_ = size;
            file_ = file;
            return {};
        }
    }
    return readAll();
}

std::error_code InputBytes::temporaryFile(std::string &name) {
    const char *folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    std::string candidate = std::string(folder) + "/blbtool-XXXXXX";
    int fd = ::mkstemp(candidate.data());
    if (fd < 0) return systemError(errno);
    readerFd_ = fd;
    temporary_ = candidate;
    int failed = ::fchmod(fd, 0600) != 0 ? errno : writeAll(fd, bytes());
    if (failed == 0 && ::lseek(fd, 0, SEEK_SET) != 0) failed = errno;
    if (failed != 0) {
        finishReading();
        return systemError(failed);
    }
    // Where the open file has a name of its own, its entry goes at once.
    name = openFileName(fd);
    if (name.empty()) {
        name = temporary_;
    } else {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    return {};
}

std::error_code InputBytes::memoryFile(std::string &name) {
#  if defined(__linux__) && defined(MFD_CLOEXEC)
    int fd = ::memfd_create("blbtool-input", MFD_CLOEXEC);
    if (fd >= 0) {
        readerFd_ = fd;
        int failed = writeAll(fd, bytes());
        if (failed == 0 && ::lseek(fd, 0, SEEK_SET) != 0) failed = errno;
        if (failed != 0) {
            finishReading();
            return systemError(failed);
        }
        name = openFileName(fd);
        if (!name.empty()) return {};
        finishReading();
    }
#  endif
    return temporaryFile(name);
}

#endif

std::error_code InputBytes::readerName(std::string &name, bool copy) {
    if (!copy && !file_.empty()) {
#if !defined(_WIN32)
        name = openFileName(fd_);
        if (!name.empty()) return {};
#endif
        // Where the system has no name for an open file, the reader opens the
        // file by its own name; standard input has none.
        if (file_ != "-") {
            name = file_;
            return {};
        }
    }
    return memoryFile(name);
}

// A complete text's blob has its cursor back at the root frame; a label path
// such as "a/b" may have left a frame open on purpose.
void closeAllFrames(BlbBlob *blob) {
    while (blbCloseFrame(blob) == 0) {
    }
}

// The one line for a text that did not read, from the reader's result and,
// where they agree, the text check's line, column and reason.
int failText(const std::string &who, BlbBlob *blob, int result, int status, const vodov32::text_verdict &verdict) {
    const bool agrees = verdict.result == result && (result != -1 || verdict.status == status);
    if (!agrees) {
        // The check and the reader saw different bytes: the file changed meanwhile.
        if (result == -1) return failStatus(who, "an entry cannot be added", status);
        return failStatus(who, "the text changed while it was read", result);
    }
    std::string line = who + ":" + std::to_string(verdict.line) + ":" + std::to_string(verdict.column) + ": ";
    if (result == BLB_PARSE_EOF && blob->current != blob->root) {
        char *frame = blbCurrentLocationByName(blob);
        line += "the text ends inside frame ";
        line += frame != nullptr ? frame : "?";
        std::free(frame);
    } else {
        line += verdict.reason;
    }
    std::string_view name = vodov32::status_name(result == -1 ? status : result);
    line += result == 0 ? std::string(" (result 0)") : " (" + std::string(name) + ")";
    return fail(line);
}

int loadText(const std::string &who, InputBytes &in, Loaded &loaded) {
    const vodov32::text_verdict verdict = vodov32::check_text(in.bytes());
    BlbBlob *raw = nullptr;
    int result = -1, status = BLB_OK, readError = 0;
    for (bool copy : {false, true}) {
        std::string name;
        if (std::error_code ec = in.readerName(name, copy)) return fail(who, "cannot read", ec);
        errno = 0;
        blbLastError = BLB_OK;  // the reader stores no code of its own
        result = blbFileToBlob(name.c_str(), &raw, &vodov32_hpp_quiet_handler);
        status = blbLastError;
        readError = errno;
        in.finishReading();
        if (raw != nullptr || result != -1 || status != BLB_OK || in.bytes().empty()) break;
    }
    vodov32::blob blob(raw);
    if (raw == nullptr) {
        if (result == -1 && status == BLB_OK) return fail(who, "cannot open", systemError(readError));
        return failStatus(who, "cannot read", status);
    }
    if (result != BLB_PARSE_EOF || verdict.result != BLB_PARSE_EOF || !verdict.complete)
        return failText(who, raw, result, status, verdict);
    closeAllFrames(raw);
    loaded.blob = std::move(blob);
    loaded.form = Form::text;
    return kExitOk;
}

int loadStream(const std::string &who, std::string_view bytes, Loaded &loaded) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(who + ": longer than any stream can be (" +
                    std::to_string(std::numeric_limits<std::uint32_t>::max()) + " bytes at most)");
    std::error_code ec;
    vodov32::blob blob = vodov32::blob::from_stream(std::as_bytes(std::span(bytes.data(), bytes.size())), ec);
    if (ec) return fail(who, "not a valid stream", ec);
    loaded.blob = std::move(blob);
    loaded.form = Form::stream;
    return kExitOk;
}

} // namespace

std::string inputName(const std::string &file) { return file == "-" ? "standard input" : file; }

int load(const std::string &file, Loaded &loaded) {
    const std::string who = inputName(file);
    InputBytes in;
    const char *step = "";
    if (std::error_code ec = in.open(file, step)) return fail(who, step, ec);
    // A stream begins with the high byte of its first version word, zero; a
    // text the library writes begins with "(" or a double quote, or is empty.
    // So a first byte of zero means a stream, whatever its length or version,
    // and the stream reader gives the code for whatever is wrong with it.
    const std::string_view bytes = in.bytes();
    if (!bytes.empty() && bytes.front() == '\0') return loadStream(who, bytes, loaded);
    return loadText(who, in, loaded);
}

} // namespace blbtool
