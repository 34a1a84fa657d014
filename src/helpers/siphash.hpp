#pragma once
// SipHash (Aumasson and Bernstein), the keyed 64-bit hash that orders shuffled runs.

#include <cstdint>
#include <string_view>

namespace orbatest::helpers {

// The 128-bit SipHash key as two little-endian 64-bit halves.
struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-c-d of `bytes`: `c_rounds` compression rounds per 8-byte block and `d_rounds`
// finalization rounds. SipHash-2-4 is the reference configuration; the shuffle uses 1-3.
std::uint64_t siphash(std::string_view bytes, SipKey key, int c_rounds, int d_rounds);

// SipHash-1-3 with the all-zero key.
std::uint64_t siphash13_zero_key(std::string_view bytes);

} // namespace orbatest::helpers
