/*
 * The process's hash key: 128 bits from the system's random source
 * (getrandom, else /dev/urandom; BCryptGenRandom on Windows), drawn on the
 * first call of tableKey and kept for the life of the process.
 *
 * No lock guards the first draw, only atomics: each thread that finds no key
 * takes one of a few static candidate records, fills it, and offers it with
 * one compare-and-swap; the first offer stands and every thread, the losers
 * included, goes on with that one. A key record is written before it is
 * offered and never after, so a thread that sees the pointer sees its words.
 * Should more threads than there are candidates find no key at the same
 * moment, the extra ones hash with a key drawn for that call alone, which is
 * as unguessable, and offer nothing.
 *
 * When the system gives no random bytes (a sandbox without getrandom and
 * without /dev, say), the key is made of what the process can see of itself:
 * the addresses of its code, its data and its stack, which address-space
 * randomisation moves on each run, the clocks to the nanosecond, the process
 * and thread, condensed by SipHash. That key changes with every run and
 * differs between processes, but someone who can watch the machine closely
 * may narrow it down; tables then lean on their own seeds and on the
 * rebuild of long probe runs (index.cpp). Lookups work the same either way.
 */
#include "label_hash.h"

#include "index_checks.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>
#else
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>
#define VODOV32_HAVE_GETRANDOM 1
#endif
#endif

namespace vodov32 {

namespace {

/* Fills the bytes from the system's random source; false when it gives
   none. */
bool systemRandom(void *bytes, size_t size) noexcept {
#if defined(_WIN32)
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
    auto *p = static_cast<unsigned char *>(bytes);
    size_t done = 0;
#if defined(VODOV32_HAVE_GETRANDOM)
    while (done < size) {
        const ssize_t n = getrandom(p + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break; /* ENOSYS, EPERM under a filter: try the device */
        }
    }
    if (done == size) return true;
    done = 0;
#endif
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (done < size) {
        const ssize_t n = read(fd, p + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return done == size;
#endif
}

/* What the process can see of itself, for a key when the system gives no
   random bytes (see the head of the file). */
HashKey keyFromSurroundings(const void *stackPlace) noexcept {
    static const char staticPlace = 0;
    uint64_t words[10] = {};
    words[0] = reinterpret_cast<uintptr_t>(stackPlace);
    words[1] = reinterpret_cast<uintptr_t>(&staticPlace);
    words[2] = reinterpret_cast<uintptr_t>(&keyFromSurroundings);
    words[3] = static_cast<uint64_t>(time(nullptr));
    words[4] = static_cast<uint64_t>(clock());
#if defined(_WIN32)
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    words[5] = static_cast<uint64_t>(counter.QuadPart);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    words[6] = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    words[7] = GetCurrentProcessId();
    words[8] = GetCurrentThreadId();
#else
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    words[5] = (static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec);
    clock_gettime(CLOCK_MONOTONIC, &now);
    words[6] = (static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec);
    words[7] = static_cast<uint64_t>(getpid());
#endif
    words[9] = reinterpret_cast<uintptr_t>(&errno);  /* the thread's own */
    const HashKey condense = {0x0123456789abcdefull, 0xfedcba9876543210ull};
    return {sipHash<2, 4>(condense, words, sizeof words),
            sipHash<2, 4>(condense, words, sizeof words - sizeof words[0]) ^ mix64(words[6])};
}

HashKey drawKey() noexcept {
    HashKey key = {};
    if (!systemRandom(&key, sizeof key)) key = keyFromSurroundings(&key);
    return key;
}

/* The candidates that the first threads fill and offer; one of them becomes
   the process's key. */
constexpr unsigned kCandidates = 8;
HashKey candidates[kCandidates];
std::atomic<unsigned> candidatesTaken{0};
std::atomic<const HashKey *> processKey{nullptr};

HashKey theProcessKey() noexcept {
    const HashKey *key = processKey.load(std::memory_order_acquire);
    if (key != nullptr) return *key;
    const unsigned mine = candidatesTaken.fetch_add(1, std::memory_order_relaxed);
    if (mine >= kCandidates) return drawKey(); /* for this call alone */
    candidates[mine] = drawKey();
    const HashKey *expected = nullptr;
    if (processKey.compare_exchange_strong(expected, &candidates[mine], std::memory_order_acq_rel,
                                           std::memory_order_acquire))
        return candidates[mine];
    return *expected;
}

}  // namespace

#ifdef VODOV32_INDEX_CHECKS
HashKey keyWithoutSystemRandom() noexcept {
    HashKey key = {};
    return keyFromSurroundings(&key);
}
#endif

HashKey tableKey(uint64_t seed) noexcept {
    const HashKey key = theProcessKey();
    return {key.k0 ^ seed, key.k1};
}

}  // namespace vodov32
