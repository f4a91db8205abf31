/*
 * Decimal digits of an unsigned number, for the serial room's writers: the
 * text writer's size field and the safe save's temporary names. No locale,
 * no sign, no allocation.
 */
#ifndef VODOV32_SERIAL_DECIMAL_H
#define VODOV32_SERIAL_DECIMAL_H

#include <cstdint>

namespace vodov32 {

/* Room for the digits of any 64-bit value. */
constexpr int kDecimalRoom = 20;

/* Writes the digits of value at to, most significant first, with no leading
   zeros ("0" for zero); yields the end of what it wrote. */
template <class Char>
Char *putDecimal(Char *to, uint64_t value) noexcept {
    Char digits[kDecimalRoom];
    int n = 0;
    do {
        digits[n++] = static_cast<Char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *to++ = digits[--n];
    return to;
}

}  // namespace vodov32

#endif
