// Samples of docs/writing-tests.md.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace parser::tests {

ORBA_TEST(splits_on_commas) {
    std::string text = "a,b";
    // The comma follows one character, so find returns index 1; the unsigned literal matches the
    // unsigned result.
    ORBA_ASSERT_EQ(text.find(','), 1u);
}

} // namespace parser::tests

namespace {

// In an anonymous namespace: the name is just "at_top_level".
ORBA_TEST(at_top_level) {}

} // namespace

namespace attributes {

ORBA_TEST(slow_network_check, orbatest::ignore) {
    // runs only with --ignored or --include-ignored
}

ORBA_TEST(flaky_on_ci, orbatest::ignore("waits for the mock server")) {}

// The exception leaving the body counts as the expected panic, and no text is required of it.
ORBA_TEST(rejects_empty_input, orbatest::should_panic) {
    throw std::invalid_argument("empty input");
}

// With three elements, 3 > 7 is false, and the assertion's message contains the expected "index
// 7".
ORBA_TEST(reports_the_index, orbatest::should_panic("index 7")) {
    std::vector<int> v(3);
    ORBA_ASSERT(v.size() > 7, "index 7 is out of range");
}

ORBA_TEST(end_to_end_import, orbatest::integration_test) {}

ORBA_TEST(ignored_integration, orbatest::integration_test, orbatest::ignore("needs a database")) {}

ORBA_TEST(rebuilds_the_index, orbatest::tags("slow", "db")) {}

} // namespace attributes

namespace assertions {

ORBA_TEST(all_three) {
    std::vector<int> values{1, 2, 3};
    int runs = 2;
    ORBA_ASSERT(!values.empty());
    ORBA_ASSERT(values.size() == 3, "got ", values.size(), " values");
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    ORBA_ASSERT_EQ(values, (std::vector<int>{1, 2, 3}));
    ORBA_ASSERT_NE(values.front(), values.back(), "after ", runs, " runs");
}

// The left operand evaluates to 5, so the failure report contains "left: 5" and the test passes
// because the comparison fails.
ORBA_TEST(shows_both_sides, orbatest::should_panic("left: 5")) {
    ORBA_ASSERT_EQ(2 + 3, 6);
}

} // namespace assertions

namespace outcomes {

std::map<std::string, int> load_config() {
    return {{"port", 8080}};
}

ORBA_TEST_OUTCOME(config_has_a_port) {
    auto config = load_config();
    // This check must come before operator[], which would insert a missing port as 0 and make the
    // next line report "port 0" instead.
    if (!config.contains("port")) return orbatest::failure("no port in the configuration");
    if (config["port"] <= 0) return orbatest::failure("port " + std::to_string(config["port"]));
    return orbatest::ok();
}

} // namespace outcomes

namespace panics {

ORBA_TEST(with_a_static_text, orbatest::should_panic("unreachable state")) {
    orbatest::panic("unreachable state");
}

// The panic's arguments are joined into "unexpected code 42", which contains the expected text.
ORBA_TEST(with_a_built_text, orbatest::should_panic("code 42")) {
    int code = 42;
    ORBA_PANIC("unexpected code ", code);
}

ORBA_TEST(with_a_value, orbatest::should_panic) {
    orbatest::panic_any(404);
}

} // namespace panics
