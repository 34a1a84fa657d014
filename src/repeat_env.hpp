#pragma once
// Running tests more than once, set through the environment: ORBA_TEST_REPEAT (the whole
// selection N times, or until a run fails), ORBA_TEST_RETRIES (a failed test again, up to N
// times; one that then passes is flaky) and ORBA_BREAK_ON_FAILURE (SIGTRAP where a test fails, for
// a debugger). All are off when unset.

#include <cstddef>
#include <optional>
#include <string>

#include "result.hpp"

namespace orbatest {

struct RepeatOptions {
    std::size_t repeat = 1;  // runs of the selection; 0: until a run fails
    std::size_t retries = 0; // further runs of a failed test
    bool break_on_failure = false;

    bool repeats() const { return repeat != 1; }
};

// From the texts of ORBA_TEST_REPEAT, ORBA_TEST_RETRIES and ORBA_BREAK_ON_FAILURE (absent when
// unset or empty): REPEAT a decimal number above 0 or "until-fail", RETRIES a decimal number,
// BREAK anything but "0". Anything else gives the error text, which names the variable.
Result<RepeatOptions, std::string> parse_repeat_options(const std::optional<std::string>& repeat,
                                                        const std::optional<std::string>& retries,
                                                        const std::optional<std::string>& brk);

// parse_repeat_options of the environment: the only place that reads the three variables.
Result<RepeatOptions, std::string> repeat_options_from_env();

} // namespace orbatest
