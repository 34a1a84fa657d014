#pragma once
// Execution times, their text forms, and the per-kind time thresholds.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "orbatest/types.hpp"

namespace orbatest {

// A non-negative duration: whole seconds and nanoseconds (0..999,999,999).
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    static Duration from_nanos(std::uint64_t ns) {
        return {ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u)};
    }
    static Duration from_millis(std::uint64_t ms) {
        return {ms / 1000u, static_cast<std::uint32_t>((ms % 1000u) * 1'000'000u)};
    }
    static Duration from_secs(std::uint64_t s) { return {s, 0}; }
    // Seconds as a float: secs + nanos / 1e9.
    double as_secs_f64() const { return static_cast<double>(secs) + nanos / 1e9; }
    friend auto operator<=>(const Duration&, const Duration&) = default;
    friend bool operator==(const Duration&, const Duration&) = default;
};

// The execution time of one test; shown as seconds with three decimals ("0.005s").
struct TestExecTime {
    Duration duration;
    std::string to_string() const;
};

// The duration of a whole run; shown as seconds with two decimals ("61.01s").
struct TestSuiteExecTime {
    Duration duration;
    std::string to_string() const;
};

// A warning and a critical time.
struct TimeThreshold {
    Duration warn;
    Duration critical;

    // Reads "WARN_MS,CRITICAL_MS" from the environment variable `name`; nothing when the
    // variable is unset or not UTF-8. A malformed value is a fatal error.
    static std::optional<TimeThreshold> from_env_var(const char* name);
};

// Time reporting and enforcement settings of a run.
struct TestTimeOptions {
    TimeThreshold unit;
    TimeThreshold integration;
    TimeThreshold doctest;
    bool ensure_time = false;

    // Thresholds from ORBA_TEST_TIME_UNIT, ORBA_TEST_TIME_INTEGRATION and ORBA_TEST_TIME_DOCTEST
    // (read in that order), each defaulting to its kind's thresholds.
    static TestTimeOptions new_from_env(bool ensure_time);

    Duration warn_time(const TestDesc& desc) const;
    Duration critical_time(const TestDesc& desc) const;
    // exec_time >= the warning time of the test's kind.
    bool is_warn(const TestDesc& desc, const TestExecTime& exec_time) const;
    // exec_time >= the critical time of the test's kind.
    bool is_critical(const TestDesc& desc, const TestExecTime& exec_time) const;
};

// The default thresholds of a kind: unit 50/100 ms, integration and doc 500/1000 ms,
// unknown 60/120 s.
TimeThreshold default_threshold(TestType type);

} // namespace orbatest
