#pragma once
// A short line diff of two texts for assertion reports.

#include <string>
#include <string_view>

namespace orbatest::assertions {

// The lines in which `left` and `right` differ, each quoted, with a line of context around every
// change: " lines: - left, + right" and then "   from line N:" per group of changes, "   - " for a
// line only in left, "   + " for one only in right and "     " for context. At most
// `max_lines` diff lines are shown; a last line counts the rest. Starts with a line break.
std::string line_diff(std::string_view left, std::string_view right, std::size_t max_lines = 24);

} // namespace orbatest::assertions
