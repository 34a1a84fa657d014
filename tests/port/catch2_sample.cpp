// A small Catch2 suite for orbatest-port: every construct it converts, and one it cannot.
#define CATCH_CONFIG_MAIN
#include <catch2/catch_test_macros.hpp>
#include <catch2/matchers/catch_matchers_string.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
int parse(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return std::stoi(text);
}
} // namespace

TEST_CASE("Parser reads digits", "[parser]") {
    REQUIRE(parse("12") == 12);
    CHECK(parse("3") != 4);
    CHECK(parse("1") >= 1);
    CHECK_FALSE(parse("1") == 0);
    CHECK(!std::string("x").empty());
    CHECK(std::vector<int>{1, 2}.size() == 2u);
}

TEST_CASE("Parser throws", "[parser][errors]") {
    REQUIRE_THROWS_AS(parse(""), std::invalid_argument);
    CHECK_THROWS_WITH(parse(""), "empty text");
    CHECK_THROWS(parse(""));
    REQUIRE_NOTHROW(parse("1"));
    REQUIRE_THAT(std::string("hello"), Catch::Matchers::StartsWith("he"));
}

TEST_CASE("A vector grows", "[vector]") {
    std::vector<int> v(2);
    INFO("size is " << v.size());
    SECTION("push") {
        v.push_back(1);
        REQUIRE(v.size() == 3u);
        SECTION("and pop") {
            v.pop_back();
            CHECK(v.size() == 2u);
        }
    }
    SECTION("clear") {
        v.clear();
        CAPTURE(v.size());
        REQUIRE(v.empty());
    }
}

SCENARIO("Counting up", "[bdd]") {
    GIVEN("a counter at zero") {
        int counter = 0;
        WHEN("it is incremented") {
            ++counter;
            THEN("it is one") { REQUIRE(counter == 1); }
        }
    }
}

TEMPLATE_TEST_CASE("Default values are zero", "[template]", int, long) {
    REQUIRE(TestType{} == TestType(0));
}

struct Fixture {
    int answer = 42;
};

TEST_CASE_METHOD(Fixture, "Fixture members are reachable", "[fixture]") {
    REQUIRE(answer == 42);
}

TEST_CASE("Hidden test", "[.]") {
    FAIL("never runs");
}

TEST_CASE("Floating point", "[float]") {
    CHECK(0.1 + 0.2 == Approx(0.3));
}

TEST_CASE("Squares are not negative", "[generate]") {
    const int x = GENERATE(-3, 0, 7);
    REQUIRE(x * x >= 0);
}
