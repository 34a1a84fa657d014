#pragma once
// Splitting the source text of a macro's argument list into the arguments as written.

#include <string>
#include <string_view>
#include <vector>

namespace orbatest::authoring {

// "a, f(b, c), \"x,y\"" -> "a", "f(b, c)", "\"x,y\"": split at the commas outside brackets and
// literals, each argument trimmed of spaces. A template argument list (`std::pair<int, long>{}`)
// is not recognised as one argument.
std::vector<std::string> split_arguments(std::string_view source);

} // namespace orbatest::authoring
