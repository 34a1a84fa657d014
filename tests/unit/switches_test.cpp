// The stable run switches and ORBA_TEST_TIMEOUT: what each value means, and the error, naming
// the variable and the value, for every value that means nothing.
#include <chrono>
#include <optional>
#include <string>

#include "glob/glob.hpp"
#include "orbatest/orbatest.hpp"
#include "switches/switches.hpp"

namespace switches {

using namespace orbatest::switches;

// A null pointer stands for an unset variable and "" for one that is set but empty, so the cases
// can cover both.
std::optional<std::string> var(const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// "order=..., fail_fast, max=N, time" of the parsed switches, or "error: <text>".
std::string show(const char* order, const char* fail_fast, const char* max, const char* time) {
    // All four arguments have the same type, so swapping two of them would still compile; the
    // order here must follow the one parse_run_switches expects.
    auto parsed = parse_run_switches(var(order), var(fail_fast), var(max), var(time));
    if (!parsed) return "error: " + parsed.error();
    std::string out = parsed->random_order ? "random" : "declared";
    // The seed is shown only when one was given, which keeps a plain "random" apart from
    // "random:42".
    if (parsed->seed) out += ":" + std::to_string(*parsed->seed);
    if (parsed->fail_fast) out += " fail_fast";
    // Zero prints nothing here, and the parser refuses a written "0", so a limit the user gave
    // shows up in the text.
    if (parsed->max_failures) out += " max=" + std::to_string(parsed->max_failures);
    if (parsed->report_time) out += " time";
    return out;
}

ORBA_TEST(run_switches) {
    struct Case {
        const char* order;
        const char* fail_fast;
        const char* max;
        const char* time;
        std::string expected;
    };
    // The switches go by presence rather than by meaning: "false" and "yes" turn one on, while
    // "0", an empty value and an unset one leave it off. The long seed is the largest unsigned
    // 64-bit number, and "+2" shows that a leading plus is accepted.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "declared"},
        {"", "", "", "", "declared"},
        {"declared", "0", nullptr, "0", "declared"},
        {"random", "1", "3", "yes", "random fail_fast max=3 time"},
        {"random:42", "false", nullptr, nullptr, "random:42 fail_fast"},
        {"random:18446744073709551615", nullptr, "+2", nullptr,
         "random:18446744073709551615 max=2"},
        {"Random", nullptr, nullptr, nullptr,
         "error: ORBA_TEST_ORDER is `Random`, should be `declared`, `random` or `random:<seed>`"},
        {"random:", nullptr, nullptr, nullptr,
         "error: ORBA_TEST_ORDER is `random:`: the seed must be a number (cannot parse integer "
         "from empty string)"},
        {nullptr, nullptr, "0", nullptr,
         "error: ORBA_TEST_MAX_FAILURES is `0`, should be a number above 0"},
        {nullptr, nullptr, "-1", nullptr,
         "error: ORBA_TEST_MAX_FAILURES is `-1`, should be a number above 0"},
    };
    for (const Case& c : cases) {
        ORBA_CHECK_EQ(show(c.order, c.fail_fast, c.max, c.time), c.expected);
    }
}

ORBA_TEST(time_limit) {
    using std::chrono::nanoseconds;
    // An unset variable gives a zero duration, while a written "0" is refused below.
    ORBA_ASSERT_EQ(parse_time_limit(std::nullopt).value(), nanoseconds{0});
    ORBA_ASSERT_EQ(parse_time_limit("2.5").value(), nanoseconds{2'500'000'000});
    ORBA_ASSERT_EQ(parse_time_limit("300").value(), nanoseconds{300'000'000'000});
    // Besides plain nonsense, this holds forms that other number parsers accept: an exponent, a
    // leading space, and a well-formed number that is too large.
    for (const char* bad : {"", "abc", "0", "-1", ".", "1.2.3", "1e3", "1000000001", " 5"}) {
        auto parsed = parse_time_limit(std::string(bad));
        ORBA_CHECK(!parsed, "value ", bad);
        if (!parsed) {
            ORBA_CHECK_EQ(parsed.error(), "ORBA_TEST_TIMEOUT is `" + std::string(bad) +
                                              "`, should be a positive number of seconds");
        }
    }
}

ORBA_TEST(globs) {
    using orbatest::glob::glob_matches;
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"suite::*", "suite::a::b", true},
        {"suite::*", "suite", false},
        {"*::t??", "alpha::two", true},
        {"*::t??", "alpha::three", false},
        {"a*e", "alpha::one", true},
        {"a*e", "alpha::ones", false},
        {"*", "", true},
        {"?", "", false},
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**a", "bba", true},
        {"x", "x", true},
    };
    for (const Case& c : cases) {
        ORBA_CHECK_EQ(glob_matches(c.pattern, c.text), c.matches, c.pattern, " on ", c.text);
    }
}

} // namespace switches
