/*
 * Holds the time limits for tests and formats measured durations. Each kind of test has a warn and
 * a critical limit, taken from an environment variable holding two millisecond counts, or from
 * built-in defaults when the variable gives no value. Limits are read when the options are built;
 * later queries pick the pair for a test's type and compare against it. A malformed variable is a
 * fatal error and does not fall back to the default.
 */
#include "time.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "env.hpp"
#include "runtime/panic.hpp"

namespace orbatest {

namespace {

// A decimal number of milliseconds: an optional single '+', then one or more ASCII digits, no
// larger than the largest unsigned 64-bit value.
std::optional<std::uint64_t> parse_millis(std::string_view text) {
    // Only one sign is dropped: "+5" is 5, while "++5" fails at the second plus and "+" alone is
    // left empty.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 passes and gives exactly UINT64_MAX, while digit 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Reports the text of the bad half, not the whole variable. The dereference at the end relies on
// fatal_error not returning.
std::uint64_t millis_or_fatal(const char* name, std::string_view part) {
    const std::optional<std::uint64_t> ms = parse_millis(part);
    if (!ms) {
        runtime::fatal_error("Duration value in variable " + std::string(name) +
                             " is expected to be a number, but got " + std::string(part));
    }
    return *ms;
}

// With 3 decimals 1.5 seconds reads "1.500s", with 2 it reads "1.50s".
std::string format_secs(const Duration& d, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*fs", decimals, d.as_secs_f64());
    return buf;
}

} // namespace

std::string TestExecTime::to_string() const {
    return format_secs(duration, 3);
}

std::string TestSuiteExecTime::to_string() const {
    return format_secs(duration, 2);
}

std::optional<TimeThreshold> TimeThreshold::from_env_var(const char* name) {
    const std::optional<std::string> value = env_var_utf8(name);
    if (!value) return std::nullopt;
    // A view into value, which must stay alive until both halves are parsed.
    const std::string_view text = *value;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        runtime::fatal_error("Duration variable " + std::string(name) +
                             " expected to have 2 numbers separated by comma, but got " +
                             std::string(*value));
    }
    // The split is at the first comma and the halves are not trimmed. "50,100,200" leaves
    // "100,200" as the second half, which is refused for its comma, and "50, 100" is refused for
    // its space.
    const std::uint64_t warn = millis_or_fatal(name, text.substr(0, comma));
    const std::uint64_t critical = millis_or_fatal(name, text.substr(comma + 1));
    // Equal limits are accepted; a test reaching them is then over both at once.
    if (warn > critical) {
        runtime::fatal_error("Test execution warn time should be less or equal to the critical time");
    }
    return TimeThreshold{Duration::from_millis(warn), Duration::from_millis(critical)};
}

TimeThreshold default_threshold(TestType type) {
    switch (type) {
    case TestType::UnitTest:
        return {Duration::from_millis(50), Duration::from_millis(100)};
    case TestType::IntegrationTest:
    case TestType::DocTest:
        return {Duration::from_millis(500), Duration::from_millis(1000)};
    case TestType::Unknown:
        break;
    }
    // Tests of unknown type get much wider limits, and no environment variable changes them.
    return {Duration::from_secs(60), Duration::from_secs(120)};
}

TestTimeOptions TestTimeOptions::new_from_env(bool ensure_time) {
    TestTimeOptions opts;
    // Read one after the other, so a malformed unit value is reported before the others are read.
    opts.unit = TimeThreshold::from_env_var("ORBA_TEST_TIME_UNIT")
                    .value_or(default_threshold(TestType::UnitTest));
    opts.integration = TimeThreshold::from_env_var("ORBA_TEST_TIME_INTEGRATION")
                           .value_or(default_threshold(TestType::IntegrationTest));
    opts.doctest = TimeThreshold::from_env_var("ORBA_TEST_TIME_DOCTEST")
                       .value_or(default_threshold(TestType::DocTest));
    opts.ensure_time = ensure_time;
    return opts;
}

namespace {

const TimeThreshold& threshold_for(const TestTimeOptions& opts, TestType type) {
    // Static because the function returns a reference, which must not point at a temporary. The
    // other cases refer into opts, so their result is valid only as long as opts is.
    static const TimeThreshold unknown = default_threshold(TestType::Unknown);
    switch (type) {
    case TestType::UnitTest: return opts.unit;
    case TestType::IntegrationTest: return opts.integration;
    case TestType::DocTest: return opts.doctest;
    case TestType::Unknown: break;
    }
    return unknown;
}

} // namespace

Duration TestTimeOptions::warn_time(const TestDesc& desc) const {
    return threshold_for(*this, desc.test_type).warn;
}

Duration TestTimeOptions::critical_time(const TestDesc& desc) const {
    return threshold_for(*this, desc.test_type).critical;
}

// The limit itself counts as reached: with the default unit limits, a test taking exactly 50 ms is
// a warning and 49 ms is not.
bool TestTimeOptions::is_warn(const TestDesc& desc, const TestExecTime& exec_time) const {
    return exec_time.duration >= warn_time(desc);
}

// Inclusive like is_warn. It ignores ensure_time, which calc_result checks before letting this
// fail a test.
bool TestTimeOptions::is_critical(const TestDesc& desc, const TestExecTime& exec_time) const {
    return exec_time.duration >= critical_time(desc);
}

} // namespace orbatest
