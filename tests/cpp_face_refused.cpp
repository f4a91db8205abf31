// Calls the C++ face refuses at compile time, one per REFUSED value: each
// must fail to compile with a message that names add_text or set_text, the
// fixed underlying type an enumeration needs, the padding a value may not
// hold, or the deleted view of a temporary stream buffer (the test that
// compiles this file looks for them). A pointer, a view or a span is not a
// value: its bytes would be an address. Text goes to set and add_value, as
// REFUSED 0 shows, which compiles.
#include "vodov32.hpp"

#include <cfloat>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

enum Plain { plain_a, plain_b };  // no fixed underlying type
enum Fixed : unsigned char { fixed_a, fixed_b };
struct Padded {  // three bytes of padding after a
    unsigned char a;
    int b;
};
template <>
struct vodov32::is_value<Padded> : std::true_type {};

int main() {
    vodov32::blob b;
    std::string s = "text";
    int number = 1;
#if REFUSED == 1
    b.add_value("a", &number, 'i');
#elif REFUSED == 2
    b.add_value("a", std::span<const char>(s.data(), s.size()));
#elif REFUSED == 3
    b.set("a", static_cast<const void *>(s.data()));
#elif REFUSED == 4
    (void)b.get<const char *>("a");
#elif REFUSED == 5
    (void)b.get<std::span<const std::byte>>("a");
#elif REFUSED == 6
    (void)b.find("a").as<int *>();
#elif REFUSED == 7
    (void)b.get<Plain>("a");
#elif REFUSED == 8
    b.set("a", Padded{1, 2});
#elif REFUSED == 9
    (void)b.get<Padded>("a");
#elif REFUSED == 10
#  if LDBL_MANT_DIG != DBL_MANT_DIG
    b.set("a", 1.0L);  // x86's long double: ten value bytes in sixteen; elsewhere IEEE quad
#  else
#    error "no padding to refuse: long double is the 8-byte double here, and is stored"
#  endif
#elif REFUSED == 11
    std::span<const std::byte> bytes = b.to_stream();  // would dangle at the semicolon
    (void)bytes;
#elif REFUSED == 12
    for (auto &c : b.root().children()) (void)c;  // a handle by value binds no auto &
#else
    b.set("text", s);
    b.set("literal", "text");
    b.add_value("view", std::string_view(s), 's');
    b.add_value("c string", s.c_str());
    b.set("plain", plain_b);  // stored as its underlying integer
    (void)b.get<Fixed>("fixed");
    (void)number;
#endif
    return 0;
}
