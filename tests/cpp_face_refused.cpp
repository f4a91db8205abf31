// Calls the C++ face refuses at compile time, one per REFUSED value: each
// must fail to compile with a message that names add_text or set_text (the
// test that compiles this file looks for it). A pointer, a view or a span
// is not a value: its bytes would be an address.
#include "vodov32.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

int main() {
    vodov32::blob b;
    std::string s = "text";
#if REFUSED == 1
    b.add_value("a", s.c_str(), 's');
#elif REFUSED == 2
    b.add_value("a", std::string_view(s), 's');
#elif REFUSED == 3
    b.set("a", std::string_view(s), 's');
#elif REFUSED == 4
    (void)b.get<const char *>("a");
#elif REFUSED == 5
    (void)b.get<std::span<const std::byte>>("a");
#elif REFUSED == 6
    (void)b.find("a").as<int *>();
#endif
    return 0;
}
