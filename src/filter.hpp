#pragma once
// Selecting the tests a run or listing works on.

#include <string_view>
#include <vector>

#include "cli.hpp"
#include "types.hpp"

namespace orbatest {

// Name filters, skips, expected-panic exclusion and the ignore mode, in that order; keeps
// registry order.
std::vector<TestDescAndFn> filter_tests(const TestOpts& opts, TestList tests);

// Turns every benchmark into a benchmark run once as a test.
std::vector<TestDescAndFn> convert_benchmarks_to_tests(std::vector<TestDescAndFn> tests);

// Whether `pattern` selects `test`: the whole name equals it when `exact`, else it occurs in the
// name. Byte-wise and case-sensitive.
bool name_matches(const TestDescAndFn& test, std::string_view pattern, bool exact);

// The name-filter stage for a list sorted by name with unique names and exact filters: each
// filter is found by binary search; the tests found are returned once each, in list order.
std::vector<TestDescAndFn> filter_exact_match(const std::vector<std::string>& filters,
                                              std::vector<TestDescAndFn> tests);

} // namespace orbatest
