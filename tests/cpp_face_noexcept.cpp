// The C++ face with exceptions turned off: only the forms that take
// std::error_code & exist, and they report every outcome through it. Builds a
// tree, reads it back, refuses what must be refused, and carries the tree
// through the stream and the text form. Exits 0 only when every result is the
// expected one.
#include "vodov32.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <type_traits>

#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#  error "this program must be built with exceptions turned off"
#endif

// Built without exceptions, the classes are their own, apart from those of a
// build with exceptions: one program may hold both without mixing them.
static_assert(std::is_same_v<vodov32::blob, vodov32::without_exceptions::blob>);

namespace {

int failures = 0;

void expect(bool ok, const char *what, const std::error_code &ec = {}) {
    if (ok) return;
    std::fprintf(stderr, "cpp_face_noexcept: failed: %s (%s)\n", what, ec.message().c_str());
    ++failures;
}

} // namespace

int main(int argc, char **argv) {
    std::error_code ec;
    vodov32::blob settings(ec);
    expect(!ec && settings, "new blob", ec);

    settings.add_text("app/name", "vodov32", ec);
    expect(!ec, "add_text", ec);
    settings.add_value("app/window/width", std::uint32_t{1280}, 'i', ec);
    expect(!ec, "add_value", ec);
    settings.add_frame("app/recent", ec);
    expect(!ec, "add_frame", ec);

    settings.add_text("app/name/below", "x", ec);
    expect(ec == vodov32::errc::failed, "add under a slot is refused", ec);
    (void)settings.get<std::uint64_t>("app/window/width", ec);
    expect(ec == vodov32::errc::size_mismatch, "typed read of the wrong size", ec);
    expect(!settings.find("app/none", ec) && ec == vodov32::errc::not_found, "lookup of nothing", ec);
    settings.remove("app/none", ec);
    expect(ec == vodov32::errc::not_found, "remove of nothing", ec);

    {
        vodov32::frame_scope scope = settings.open("app/window", ec);
        expect(!ec && scope, "open", ec);
        expect(settings.get<std::uint32_t>("width", ec) == 1280 && !ec, "relative typed read", ec);
    }
    expect(settings.current() == settings.root(), "cursor restored");

    vodov32::stream_buffer stream = settings.to_stream(ec);
    expect(!ec && !stream.empty(), "to_stream", ec);
    vodov32::blob copy = vodov32::blob::from_stream(stream, ec);
    expect(!ec && copy.find("/app/window/width").size() == 4, "from_stream", ec);
    vodov32::blob bad = vodov32::blob::from_stream(stream.span().first(10), ec);
    expect(ec == vodov32::errc::short_stream && !bad, "short stream refused", ec);

    // The text form through a file (the argument names it) and as a string.
    const char *path = argc > 1 ? argv[1] : "cpp_face_noexcept.txt";
    std::FILE *out = std::fopen(path, "wb");
    expect(out != nullptr, "open the text file");
    if (out != nullptr) {
        copy.write_text(out, 0, ec);
        expect(!ec, "write_text", ec);
        std::fclose(out);
        vodov32::blob again = vodov32::blob::from_text_file(path, ec);
        expect(!ec && again.find("/app/name").text() == "vodov32", "from_text_file", ec);
        std::string text = again.to_text(0, ec);
        expect(!ec && text == settings.to_text(0, ec), "text round trip", ec);
        std::remove(path);
    }

    // set, value_or, typed reads that name a byte, the text check, text in
    // memory, clone and the safe save, in their error_code forms.
    settings.set("app/window/width", std::uint32_t{1920}, 'i', ec);
    expect(!ec && settings.get<std::uint32_t>("app/window/width", ec) == 1920, "set replaces", ec);
    settings.set("app/window/height", std::uint32_t{1080}, ec);
    expect(!ec && settings.find("app/window/height").data()[2] == std::byte{4}, "set in network byte order", ec);
    (void)settings.get<std::uint32_t>("app/window/height", 'f', ec);
    expect(ec == vodov32::errc::type_mismatch, "a read naming another byte is refused", ec);
    settings.set_text("app/name", "renamed", ec);
    expect(!ec && settings.get<std::string>("app/name", ec) == "renamed", "set_text replaces", ec);
    settings.set("app/title", "a literal", ec);
    expect(!ec && settings.get<std::string>("app/title", 's', ec) == "a literal", "set takes text", ec);
    expect(settings.value_or("app/missing", 7, ec) == 7 && !ec, "value_or of nothing", ec);
    (void)settings.value_or("app/window", 7, ec);
    expect(ec == vodov32::errc::not_slot, "value_or of a frame", ec);
    const vodov32::text_verdict cut = vodov32::check_text("(\"a\"\n \"b\":x:1:");
    expect(!cut && cut.result == BLB_PARSE_EOF && cut.line == 2 && cut.offset == 14, "check_text of a cut text");
    expect(static_cast<bool>(vodov32::check_text("(\"a/b\")\n")), "check_text of a path-labelled frame");
    vodov32::text_verdict where;
    vodov32::blob fromMemory = vodov32::blob::from_text("\"a\" x", ec, &where);
    expect(!fromMemory && ec == vodov32::errc::parse_no_label_colon && where.line == 1, "from_text refuses", ec);
    vodov32::blob cloned = settings.clone(ec);
    expect(!ec && cloned.to_text(0, ec) == settings.to_text(0, ec) && cloned.contains("/app/title"), "clone", ec);
    const std::string written = std::string(path) + ".safe";
    settings.to_text_file(written, 0, ec);
    expect(!ec, "to_text_file", ec);
    vodov32::blob reread = vodov32::blob::from_text_file(written, ec);
    expect(!ec && reread.get<std::string>("/app/name", ec) == "renamed", "to_text_file reads back", ec);
    std::remove(written.c_str());
    settings.to_stream_file("/nonexistent-folder/x", ec);
    expect(ec == std::errc::no_such_file_or_directory, "to_stream_file into no folder", ec);

    if (failures == 0) std::printf("cpp_face_noexcept: every result as expected\n");
    return failures == 0 ? 0 : 1;
}
