// Converted by orbatest-port from catch2_sample.cpp.
#include <vector>
#include "orbatest/orbatest.hpp"
#line 1 "tests/port/catch2_sample.cpp"
// A small Catch2 suite for orbatest-port: every construct it converts, and one it cannot.
// #define CATCH_CONFIG_MAIN (orbatest::main provides main())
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

ORBA_TEST(parser_reads_digits) {
    ORBA_ASSERT_EQ(parse("12"), 12);
    ORBA_CHECK_NE(parse("3"), 4);
    ORBA_CHECK_GE(parse("1"), 1);
    ORBA_CHECK(!(parse("1") == 0));
    ORBA_CHECK(!std::string("x").empty());
    ORBA_CHECK((std::vector<int>{1, 2}.size() == 2u));
}

ORBA_TEST(parser_throws) {
    ORBA_ASSERT_THROWS(parse(""), std::invalid_argument);
    ORBA_CHECK_THROWS(parse(""), std::exception, orbatest::eq("empty text"));
    ORBA_CHECK_THROWS(parse(""), std::exception);
    ORBA_ASSERT_NO_THROW(parse("1"));
    ORBA_ASSERT_THAT(std::string("hello"), orbatest::starts_with("he"));
}

ORBA_TEST(a_vector_grows) {
    std::vector<int> v(2);
    ORBA_INFO("size is ", v.size());
    ORBA_SECTION("push") {
        v.push_back(1);
        ORBA_ASSERT_EQ(v.size(), 3u);
        ORBA_SECTION("and pop") {
            v.pop_back();
            ORBA_CHECK_EQ(v.size(), 2u);
        }
    }
    ORBA_SECTION("clear") {
        v.clear();
        ORBA_CAPTURE(v.size());
        ORBA_ASSERT(v.empty());
    }
}

ORBA_TEST(scenario_counting_up) {
    ORBA_SECTION("given: a counter at zero") {
        int counter = 0;
        ORBA_SECTION("when: it is incremented") {
            ++counter;
            ORBA_SECTION("then: it is one") { ORBA_ASSERT_EQ(counter, 1); }
        }
    }
}

ORBA_TEST_TYPES(default_values_are_zero, TestType, (int, long)) {
    ORBA_ASSERT_EQ(TestType{}, TestType(0));
}

struct Fixture {
    int answer = 42;
};

ORBA_TEST_F(Fixture, fixture_members_are_reachable) {
    ORBA_ASSERT_EQ(answer, 42);
}

ORBA_TEST(hidden_test, orbatest::ignore) {
    ORBA_PANIC("never runs");
}

ORBA_TEST(floating_point) {
    /* orbatest-port: Approx has no counterpart: use ORBA_ASSERT_NEAR or orbatest::near: CHECK(0.1 + 0.2 == Approx(0.3)); */
}

ORBA_PROPERTY(squares_are_not_negative) {
    const int x = orbatest::draw(orbatest::gen::element_of({-3, 0, 7}));
    ORBA_ASSERT_GE(x * x, 0);
}

// orbatest-port: not converted (search for "orbatest-port:"):
//   tests/port/catch2_sample.cpp:79: Approx has no counterpart: use ORBA_ASSERT_NEAR or orbatest::near
