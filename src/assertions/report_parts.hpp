#pragma once
// Pieces shared by the failure reports of the assertion families.

#include <string>
#include <string_view>

#include "orbatest/assertions.hpp"

namespace orbatest::assertions {

// Ends the test with `message` for an assertion; writes it as a failed check for a check.
void fail(const detail::AssertSite& site, std::string message);
// "assertion `<asserted>` failed", then ": <message>" when there is one.
std::string headline(std::string_view asserted, const std::string& message);

} // namespace orbatest::assertions
