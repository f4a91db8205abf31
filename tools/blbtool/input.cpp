// Reading an input file into a blob: each input is opened once (see input.hpp).
#include "input.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <string_view>

#include "report.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <share.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace blbtool {

namespace {

#if defined(_WIN32)
long long readSome(int fd, char *into, std::size_t room) {
    return _read(fd, into, static_cast<unsigned>(room < (1u << 30) ? room : (1u << 30)));
}
int closeFile(int fd) { return _close(fd); }
#else
long long readSome(int fd, char *into, std::size_t room) { return ::read(fd, into, room); }
int closeFile(int fd) { return ::close(fd); }
#endif

// The readers' error handler: the library asks for one, and the tool says
// what went wrong itself, in its one line.
void quietHandler(const char *, int, const char *) {}

// One input, open for reading.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile() {
        if (owned_) closeFile(fd_);
    }

    // Opens file ("-": standard input); 0 or the errno of the failure.
    int open(const std::string &file) {
        if (file == "-") {
            fd_ = 0;
#if defined(_WIN32)
            _setmode(fd_, _O_BINARY);
#endif
            return 0;
        }
#if defined(_WIN32)
        if (_sopen_s(&fd_, file.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) return errno;
#else
        fd_ = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return errno;
#endif
        owned_ = true;
        return 0;
    }

    // Reads the bytes the file holds from where it stands into bytes, or
    // prints the one line of the failure; regular tells whether it is a
    // regular file. A regular file that gives other than what its size left
    // to read changed meanwhile.
    int readAll(const std::string &who, std::string &bytes, bool &regular) {
        long long known = -1;
#if defined(_WIN32)
        struct _stat64 info;
        if (_fstat64(fd_, &info) != 0) return failSystem(who, "cannot read", errno);
        if ((info.st_mode & _S_IFDIR) != 0) return failSystem(who, "cannot read", EISDIR);
        regular = (info.st_mode & _S_IFREG) != 0;
        if (regular && info.st_size > 0) {
            const long long at = _lseeki64(fd_, 0, SEEK_CUR);
            if (at >= 0 && at <= info.st_size) known = info.st_size - at;
        }
#else
        struct stat info;
        if (::fstat(fd_, &info) != 0) return failSystem(who, "cannot read", errno);
        if (S_ISDIR(info.st_mode)) return failSystem(who, "cannot read", EISDIR);
        regular = S_ISREG(info.st_mode);
        // Some of the system's own files (under /proc) say 0 and hold bytes:
        // a size of 0 tells nothing, and such a file is read to its end.
        if (regular && info.st_size > 0) {
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            if (at >= 0 && at <= info.st_size) known = static_cast<long long>(info.st_size - at);
        }
#endif
        try {
            if (known >= 0) {
                if (static_cast<unsigned long long>(known) >= std::numeric_limits<std::size_t>::max() / 2)
                    return failSystem(who, "cannot read", ENOMEM);
                // One byte more than the file should hold: a file that grew
                // since is told from one of the size it said.
                const auto expected = static_cast<std::size_t>(known);
                bytes.resize(expected + 1);
                std::size_t used = 0;
                if (int error = fill(bytes, used, false); error != 0) return failSystem(who, "cannot read", error);
                bytes.resize(used);
                if (used != expected)
                    return fail(who + ": the file changed while it was read (its size was " +
                                std::to_string(expected) + " bytes, reading gave " +
                                (used > expected ? std::string("more") : std::to_string(used)) + ")");
                return kExitOk;
            }
            bytes.resize(std::size_t{1} << 16);
            std::size_t used = 0;
            if (int error = fill(bytes, used, true); error != 0) return failSystem(who, "cannot read", error);
            bytes.resize(used);
            return kExitOk;
        } catch (const std::bad_alloc &) {
            bytes.clear();
            bytes.shrink_to_fit();
            return fail(who + ": cannot read: the file is too large for the memory at hand");
        } catch (const std::length_error &) {
            bytes.clear();
            return fail(who + ": cannot read: the file is too large for the memory at hand");
        }
    }

private:
    // Reads into bytes from used on until the end of the file, or until
    // bytes is full where it may not grow; 0 or the errno of the failure.
    int fill(std::string &bytes, std::size_t &used, bool grow) {
        for (;;) {
            if (used == bytes.size()) {
                if (!grow) return 0;
                bytes.resize(bytes.size() * 2);
            }
            const long long got = readSome(fd_, bytes.data() + used, bytes.size() - used);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno != 0 ? errno : EIO;
            if (got == 0) return 0;
            used += static_cast<std::size_t>(got);
        }
    }

    int fd_ = -1;
    bool owned_ = false;
};

// A complete text's blob has its cursor back at the root frame; a label path
// such as "a/b" may have left a frame open on purpose.
void closeAllFrames(BlbBlob *blob) {
    while (blbCloseFrame(blob) == 0) {
    }
}

// The one line for a text that did not read: the file, the line and column
// where the reader stopped, what stopped it in the library's words, and the
// reader's result or the status of the entry that could not be added.
int failText(const std::string &who, int result, int status, const BlbTextReport &report) {
    std::string line = who + ":" + std::to_string(report.line) + ":" + std::to_string(report.column) + ": ";
    if (result == 0) {
        line += "a character that begins no entry, where an entry could begin; the rest is not read (result 0)";
        return fail(line);
    }
    const int code = result == -1 ? status : result;
    // A text that ends where an entry could begin reads completely; one that
    // ends inside an entry is cut short, and its position is its end.
    const std::string message = code == BLB_PARSE_EOF ? "the text ends inside an entry" : statusMessage(code);
    line += message.empty() ? "the text does not read" : message;
    line += " (" + std::string(blbStatusName(code) != nullptr ? blbStatusName(code) : "result " + std::to_string(code)) +
            ")";
    return fail(line);
}

int loadText(const std::string &who, const std::string &bytes, Loaded &loaded) {
    BlbTextReport report{};
    report.size = sizeof report;
    BlbBlob *raw = nullptr;
    const int result = blbReadText(bytes.data(), bytes.size(), &raw, &quietHandler, &report);
    const int status = blbStatus();
    vodov32::blob blob(raw);
    if (raw == nullptr) return failStatus(who, "cannot read", result == -1 ? status : result);
    if (result != BLB_PARSE_EOF || report.complete == 0) return failText(who, result, status, report);
    closeAllFrames(raw);
    loaded.blob = std::move(blob);
    loaded.form = Form::text;
    return kExitOk;
}

int loadStream(const std::string &who, const std::string &bytes, Loaded &loaded) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(who + ": longer than any stream can be (" +
                    std::to_string(std::numeric_limits<std::uint32_t>::max()) + " bytes at most)");
    BlbBlob *raw = blbConvertFromStream(reinterpret_cast<const unsigned char *>(bytes.data()),
                                        static_cast<std::uint32_t>(bytes.size()), &quietHandler);
    if (raw == nullptr) return failStatus(who, "not a valid stream", blbStatus());
    loaded.blob = vodov32::blob(raw);
    loaded.form = Form::stream;
    return kExitOk;
}

} // namespace

std::string inputName(const std::string &file) { return file == "-" ? "standard input" : file; }

int load(const std::string &file, Loaded &loaded) {
    const std::string who = inputName(file);
    InputFile in;
    if (int error = in.open(file); error != 0) return failSystem(who, "cannot open", error);
    std::string bytes;
    bool regular = false;
    if (int exit = in.readAll(who, bytes, regular); exit != kExitOk) return exit;
    loaded.regular = regular && file != "-";
    // A stream begins with the high byte of its first version word, zero; a
    // text the library writes begins with "(" or a double quote, or is empty.
    // So a first byte of zero means a stream, whatever its length or version,
    // and the stream reader gives the code for whatever is wrong with it.
    if (!bytes.empty() && bytes.front() == '\0') return loadStream(who, bytes, loaded);
    return loadText(who, bytes, loaded);
}

} // namespace blbtool
