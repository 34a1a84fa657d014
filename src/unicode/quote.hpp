#pragma once
// Quoted rendering of a text for diagnostic messages.

#include <string>
#include <string_view>

namespace orbatest::unicode {

// `text` in double quotes with escapes: \\ \" \t \r \n \0; \u{<lowercase hex>} for other
// non-printable characters (see is_printable) and for Grapheme_Extend characters, so a combining
// mark is visible even where it would merge with the quote or the character before it; \x<2 hex
// digits> for each byte that is not part of well-formed UTF-8. Everything else, the single quote
// included, is copied as it is.
std::string quoted(std::string_view text);

} // namespace orbatest::unicode
