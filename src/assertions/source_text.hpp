#pragma once
// What the source text of an assertion's operand says.

#include <string_view>

namespace orbatest::assertions {

// Whether C++ source text mentions a name: an identifier outside literals other than true, false
// and nullptr. "x - 3" and "row.expected" do; "2 + 2", "'a'", "u8\"text\"" and "1e-9" don't.
bool names_something(std::string_view source);

} // namespace orbatest::assertions
