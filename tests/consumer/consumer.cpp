// A C++ consumer of vodov32, through vodov32.hpp: builds a small tree,
// carries it through the binary stream and the text form, and checks a
// refusal in both forms, the text check, set and value_or. Built by the
// install test through the installed CMake package, pkg-config (vodov32 and
// vodov32-cpp, shared and static), add_subdirectory and FetchContent, at
// C++20 and C++23, with warnings as errors; exits 0 only when every result is
// the documented one.
#include <vodov32.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#define REQUIRE(condition)                                                  \
    do {                                                                    \
        if (!(condition)) {                                                 \
            std::fprintf(stderr, "consumer_cpp: failed: %s\n", #condition); \
            return 1;                                                       \
        }                                                                   \
    } while (0)

int main() {
    vodov32::blob blob;
    blob.add_value("config/net/port", std::uint16_t{8080}, 'i');
    blob.add_text("config/net/host", "example.org");

    vodov32::stream_buffer stream = blob.to_stream();
    vodov32::blob copy = vodov32::blob::from_stream(stream);
    REQUIRE(copy.get<std::uint16_t>("/config/net/port") == 8080);
    REQUIRE(copy.at("/config/net/host").text() == "example.org");

    std::string text = copy.to_text();
    REQUIRE(text.find("\"host\":s:12:\"example.org\\000\"") != std::string::npos);

    std::error_code ec;
    REQUIRE(!copy.find("/config/disk", ec) && ec == vodov32::errc::not_found);
    try {
        copy.remove("/config/disk");
        return 1;
    } catch (const vodov32::error &e) {
        REQUIRE(vodov32::status_name(e.code()) == "BLB_ERR_NOT_FOUND");
        REQUIRE(e.path1() == "/config/disk");
    }
    // The text check and its position, set and value_or.
    const vodov32::text_verdict cut = vodov32::check_text(text.substr(0, text.size() / 2));
    REQUIRE(!cut && cut.result == BLB_PARSE_EOF && cut.line > 1);
    REQUIRE(vodov32::check_text(text).complete);
    copy.set("/config/net/port", std::uint16_t{443}, 'i');
    REQUIRE(copy.value_or("/config/net/port", std::uint16_t{0}) == 443);
    REQUIRE(copy.value_or("/config/net/proxy", "none") == "none");
    int children = 0;
    for (vodov32::node child : copy.at("/config/net").children()) children += child.is_slot() ? 1 : 0;
    REQUIRE(children == 2);
    std::printf("consumer_cpp: a tree through the C++ header, the stream and the text form\n");
    return 0;
}
