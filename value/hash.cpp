// Keyed hashing of texts: SipHash (Aumasson and Bernstein, 2012).
#include "value/hash.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>

namespace marlun {

namespace {

// Left rotation of a 64-bit word; every caller passes a count from 13 to 32, so neither shift is
// by 0 or 64.
inline std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// The four 64-bit lanes of the hash state; sipHash seeds them from the key and returns the XOR of
// all four at the end.
struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotate(v1, 13);
        v1 ^= v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate(v1, 17);
        v1 ^= v2;
        v2 = rotate(v2, 32);
    }
    // Mixes one 8-byte block in: it goes into v3 before the rounds and into v0 after them.
    void absorb(std::uint64_t block, int rounds) {
        v3 ^= block;
        for (int r = 0; r < rounds; ++r) {
            round();
        }
        v0 ^= block;
    }
};

// Reads count bytes, 0 to 8, as a little-endian number, so a text hashes the same on any byte
// order; bytes 01 02 give 0x0201.
inline std::uint64_t loadLittleEndian(const char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    }
    return value;
}

struct Secret {
    std::uint64_t key0;
    std::uint64_t key1;
};

Secret drawSecret() noexcept {
    // The system's entropy source where there is one; the clock and an address otherwise, which
    // a script still cannot know.
    Secret secret{0, 0};
    try {
        std::random_device device;
        // random_device yields an unsigned int, so two draws are combined for each 64-bit key
        // half.
        secret.key0 = (std::uint64_t{device()} << 32) ^ device();
        secret.key1 = (std::uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
        auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        secret.key0 = now ^ reinterpret_cast<std::uintptr_t>(&secret);
        secret.key1 = rotate(now, 29) * 0x9e3779b97f4a7c15u;
    }
    return secret;
}

} // namespace

std::uint64_t sipHash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1,
                      int compressionRounds, int finalRounds) noexcept {
    SipState s{key0 ^ 0x736f6d6570736575u, key1 ^ 0x646f72616e646f6du, key0 ^ 0x6c7967656e657261u,
               key1 ^ 0x7465646279746573u};
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // Whole 8-byte blocks come first; memcpy avoids misaligned reads, and on big-endian machines
    // the block is reread byte by byte.
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t block;
        std::memcpy(&block, p, 8);
        if constexpr (std::endian::native == std::endian::big) {
            block = loadLittleEndian(p, 8);
        }
        s.absorb(block, compressionRounds);
    }
    // The 0 to 7 leftover bytes fill the low end of the last block and the length's low byte fills
    // its top byte: an 11-byte text ends with its last 3 bytes and 11 << 56. An empty text still
    // absorbs one block holding only the length 0.
    s.absorb(loadLittleEndian(p, left) | (static_cast<std::uint64_t>(bytes.size()) << 56),
             compressionRounds);
    s.v2 ^= 0xff;
    for (int r = 0; r < finalRounds; ++r) {
        s.round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t hashText(std::string_view bytes) noexcept {
    // Drawn on the first call; a function-local static is initialized once even under concurrent
    // calls, so every text in the process hashes under one key.
    static const Secret secret = drawSecret();
    return sipHash(bytes, secret.key0, secret.key1, 1, 3);
}

} // namespace marlun
