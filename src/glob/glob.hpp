#pragma once
// Shell-style wildcards for test-name filters.

#include <string_view>

namespace orbatest::glob {

// True when `pattern` contains a wildcard ("*" or "?").
bool has_wildcard(std::string_view pattern);

// Whether the whole of `text` matches `pattern`: "*" stands for any run of characters (also
// "::"), "?" for exactly one UTF-8 character, every other byte for itself.
bool glob_matches(std::string_view pattern, std::string_view text);

} // namespace orbatest::glob
