/*
 * The keyed hash of the frame index: SipHash with a 128-bit key. The index
 * hashes labels that its input chose, so the hash must be one that nobody can
 * aim without the key: SipHash is a pseudorandom function made for hash tables
 * under hostile keys, and its 1-3 form (one compression round per word, three
 * to finish) is the one general-purpose runtimes use for their tables, fast
 * on the short strings that labels are.
 *
 * The key comes from the system's random source, drawn once per process on
 * the first index that needs it (label_hash.cpp); each table varies it by a
 * seed of its own, so that no two tables share an order. Only core includes
 * this header; the tests of the index include it to check the rounds against
 * the published vectors of the 2-4 form.
 */
#ifndef VODOV32_LABEL_HASH_H
#define VODOV32_LABEL_HASH_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vodov32 {

struct HashKey {
    uint64_t k0;
    uint64_t k1;
};

/* The process's key varied by seed: the key of one table. Draws the
   process's key on the first call; never fails (label_hash.cpp says what
   stands in when the system gives no random bytes). */
HashKey tableKey(uint64_t seed) noexcept;

/* A well-spread 64-bit value from x (the finaliser of splitmix64): seeds in
   sequence, and node addresses mixed with a table's key. */
inline uint64_t mix64(uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

namespace siphash {

inline uint64_t rotl(uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct State {
    uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

/* The message is read as little-endian words whatever the machine's order,
   so a label hashes alike everywhere under one key. */
inline uint64_t loadWord(const unsigned char *p) noexcept {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
        w = ((w & 0x00FF00FF00FF00FFull) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFull);
        w = ((w & 0x0000FFFF0000FFFFull) << 16) | ((w >> 16) & 0x0000FFFF0000FFFFull);
        w = (w << 32) | (w >> 32);
    }
    return w;
}
/* The last n < 8 bytes, at most two loads of whole words read apart. */
inline uint64_t loadTail(const unsigned char *p, size_t n) noexcept {
    if (n >= 4) {
        uint32_t low, high;
        memcpy(&low, p, 4);
        memcpy(&high, p + n - 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            low = (low >> 24) | ((low >> 8) & 0xFF00u) | ((low << 8) & 0xFF0000u) | (low << 24);
            high = (high >> 24) | ((high >> 8) & 0xFF00u) | ((high << 8) & 0xFF0000u) | (high << 24);
        }
        /* high's bytes overlap low's by 8 - n; shifting it up by n - 4 bytes
           lays them over the same bits, which hold the same values. */
        return uint64_t{low} | (uint64_t{high} << (8 * (n - 4)));
    }
    uint64_t w = 0;
    if (n > 0) w = uint64_t{p[0]} | (uint64_t{p[n / 2]} << (8 * (n / 2))) | (uint64_t{p[n - 1]} << (8 * (n - 1)));
    return w;
}

}  // namespace siphash

/* SipHash-C-D of the len bytes at data under key. */
template <int C, int D>
uint64_t sipHash(const HashKey &key, const void *data, size_t len) noexcept {
    siphash::State s = {key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                        key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    const auto *p = static_cast<const unsigned char *>(data);
    const size_t whole = len & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        const uint64_t m = siphash::loadWord(p + i);
        s.v3 ^= m;
        for (int r = 0; r < C; r++) s.round();
        s.v0 ^= m;
    }
    const uint64_t last = (uint64_t{len & 0xff} << 56) | siphash::loadTail(p + whole, len - whole);
    s.v3 ^= last;
    for (int r = 0; r < C; r++) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < D; r++) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

/* The index's hash of a label. */
inline uint64_t hashLabelBytes(const HashKey &key, const char *name, size_t len) noexcept {
    return sipHash<1, 3>(key, name, len);
}

}  // namespace vodov32

#endif
