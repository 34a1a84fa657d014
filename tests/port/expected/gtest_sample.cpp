// Converted by orbatest-port from gtest_sample.cpp.
#include <vector>
#include "orbatest/orbatest.hpp"
// Added by orbatest-port: GoogleTest's fixture base, whose SetUp() and TearDown() every
// converted ORBA_TEST_F body calls through orbatest_port::Steps.
#ifndef ORBATEST_PORT_SHIM
#define ORBATEST_PORT_SHIM
namespace orbatest_port {
class Test {
public:
    virtual ~Test() = default;
    void orba_set_up() { SetUp(); }
    void orba_tear_down() { TearDown(); }

protected:
    virtual void SetUp() {}
    virtual void TearDown() {}
};
struct Steps {
    Test& fixture;
    explicit Steps(Test& f) : fixture(f) { fixture.orba_set_up(); }
    ~Steps() noexcept(false) { fixture.orba_tear_down(); }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
};
} // namespace orbatest_port
#endif
#line 1 "tests/port/gtest_sample.cpp"
// A small GoogleTest suite for orbatest-port: every construct it converts, and one it cannot.
#include "orbatest/orbatest.hpp"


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
    ORBA_CHECK(parse("0") == 0);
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

// A failing test, disabled: run with --include-ignored to see the report point at this file.
namespace parser_test { ORBA_TEST(Fails, orbatest::ignore) {
    ORBA_CHECK_EQ(parse("7"), 8);
} }

class StackTest : public orbatest_port::Test {
protected:
    void SetUp() override { items.push_back(1); }
    void TearDown() override { items.clear(); }
    std::vector<int> items;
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

namespace zero_test { ORBA_TEST_TYPES(DefaultIsZero, TypeParam, (int, long, double)) { ORBA_CHECK_EQ(TypeParam{}, TypeParam(0)); } }

namespace parser_test { ORBA_TEST(Death) {
    /* orbatest-port: EXPECT_DEATH has no orbatest counterpart: EXPECT_DEATH(abort(), ""); */
} }

// orbatest-port: not converted (search for "orbatest-port:"):
//   tests/port/gtest_sample.cpp:90: EXPECT_DEATH has no orbatest counterpart
