#pragma once
// What the registry of parameterised and typed tests tells the rest of the harness.

#include <cstddef>
#include <optional>
#include <string_view>

namespace orbatest::detail {

// For the test of a case or type registered with ORBA_TEST_CASES or ORBA_TEST_TYPES: the length
// of its name's part before "::<label>", so that reports can split "t::f::std::pair<int,int>"
// into the test "t::f" and the case "std::pair<int,int>". Nothing for any other name.
std::optional<std::size_t> case_base_length(std::string_view test_name);

} // namespace orbatest::detail
