#pragma once
// Conversion of captured output (arbitrary bytes) into printable UTF-8 text.

#include <string>
#include <string_view>

namespace orbatest::formatters {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Copies `bytes`, replacing each maximal subpart of an ill-formed UTF-8 sequence with U+FFFD
// (the W3C/WHATWG "substitution of maximal subparts" practice of the Unicode Standard, ch. 3).
// Well-formed input is returned unchanged.
std::string from_utf8_lossy(std::string_view bytes);

} // namespace orbatest::formatters
