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

} // namespace orbatest
