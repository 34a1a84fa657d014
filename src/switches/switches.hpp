#pragma once
// Everyday run switches set through the environment without the unstable options:
// ORBA_TEST_ORDER, ORBA_TEST_FAIL_FAST, ORBA_TEST_MAX_FAILURES and ORBA_TEST_REPORT_TIME, read
// here and nowhere else, each off when unset; and the check of ORBA_TEST_TIMEOUT's value, so that
// a bad value is an error before any test starts rather than a failure of the harness mid-run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli.hpp"
#include "result.hpp"

namespace orbatest::switches {

struct RunSwitches {
    // ORBA_TEST_ORDER=random[:<seed>]: shuffle, with the given seed or one from the clock.
    bool random_order = false;
    std::optional<std::uint64_t> seed;
    bool fail_fast = false;       // ORBA_TEST_FAIL_FAST: any value but "0"
    std::size_t max_failures = 0; // ORBA_TEST_MAX_FAILURES: a decimal number above 0
    bool report_time = false;     // ORBA_TEST_REPORT_TIME: any value but "0"
};

// The texts of the four variables (absent when unset; empty counts as unset) as switches; a bad
// value gives the error text, which names the variable and the value.
Result<RunSwitches, std::string> parse_run_switches(const std::optional<std::string>& order,
                                                    const std::optional<std::string>& fail_fast,
                                                    const std::optional<std::string>& max_failures,
                                                    const std::optional<std::string>& report_time);

// parse_run_switches of the environment.
Result<RunSwitches, std::string> run_switches_from_env();

// Applies the switches to a run's options. Each only adds to what the command line asked for: a
// seed given with --shuffle-seed stays.
void apply(const RunSwitches& switches, TestOpts& opts);

// ORBA_TEST_TIMEOUT's text as the default hard time limit of a test: a positive decimal number
// of seconds up to 1e9; zero when absent. Anything else gives the error text.
Result<std::chrono::nanoseconds, std::string>
parse_time_limit(const std::optional<std::string>& text);

// parse_time_limit of ORBA_TEST_TIMEOUT: the only place that reads the variable.
Result<std::chrono::nanoseconds, std::string> time_limit_from_env();

} // namespace orbatest::switches
