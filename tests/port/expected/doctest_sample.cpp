// Converted by orbatest-port from doctest_sample.cpp.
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
#line 1 "tests/port/doctest_sample.cpp"
// A small doctest suite for orbatest-port: every construct it converts. The skipped tests fail
// on purpose, each on the line marked "planted: <left> | <right>" (the values its report must
// show), so that the converted suite's reports can be checked against these lines.
// #define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN (orbatest::main provides main())
#include "orbatest/orbatest.hpp"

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

namespace options {
    ORBA_TEST(short_options) {
        ORBA_CHECK_EQ(parse("1"), 1);
        ORBA_CHECK_EQ(parse("2"), 2);
        ORBA_ASSERT_NE(parse("2"), 3);
        ORBA_CHECK_EQ(parse("3"), 3, "three");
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
    ORBA_PANIC("never runs"); // planted: never runs |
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

ORBA_TEST(templates_and_approximations) {
    ORBA_CHECK((std::is_same<int, int>::value));
    ORBA_CHECK_EQ(0.1 + 0.2, orbatest_port::DoctestApprox(0.3));
    ORBA_CHECK_EQ(1.005, orbatest_port::DoctestApprox(1.0).epsilon(0.01));
    ORBA_CHECK_EQ((std::map<int, int>{{1, 2}}.at(1)), 2);
    orbatest_port::message(std::source_location::current(), "checked ", 4, " values");
    for (const char* name : {"a", "b"}) {
        ORBA_SECTION(std::string(name)) { ORBA_CHECK_EQ(std::string(name).size(), 1u); }
    }
}

namespace planted
 {
    ORBA_TEST(failures, orbatest::ignore)

 {
        ORBA_CHECK_EQ(parse("2"), 3); // planted: 2 | 3
        ORBA_CHECK_EQ(0.5, orbatest_port::DoctestApprox(0.25)); // planted: 0.5 | Approx( 0.25 )
        ORBA_CHECK_EQ(std::make_pair(1, 2).second, /* planted: 2 | 4 */
              4);
        ORBA_SECTION("sub") { ORBA_ASSERT_EQ(std::string("p"), "q"); } // planted: "p" | "q"
    }
}
