// Converted by orbatest-port from gtest_sample.cpp.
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
#ifndef ORBATEST_PORT_FIXTURE
#define ORBATEST_PORT_FIXTURE
namespace orbatest_port {
// GoogleTest's fixture base: every converted ORBA_TEST_F body calls SetUp() and TearDown()
// through orbatest_port::Steps.
class Test {
public:
    Test() = default;
    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;
    virtual ~Test() = default;
    void orba_set_up() { SetUp(); }
    void orba_tear_down() { TearDown(); }

protected:
    virtual void SetUp() {}
    virtual void TearDown() {}
};
class Steps {
public:
    explicit Steps(Test& f) : fixture_(f) { fixture_.orba_set_up(); }
    ~Steps() noexcept(false) { fixture_.orba_tear_down(); }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

private:
    Test& fixture_;
};
} // namespace orbatest_port
#endif
#ifndef ORBATEST_PORT_DEATH
#define ORBATEST_PORT_DEATH
#include <string>
namespace orbatest_port {
// A GoogleTest death-test regular expression as the text orbatest looks for in the dying
// process's standard error: "" and ".*" match anything; `.*` at either end is dropped and
// escaped characters are unescaped; of an expression with other operators, the longest plain
// run of characters is kept (a weaker check, never a false failure).
inline std::string death_text(const std::string& regex) {
    std::string best, run;
    const std::string special = ".[]()*+?{}|^$";
    for (std::size_t i = 0; i < regex.size(); ++i) {
        const char c = regex[i];
        if (c == '\\' && i + 1 < regex.size() && special.find(regex[i + 1]) != std::string::npos) {
            run += regex[++i];
            continue;
        }
        if (special.find(c) != std::string::npos || c == '\\') {
            // A quantifier applies to the character before it, which is then optional.
            if ((c == '*' || c == '?' || c == '{') && !run.empty()) run.pop_back();
            if (run.size() > best.size()) best = run;
            run.clear();
            continue;
        }
        run += c;
    }
    return run.size() > best.size() ? run : best;
}
} // namespace orbatest_port
#endif
#line 1 "tests/port/gtest_sample.cpp"
// A small GoogleTest suite for orbatest-port: every construct it converts. The disabled tests
// fail on purpose, each on the line marked "planted: <left> | <right>" (the values its report
// must show), so that the converted suite's reports can be checked against these lines.
#include "orbatest/orbatest.hpp"


#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// using ::testing::ElementsAre;

namespace {
int parse(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return std::stoi(text);
}
bool is_even(int n) { return n % 2 == 0; }
} // namespace

namespace parser_test { ORBA_TEST(ParsesDigits) {
    ORBA_CHECK_EQ(parse("12"), 12);
    ORBA_ASSERT_NE(parse("3"), 4, "three is ", parse("3"));
    ORBA_CHECK_EQ(parse("0"), 0);
    ORBA_CHECK(!(parse("1") == 0));
    ORBA_CHECK_LT(1, 2);
    ORBA_CHECK_GE(2, 2);
    ORBA_CHECK_NEAR(0.1 + 0.2, 0.3, 1e-9);
    ORBA_CHECK_FLOAT_EQ(0.5, 0.5);
    ORBA_CHECK_STREQ("ab", std::string("ab").c_str());
    ORBA_CHECK_STRCASEEQ("AB", "ab");
    ORBA_CHECK_STRNE("a", "b");
    ORBA_CHECK_PRED(is_even, 4);
} }

namespace parser_test { ORBA_TEST(Throws) {
    ORBA_CHECK_THROWS(parse(""), std::invalid_argument);
    ORBA_ASSERT_THROWS(parse(""), std::exception);
    ORBA_CHECK_NO_THROW(parse("1"));
} }

namespace parser_test { ORBA_TEST(Matchers) {
    std::vector<int> v = {1, 2, 3};
    ORBA_CHECK_THAT(v, orbatest::elements_are(1, 2, 3));
    ORBA_CHECK_THAT(std::string("hello"), orbatest::starts_with("he"));
    ORBA_CHECK_THAT(v, orbatest::size_is(3), "three elements");
} }

namespace parser_test { ORBA_TEST(Context) {
    for (int i = 0; i < 2; ++i) {
        ORBA_SCOPED_TRACE("row " + std::to_string(i));
        ORBA_CHECK_GE(i, 0);
    }
    if (parse("1") != 1) ORBA_ADD_FAILURE("parse is broken");
    (void)0;
} }

namespace parser_test { ORBA_TEST(Skips) {
    ORBA_SKIP("not today");
} }

namespace parser_test { ORBA_TEST(Fails, orbatest::ignore) {
    ORBA_CHECK_EQ(parse("7"), 8); // planted: 7 | 8
} }

class StackTest : public orbatest_port::Test {
protected:
    void SetUp() override { items.push_back(1); }
    void TearDown() override { items.clear(); }
    std::vector<int> items{};
};

namespace stack_test { ORBA_TEST_F(StackTest, StartsWithOne) { const orbatest_port::Steps orba_port_steps(*this);
    ORBA_ASSERT_EQ(items.size(), 1u);
    ORBA_CHECK_EQ(items[0], 1);
} }

class SquareTest {};

static const std::vector<int> orba_port_values_square_test = {-2, 0, 3}; namespace square_test { ORBA_TEST_CASES(NotNegative, orba_port_values_square_test, orba_param) { const auto GetParam = [&orba_param]() -> const auto& { return orba_param; }; ORBA_CHECK_GE(GetParam() * GetParam(), 0); } }

/* INSTANTIATE_TEST_SUITE_P(Numbers, SquareTest, ::testing::Values(-2, 0, 3)); (orbatest-port: folded into the tests) */

template <class T> class ZeroTest : public orbatest_port::Test {};
// using ZeroTypes = ::testing::Types<int, long, double>;
/* TYPED_TEST_SUITE(ZeroTest, ZeroTypes); (orbatest-port: folded into the tests) */

namespace zero_test { template <class TypeParam> struct orba_port_DefaultIsZero : ZeroTest<TypeParam> { using TestFixture = ZeroTest<TypeParam>; void orba_body(); }; ORBA_TEST_TYPES(DefaultIsZero, TypeParam, (int, long, double)) { orba_port_DefaultIsZero<TypeParam> orba_fixture; const orbatest_port::Steps orba_port_steps(orba_fixture); orba_fixture.orba_body(); } template <class TypeParam> void orba_port_DefaultIsZero<TypeParam>::orba_body() { ORBA_CHECK_EQ(TypeParam{}, TypeParam(0)); } }

namespace parser_test { ORBA_TEST(Death) {
    ORBA_CHECK_DEATH(abort(), "");
    ORBA_ASSERT_DEATH({ std::fputs("fatal: bad input\n", stderr); std::abort(); }, "fatal: bad input");
    ORBA_CHECK_DEATH(std::abort(), "");
    const char* expected = "Expected Death";
    ORBA_CHECK_DEATH({ std::cerr << "Expected Death. as_bytes"; std::abort(); }, orbatest_port::death_text(expected).c_str());
    ORBA_CHECK_EXIT(std::exit(3), orbatest::exited_with(3), "");
    { ORBA_SCOPED_TRACE("a signal ends it"); ORBA_CHECK_EXIT(std::raise(SIGTERM), orbatest::killed_by(SIGTERM), ""); };

} }

// Templates in operands, headers the framework pulled in (<map>, <iostream>), a multi-line
// declaration and braces on their own lines.
namespace template_test { ORBA_TEST(OperandsWithCommas)

 {
    std::map<int, std::string> names = {{1, "one"}};
    ORBA_CHECK_EQ(names.at(1), "one");
    ORBA_CHECK((std::is_same<int, int>::value));
    ORBA_CHECK_EQ((std::pair<int, int>{1, 2}.second), 2);
    ORBA_CHECK_EQ(std::get<0>(std::make_tuple(1, 2)), 1);
    ORBA_CHECK_EQ(static_cast<long>(names.size()), 1L);

    std::cout << "sizes agree\n";
} }

template <class T> class HolderTest : public orbatest_port::Test {
public:
    using Value = T;

protected:
    void SetUp() override { value = T(7); }
    T value{};
};
// using HolderTypes = ::testing::Types<int, double>;
/* TYPED_TEST_SUITE(HolderTest, HolderTypes); (orbatest-port: folded into the tests) */

namespace holder_test { template <class TypeParam> struct orba_port_SetUpRuns : HolderTest<TypeParam> { using TestFixture = HolderTest<TypeParam>; void orba_body(); }; ORBA_TEST_TYPES(SetUpRuns, TypeParam, (int, double)) { orba_port_SetUpRuns<TypeParam> orba_fixture; const orbatest_port::Steps orba_port_steps(orba_fixture); orba_fixture.orba_body(); } template <class TypeParam> void orba_port_SetUpRuns<TypeParam>::orba_body() {
    ORBA_CHECK_EQ(this->value, TypeParam(7));
    ORBA_CHECK_EQ(sizeof(typename TestFixture::Value), sizeof(TypeParam));
} }

namespace planted_test { ORBA_TEST(Failures, orbatest::ignore)
 {
    const std::vector<int> v = {1, 2};
    ORBA_CHECK_EQ(v.size(), /* planted: 2 | 3 */
              3u);
    ORBA_CHECK_EQ(std::get<1>(std::make_tuple(1, 2)), 5); // planted: 2 | 5
    ORBA_CHECK_EQ(std::string("a,b"), /* planted: "a,b" | "a;b" */
              std::string("a;b"), "a message on its own line");

    ORBA_CHECK_DEATH(std::puts("alive"), ""); // planted: the statement returned |
} }
