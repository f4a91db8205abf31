// Typed values: how get shows a slot's bytes and how set makes them from
// VALUE, by the value table of the C++ face (docs/cpp.md). The data-type
// byte and the size decide:
//
//   'i' of 1, 2, 4 or 8 bytes   an integer, most significant byte first
//   'f' of 4 bytes, 'd' of 8    a floating-point number (IEEE 754 binary32,
//                               binary64), most significant byte first
//   'b' of 1 byte               a boolean, the byte 0 (false) or 1 (true)
//   's'                         text, without the zero byte it ends with
//   anything else               bytes
//
// A number's size counts one byte more when its last byte is zero: the text
// form appends that byte to a value whose bytes all lie below 0x80 on
// reading, and the face reads such a slot as the number too. Reads go
// through the face (node::as), so the two agree on every slot.
#ifndef BLBTOOL_VALUES_HPP
#define BLBTOOL_VALUES_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "vodov32.hpp"

namespace blbtool {

struct ValueKind {
    enum Kind { integer, floating, boolean, text, bytes } kind = bytes;
    std::size_t size = 0;  // a number's size in bytes; 0 for text and bytes
};

// The kind of value a slot holds, by its data-type byte and its size.
ValueKind kindOf(const vodov32::node &slot);
// The kind --type T and --size N ask for; false with a reason when the
// table has no such value (an integer of 3 bytes, a 'd' of 4).
bool kindAsked(unsigned char type, std::size_t size, bool sized, ValueKind &kind, std::string &why);

// "a 4-byte integer", "a boolean (true or false)", ...
std::string describe(const ValueKind &kind);

// The slot's value as people read it: a number in decimal, a boolean as
// true or false; false when its bytes are no value of the kind (a boolean
// byte of 2), which are then shown as bytes.
bool format(const vodov32::node &slot, const ValueKind &kind, std::string &shown);

// VALUE as the bytes of a value of the kind; false when it does not parse or
// does not fit. Text and bytes are VALUE's bytes, followed by a zero byte
// unless one of them is 0x80 or above, as the text form reads them back.
bool parse(const ValueKind &kind, std::string_view value, std::string &bytes);

// Hex digits (either case, an even number of them) as bytes.
bool parseHex(std::string_view digits, std::string &bytes);

} // namespace blbtool

#endif
