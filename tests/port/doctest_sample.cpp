// A small doctest suite for orbatest-port: every construct it converts. The skipped tests fail
// on purpose, each on the line marked "planted: <left> | <right>" (the values its report must
// show), so that the converted suite's reports can be checked against these lines.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include <map>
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
    FAIL("never runs"); // planted: never runs |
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

TEST_CASE("templates and approximations") {
    CHECK_UNARY(std::is_same<int, int>::value);
    CHECK_EQ(0.1 + 0.2, doctest::Approx(0.3));
    CHECK(1.005 == doctest::Approx(1.0).epsilon(0.01));
    CHECK(std::map<int, int>{{1, 2}}.at(1) == 2);
    MESSAGE("checked " << 4 << " values");
    for (const char* name : {"a", "b"}) {
        SUBCASE(name) { CHECK(std::string(name).size() == 1u); }
    }
}

TEST_SUITE("planted")
{
    TEST_CASE("failures"
              * doctest::skip())
    {
        CHECK_EQ(parse("2"), 3); // planted: 2 | 3
        CHECK(0.5 == doctest::Approx(0.25)); // planted: 0.5 | Approx( 0.25 )
        CHECK(std::make_pair(1, 2).second == // planted: 2 | 4
              4);
        SUBCASE("sub") { REQUIRE_EQ(std::string("p"), "q"); } // planted: "p" | "q"
    }
}
