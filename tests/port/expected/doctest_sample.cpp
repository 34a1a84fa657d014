// Converted by orbatest-port from doctest_sample.cpp.
#include <vector>
#include "orbatest/orbatest.hpp"
#line 1 "tests/port/doctest_sample.cpp"
// A small doctest suite for orbatest-port: every construct it converts, and one it cannot.
// #define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN (orbatest::main provides main())
#include "orbatest/orbatest.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace {
int parse(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return std::stoi(text);
}
} // namespace

namespace options {
    ORBA_TEST(short_options) {
        ORBA_CHECK_EQ(parse("1"), 1);
        ORBA_CHECK_EQ(parse("2"), 2);
        ORBA_ASSERT_NE(parse("2"), 3);
        ORBA_CHECK(parse("3") == 3, "three");
        ORBA_SECTION("with value") { ORBA_CHECK_EQ(parse("4"), 4); }
        ORBA_SECTION("without value") { ORBA_CHECK(!(parse("5") == 4)); }
    }

    ORBA_TEST(errors) {
        ORBA_ASSERT_THROWS(parse(""), std::invalid_argument, orbatest::eq("empty text"));
        ORBA_CHECK_THROWS(parse(""), std::invalid_argument);
        ORBA_CHECK_NO_THROW(parse("7"));
    }
}

ORBA_TEST(skipped, orbatest::ignore) {
    ORBA_PANIC("never runs");
}

namespace decorated { ORBA_TEST(in_a_suite) {
    ORBA_INFO("value ", 3);
    ORBA_CHECK_EQ(parse("3"), 3);
} }

ORBA_TEST_TYPES(zero_values, T, (int, unsigned)) {
    ORBA_CHECK_EQ(T{}, T(0));
}

ORBA_TEST(scenario_parsing_a_number) {
    ORBA_SECTION("given: the text 12") {
        std::string text = "12";
        ORBA_SECTION("then: it parses") { ORBA_ASSERT_EQ(parse(text), 12); }
    }
}

/* orbatest-port: decorator doctest::timeout(0.5) dropped */ ORBA_TEST(timed) {
    ORBA_CHECK_EQ(parse("1"), 1);
}

// orbatest-port: not converted (search for "orbatest-port:"):
//   tests/port/doctest_sample.cpp:53: decorator doctest::timeout(0.5) dropped
