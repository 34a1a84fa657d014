#pragma once
// The unsigned decimal numbers that options and environment variables carry.

#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orbatest::optparse {

// Parses an optional single leading '+' followed by one or more decimal digits, at most
// 18446744073709551615. Characters are examined left to right and the first problem decides the
// reason: "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type".
Result<std::uint64_t, std::string> parse_u64(std::string_view text);

} // namespace orbatest::optparse
