// A small doctest suite for orbatest-port: every construct it converts, and one it cannot.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
int parse(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return std::stoi(text);
}
} // namespace

TEST_SUITE("options") {
    TEST_CASE("short options") {
        CHECK(parse("1") == 1);
        CHECK_EQ(parse("2"), 2);
        REQUIRE_NE(parse("2"), 3);
        CHECK_MESSAGE(parse("3") == 3, "three");
        SUBCASE("with value") { CHECK(parse("4") == 4); }
        SUBCASE("without value") { CHECK_FALSE(parse("5") == 4); }
    }

    TEST_CASE("errors") {
        REQUIRE_THROWS_WITH_AS(parse(""), "empty text", std::invalid_argument);
        CHECK_THROWS_AS(parse(""), std::invalid_argument);
        CHECK_NOTHROW(parse("7"));
    }
}

TEST_CASE("skipped" * doctest::skip()) {
    FAIL("never runs");
}

TEST_CASE("in a suite" * doctest::test_suite("decorated")) {
    INFO("value ", 3);
    CHECK(parse("3") == 3);
}

TEST_CASE_TEMPLATE("zero values", T, int, unsigned) {
    CHECK(T{} == T(0));
}

SCENARIO("parsing a number") {
    GIVEN("the text 12") {
        std::string text = "12";
        THEN("it parses") { REQUIRE(parse(text) == 12); }
    }
}

TEST_CASE("timed" * doctest::timeout(0.5)) {
    CHECK(parse("1") == 1);
}
