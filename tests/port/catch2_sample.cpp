// A small Catch2 suite for orbatest-port: every construct it converts. The hidden tests fail on
// purpose, each on the line marked "planted: <left> | <right>" (the values its report must
// show), so that the converted suite's reports can be checked against these lines.
#define CATCH_CONFIG_MAIN
#include <catch2/catch_test_macros.hpp>
#include <catch2/matchers/catch_matchers_string.hpp>

#include <catch2/catch_approx.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
// The explicit check gives empty input a known message, which the tests compare in full; std::stoi
// would throw the same type with its own text.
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

// Catch2 runs the body again for each leaf section, so v starts with two elements every time: push
// makes 3, the nested pop returns to 2, and clear begins from 2 again.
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

// The [.] tag keeps the test out of a default run, so FAIL is reached only when the test is
// selected.
TEST_CASE("Hidden test", "[.]") {
    FAIL("never runs"); // planted: never runs |
}

TEST_CASE("Floating point", "[float]") {
    CHECK(0.1 + 0.2 == Approx(0.3));
    CHECK(Approx(0.3) == 0.1 + 0.2);
    // epsilon is relative: the difference of 0.005 is within 0.01 times 1.0. The margin below is
    // absolute: 1.05 is within 0.1, 1.5 is not.
    REQUIRE(1.005 == Approx(1.0).epsilon(0.01));
    const auto near_one = Approx(1.0).margin(0.1);
    CHECK(1.05 == near_one);
    CHECK_FALSE(1.5 == near_one);
}

// T comes first because it cannot be deduced from the argument.
template <class T, class U> T convert(U value) { return static_cast<T>(value); }

TEST_CASE("Operands with template arguments", "[templates]") {
    std::map<std::string, int> counts{{"a", 1}};
    CHECK(std::is_same<int, int>::value);
    CHECK(convert<int, long>(2L) == 2);
    CHECK(std::get<1>(std::make_tuple(1, 2)) >= 2);
    CHECK(counts.at("a") ==
          1);
    for (int row = 0; row < 2; ++row) {
        // The row number gives each pass of the loop a section name of its own.
        SECTION("row " + std::to_string(row)) { CHECK(row < 2); }
    }
    WARN("counted " << counts.size() << " keys");
    std::cout << "done\n";
}

// The parentheses keep the comma inside pair<int, int> from splitting the type list.
TEMPLATE_TEST_CASE("Pairs and floats", "[template]", (std::pair<int, int>), float) {
    REQUIRE(TestType{} == TestType{});
}

TEST_CASE("Planted failures", "[.planted]")
{
    const std::vector<int> v{1, 2};
    CHECK(v.size() == 3u); // planted: 2 | 3
    // The cast truncates 2.5 to 2, hence the planted 2 against 3.
    CHECK(convert<int, double>(2.5) == // planted: 2 | 3
          3);
    CHECK(2.5 == Approx(2.0)); // planted: 2.5 | Approx( 2 )
    // Reached despite the failures above, because CHECK records a failure and continues.
    SECTION("inside a section") {
        REQUIRE(std::string("x") == "y"); // planted: "x" | "y"
    }
}

TEST_CASE("Squares are not negative", "[generate]") {
    // The test runs once per value, giving the squares 9, 0 and 49.
    const int x = GENERATE(-3, 0, 7);
    REQUIRE(x * x >= 0);
}
