// Typed values (see values.hpp).
#include "values.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace blbtool {

namespace {

// The size of a number held in size bytes: size itself, or one less where
// the text form appended its zero byte.
bool holds(const vodov32::node &slot, std::size_t size) {
    return slot.size() == size || (slot.size() == size + 1 && slot.has_trailing_zero());
}

// A number's bytes, most significant first.
void appendBigEndian(std::string &bytes, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i-- > 0;) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

template <class T>
bool formatNumber(const vodov32::node &slot, std::string &shown) {
    std::error_code ec;
    const T value = slot.as<T>(ec);
    if (ec) return false;
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    shown.assign(digits, end);
    return true;
}

// A decimal integer that fits size bytes, as a signed or an unsigned number.
bool parseInteger(std::string_view value, std::size_t size, std::string &bytes) {
    const char *first = value.data(), *last = value.data() + value.size();
    const unsigned bits = static_cast<unsigned>(8 * size);
    std::uint64_t pattern = 0;
    if (!value.empty() && value[0] == '-') {
        long long n = 0;
        const auto [end, error] = std::from_chars(first, last, n);
        if (end != last || error != std::errc()) return false;
        if (bits < 64 && n < -(1LL << (bits - 1))) return false;
        pattern = static_cast<std::uint64_t>(n);
    } else {
        unsigned long long n = 0;
        const auto [end, error] = std::from_chars(first, last, n);
        if (value.empty() || end != last || error != std::errc()) return false;
        if (bits < 64 && n >> bits != 0) return false;
        pattern = n;
    }
    appendBigEndian(bytes, pattern, size);
    return true;
}

bool parseFloating(std::string_view value, std::size_t size, std::string &bytes) {
    const char *first = value.data(), *last = value.data() + value.size();
    if (value.empty() || value[0] == '+') return false;
    if (size == 4) {
        float f = 0;
        const auto [end, error] = std::from_chars(first, last, f);
        if (end != last || error != std::errc()) return false;
        appendBigEndian(bytes, std::bit_cast<std::uint32_t>(f), 4);
    } else {
        double d = 0;
        const auto [end, error] = std::from_chars(first, last, d);
        if (end != last || error != std::errc()) return false;
        appendBigEndian(bytes, std::bit_cast<std::uint64_t>(d), 8);
    }
    return true;
}

} // namespace

ValueKind kindOf(const vodov32::node &slot) {
    switch (slot.data_type()) {
    case 'i':
        // An exact size first: two bytes are a 2-byte integer, though a
        // 1-byte one saved in the text form reads back as two as well.
        for (std::size_t size : {1, 2, 4, 8})
            if (slot.size() == size) return {ValueKind::integer, size};
        for (std::size_t size : {2, 4, 8})
            if (holds(slot, size)) return {ValueKind::integer, size};
        break;
    case 'f':
        if (holds(slot, 4)) return {ValueKind::floating, 4};
        break;
    case 'd':
        if (holds(slot, 8)) return {ValueKind::floating, 8};
        break;
    case 'b':
        if (holds(slot, 1)) return {ValueKind::boolean, 1};
        break;
    case 's':
        return {ValueKind::text, 0};
    default:
        break;
    }
    return {ValueKind::bytes, 0};
}

bool kindAsked(unsigned char type, std::size_t size, bool sized, ValueKind &kind, std::string &why) {
    const std::string named = std::string("--type ") + static_cast<char>(type);
    switch (type) {
    case 'i':
        if (!sized) {
            why = named + " needs --size 1, 2, 4 or 8";
            return false;
        }
        if (size != 1 && size != 2 && size != 4 && size != 8) {
            why = named + " takes --size 1, 2, 4 or 8, not " + std::to_string(size);
            return false;
        }
        kind = {ValueKind::integer, size};
        return true;
    case 'f':
    case 'd':
    case 'b': {
        const std::size_t fixed = type == 'f' ? 4 : type == 'd' ? 8 : 1;
        if (sized && size != fixed) {
            why = named + " is " + std::to_string(fixed) + (fixed == 1 ? " byte" : " bytes") + ", not " +
                  std::to_string(size);
            return false;
        }
        kind = {type == 'b' ? ValueKind::boolean : ValueKind::floating, fixed};
        return true;
    }
    default:
        if (sized) {
            why = "--size is for the numbers of --type i, f, d and b, not for " + named;
            return false;
        }
        kind = {type == 's' ? ValueKind::text : ValueKind::bytes, 0};
        return true;
    }
}

std::string describe(const ValueKind &kind) {
    switch (kind.kind) {
    case ValueKind::integer:
        return (kind.size == 8 ? "an " : "a ") + std::to_string(kind.size) + "-byte integer";
    case ValueKind::floating:
        return (kind.size == 8 ? "an " : "a ") + std::to_string(kind.size) + "-byte floating-point number";
    case ValueKind::boolean:
        return "a boolean (true or false)";
    case ValueKind::text:
        return "text";
    case ValueKind::bytes:
        return "bytes";
    }
    return "bytes";
}

bool format(const vodov32::node &slot, const ValueKind &kind, std::string &shown) {
    switch (kind.kind) {
    case ValueKind::integer:
        switch (kind.size) {
        case 1: {
            // Through a wider type, so that to_chars writes a number, not a character.
            std::error_code ec;
            const auto byte = slot.as<std::int8_t>(ec);
            if (ec) return false;
            shown = std::to_string(static_cast<int>(byte));
            return true;
        }
        case 2:
            return formatNumber<std::int16_t>(slot, shown);
        case 4:
            return formatNumber<std::int32_t>(slot, shown);
        default:
            return formatNumber<std::int64_t>(slot, shown);
        }
    case ValueKind::floating:
        return kind.size == 4 ? formatNumber<float>(slot, shown) : formatNumber<double>(slot, shown);
    case ValueKind::boolean: {
        std::error_code ec;
        const bool value = slot.as<bool>(ec);
        if (ec) return false;
        shown = value ? "true" : "false";
        return true;
    }
    case ValueKind::text:
        shown = slot.text();
        return true;
    case ValueKind::bytes:
        break;
    }
    return false;
}

bool parse(const ValueKind &kind, std::string_view value, std::string &bytes) {
    bytes.clear();
    switch (kind.kind) {
    case ValueKind::integer:
        return parseInteger(value, kind.size, bytes);
    case ValueKind::floating:
        return parseFloating(value, kind.size, bytes);
    case ValueKind::boolean:
        if (value != "true" && value != "false" && value != "1" && value != "0") return false;
        bytes += value == "true" || value == "1" ? '\1' : '\0';
        return true;
    case ValueKind::text:
    case ValueKind::bytes: {
        bool text = true;
        for (char c : value) text = text && static_cast<unsigned char>(c) < 0x80;
        bytes.assign(value);
        if (text) bytes += '\0';
        return true;
    }
    }
    return false;
}

bool parseHex(std::string_view digits, std::string &bytes) {
    bytes.clear();
    if (digits.size() % 2 != 0) return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = nibble(digits[i]), low = nibble(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

} // namespace blbtool
