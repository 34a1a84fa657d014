// SipHash: the reference vectors of SipHash-2-4 and independently computed SipHash-1-3 values.
#include <cstdint>
#include <string>

#include "helpers/siphash.hpp"
#include "orbatest/orbatest.hpp"

namespace siphash {

using orbatest::helpers::SipKey;

// The published SipHash-2-4 vectors: key 00 01 .. 0f, message 00 01 .. (i-1) for length i,
// outputs read as little-endian 64-bit integers.
constexpr std::uint64_t reference_2_4[64] = {
    0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d,
    0xcf2794e0277187b7, 0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137,
    0x93f5f5799a932462, 0x9e0082df0ba9e4b0, 0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7,
    0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee, 0xa129ca6149be45e5,
    0x3f2acc7f57c29bdb, 0x699ae9f52cbe4794, 0x4bc1b3f0968dd39c, 0xbb6dc91da77961bd,
    0xbed65cf21aa2ee98, 0xd0f2cbb02e3b67c7, 0x93536795e3a33e88, 0xa80c038ccd5ccec8,
    0xb8ad50c6f649af94, 0xbce192de8a85b8ea, 0x17d835b85bbb15f3, 0x2f2e6163076bcfad,
    0xde4daaaca71dc9a5, 0xa6a2506687956571, 0xad87a3535c49ef28, 0x32d892fad841c342,
    0x7127512f72f27cce, 0xa7f32346f95978e3, 0x12e0b01abb051238, 0x15e034d40fa197ae,
    0x314dffbe0815a3b4, 0x027990f029623981, 0xcadcd4e59ef40c4d, 0x9abfd8766a33735c,
    0x0e3ea96b5304a7d0, 0xad0c42d6fc585992, 0x187306c89bc215a9, 0xd4a60abcf3792b95,
    0xf935451de4f21df2, 0xa9538f0419755787, 0xdb9acddff56ca510, 0xd06c98cd5c0975eb,
    0xe612a3cb9ecba951, 0xc766e62cfcadaf96, 0xee64435a9752fe72, 0xa192d576b245165a,
    0x0a8787bf8ecb74b2, 0x81b3e73d20b49b6f, 0x7fa8220ba3b2ecea, 0x245731c13ca42499,
    0xb78dbfaf3a8d83bd, 0xea1ad565322a1a0b, 0x60e61c23a3795013, 0x6606d7e446282b93,
    0x6ca4ecb15c5f91e1, 0x9f626da15c9625f3, 0xe51b38608ef25f57, 0x958a324ceb064572,
};

// Byte i has the value i, so a message longer than zero starts with a NUL. The hash must therefore
// go by the string's size and not stop at a terminator.
std::string counting_bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i));
    return out;
}

// Up to n = 128 each byte has its top bit set; 40 bytes run from 0x80 to 0xa7. Where char is
// signed these are negative values.
std::string high_bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(0x80 + i));
    return out;
}

ORBA_TEST(reference_vectors_2_4) {
    // The key bytes 00 to 0f as two little-endian words: byte 00 is the lowest of the first word,
    // byte 08 the lowest of the second.
    const SipKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
    // Lengths 0 to 63 cover zero to seven full 8-byte words, each with every possible tail of 0 to
    // 7 bytes.
    for (std::size_t len = 0; len < 64; ++len) {
        // The last two arguments are the rounds per message word and the rounds at the end.
        ORBA_ASSERT_EQ(orbatest::helpers::siphash(counting_bytes(len), key, 2, 4),
                       reference_2_4[len], "message length ", len);
    }
}

// Expected values from a separate, straightforward implementation of the published algorithm.
ORBA_TEST(siphash_1_3_zero_key) {
    struct Case {
        // A std::string and not a C string, so that counting_bytes(17) keeps its leading NUL.
        std::string message;
        std::uint64_t hash;
    };
    // The lengths sit around the 8-byte word: "abcdefg" is all tail, "abcdefgh" is one full word
    // with no tail bytes, 17 bytes are two words and one byte, and 40 bytes are exactly five
    // words.
    const Case cases[] = {
        {"", 0xd1fba762150c532c},
        {"a", 0x407448d2b89b1813},
        {"abcdefg", 0x6db12aae9070f506},
        {"abcdefgh", 0x3f7b849c0b8e35ea},
        {"hello, world", 0xd792fbf81ec197f9},
        {counting_bytes(17), 0x4883c49a2c009c1d},
        // Bytes from 0x80 up must enter as themselves, not sign-extended.
        {"\xff\x80\xfe", 0x8e0f4861046244a7},
        {high_bytes(40), 0x84c80c22556da7df},
    };
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(orbatest::helpers::siphash13_zero_key(c.message), c.hash, "message ",
                       c.message);
    }
}

} // namespace siphash
