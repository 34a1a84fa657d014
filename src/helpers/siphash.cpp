// SipHash as published by Aumasson and Bernstein ("SipHash: a fast short-input PRF", 2012).
#include "helpers/siphash.hpp"

#include <bit>
#include <cstddef>

namespace orbatest::helpers {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m, int rounds) {
        v3 ^= m;
        for (int r = 0; r < rounds; ++r) round();
        v0 ^= m;
    }
};

// Reads up to 8 bytes as a little-endian integer, whatever the host byte order.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t{p[i]} << (8 * i);
    return out;
}

} // namespace

std::uint64_t siphash(std::string_view bytes, SipKey key, int c_rounds, int d_rounds) {
    // The initial constants spell "somepseudorandomlygeneratedbytes".
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
               key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t len = bytes.size();
    const std::size_t full = len - len % 8;
    for (std::size_t off = 0; off < full; off += 8) s.compress(load_le(p + off, 8), c_rounds);
    // The last block carries the remaining bytes and the message length modulo 256 in its top
    // byte.
    std::uint64_t last = load_le(p + full, len - full) | (std::uint64_t{len & 0xff} << 56);
    s.compress(last, c_rounds);
    s.v2 ^= 0xff;
    for (int r = 0; r < d_rounds; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13_zero_key(std::string_view bytes) {
    return siphash(bytes, SipKey{}, 1, 3);
}

} // namespace orbatest::helpers
