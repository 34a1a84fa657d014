#pragma once
// Reporting a failed non-fatal check.

#include <source_location>
#include <string_view>

namespace orbatest::assertions {

// Writes the report of a failed check to the current test's output and counts the failure
// against that test.
void report_check_failure(std::string_view message, const std::source_location& location);

} // namespace orbatest::assertions
