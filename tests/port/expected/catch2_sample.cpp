// Converted by orbatest-port from catch2_sample.cpp.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#include "orbatest/orbatest.hpp"
// Added by orbatest-port: what the converted tests use beside orbatest's own macros.
#ifndef ORBATEST_PORT_APPROX
#define ORBATEST_PORT_APPROX
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
namespace orbatest_port {
// Catch2's and doctest's Approx: equal within a relative epsilon (100 float epsilons by
// default), a scale added to the magnitude and an absolute margin (Catch2). Usable wherever the
// original used it; in a comparison the report shows "Approx( <value> )".
class Approx {
public:
    explicit Approx(double value, bool doctest_rule = false)
        : value_(value), doctest_rule_(doctest_rule), scale_(doctest_rule ? 1.0 : 0.0) {}
    Approx operator()(double value) const {
        Approx a(*this);
        a.value_ = value;
        return a;
    }
    Approx& epsilon(double e) { epsilon_ = e; return *this; }
    Approx& margin(double m) { margin_ = m; return *this; }
    Approx& scale(double s) { scale_ = s; return *this; }
    bool equals(double other) const {
        const double diff = std::fabs(other - value_);
        if (doctest_rule_)
            return diff < epsilon_ * (scale_ + std::max(std::fabs(other), std::fabs(value_)));
        if (other == value_ || diff <= margin_) return true;
        return diff <= epsilon_ * (scale_ + (std::isinf(value_) ? 0.0 : std::fabs(value_)));
    }
    template <class T> friend bool operator==(const T& l, const Approx& r) { return r.equals(static_cast<double>(l)); }
    template <class T> friend bool operator==(const Approx& l, const T& r) { return l.equals(static_cast<double>(r)); }
    template <class T> friend bool operator!=(const T& l, const Approx& r) { return !r.equals(static_cast<double>(l)); }
    template <class T> friend bool operator!=(const Approx& l, const T& r) { return !l.equals(static_cast<double>(r)); }
    template <class T> friend bool operator<=(const T& l, const Approx& r) { return static_cast<double>(l) < r.value_ || r.equals(static_cast<double>(l)); }
    template <class T> friend bool operator<=(const Approx& l, const T& r) { return l.value_ < static_cast<double>(r) || l.equals(static_cast<double>(r)); }
    template <class T> friend bool operator>=(const T& l, const Approx& r) { return static_cast<double>(l) > r.value_ || r.equals(static_cast<double>(l)); }
    template <class T> friend bool operator>=(const Approx& l, const T& r) { return l.value_ > static_cast<double>(r) || l.equals(static_cast<double>(r)); }
    friend std::ostream& operator<<(std::ostream& os, const Approx& a) {
        return os << "Approx( " << a.value_ << " )";
    }

private:
    double value_;
    bool doctest_rule_;
    double epsilon_ = static_cast<double>(std::numeric_limits<float>::epsilon()) * 100;
    double margin_ = 0.0;
    double scale_;
};
// doctest's rule: relative to the larger of both magnitudes, with a scale of 1.
class DoctestApprox : public Approx {
public:
    explicit DoctestApprox(double value) : Approx(value, true) {}
};
} // namespace orbatest_port
#endif
#ifndef ORBATEST_PORT_MESSAGE
#define ORBATEST_PORT_MESSAGE
#include <iostream>
#include <source_location>
#include <sstream>
#include <string>
namespace orbatest_port {
// doctest's MESSAGE and Catch2's WARN: "<file>:<line>: message: <text>" in the test's output
// (shown with its report or with --nocapture); the test goes on.
// The pieces streamed into one text: a message, or Catch2's DYNAMIC_SECTION name.
template <class... Parts> std::string text(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}
template <class... Parts> void message(const std::source_location& where, const Parts&... parts) {
    std::cout << where.file_name() << ':' << where.line() << ": message: " << text(parts...)
              << std::endl;
}
} // namespace orbatest_port
#endif
#line 1 "tests/port/catch2_sample.cpp"
// A small Catch2 suite for orbatest-port: every construct it converts. The hidden tests fail on
// purpose, each on the line marked "planted: <left> | <right>" (the values its report must
// show), so that the converted suite's reports can be checked against these lines.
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
    ORBA_CHECK_EQ((std::vector<int>{1, 2}.size()), 2u);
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
    ORBA_PANIC("never runs"); // planted: never runs |
}

ORBA_TEST(floating_point) {
    ORBA_CHECK_EQ(0.1 + 0.2, orbatest_port::Approx(0.3));
    ORBA_CHECK_EQ(orbatest_port::Approx(0.3), 0.1 + 0.2);
    ORBA_ASSERT_EQ(1.005, orbatest_port::Approx(1.0).epsilon(0.01));
    const auto near_one = orbatest_port::Approx(1.0).margin(0.1);
    ORBA_CHECK_EQ(1.05, near_one);
    ORBA_CHECK(!(1.5 == near_one));
}

template <class T, class U> T convert(U value) { return static_cast<T>(value); }

ORBA_TEST(operands_with_template_arguments) {
    std::map<std::string, int> counts{{"a", 1}};
    ORBA_CHECK((std::is_same<int, int>::value));
    ORBA_CHECK_EQ((convert<int, long>(2L)), 2);
    ORBA_CHECK_GE(std::get<1>(std::make_tuple(1, 2)), 2);
    ORBA_CHECK_EQ(counts.at("a"), 1);

    for (int row = 0; row < 2; ++row) {
        ORBA_SECTION(std::string("row " + std::to_string(row))) { ORBA_CHECK_LT(row, 2); }
    }
    orbatest_port::message(std::source_location::current(), "counted ", counts.size(), " keys");
    std::cout << "done\n";
}

ORBA_TEST_TYPES(pairs_and_floats, TestType, (std::pair<int, int>, float)) {
    ORBA_ASSERT_EQ(TestType{}, TestType{});
}

ORBA_TEST(planted_failures, orbatest::ignore)
 {
    const std::vector<int> v{1, 2};
    ORBA_CHECK_EQ(v.size(), 3u); // planted: 2 | 3
    ORBA_CHECK_EQ((convert<int, double>(2.5)), /* planted: 2 | 3 */
          3);
    ORBA_CHECK_EQ(2.5, orbatest_port::Approx(2.0)); // planted: 2.5 | Approx( 2 )
    ORBA_SECTION("inside a section") {
        ORBA_ASSERT_EQ(std::string("x"), "y"); // planted: "x" | "y"
    }
}

ORBA_PROPERTY(squares_are_not_negative) {
    const int x = orbatest::draw(orbatest::gen::element_of({-3, 0, 7}));
    ORBA_ASSERT_GE(x * x, 0);
}
