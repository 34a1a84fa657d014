#pragma once
// Strict UTF-8 decoding.

#include <cstddef>
#include <string_view>

namespace orbatest::unicode {

// One decoded step: a code point and its length in bytes, or (length 1, valid false) for a byte
// that does not begin a well-formed sequence.
struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Decodes the sequence at the start of `bytes` (which must not be empty). Rejects overlong forms,
// surrogates, values above U+10FFFF and truncated sequences, as RFC 3629 requires.
Utf8Step decode_utf8(std::string_view bytes);

// Whether all of `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

} // namespace orbatest::unicode
