// A small GoogleTest suite for orbatest-port: every construct it converts. The disabled tests
// fail on purpose, each on the line marked "planted: <left> | <right>" (the values its report
// must show), so that the converted suite's reports can be checked against these lines.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {
// Empty text gets its own exception so the message is known. Other input goes to std::stoi, which
// also throws std::invalid_argument without leading digits and std::out_of_range when the number
// does not fit an int.
int parse(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return std::stoi(text);
}
bool is_even(int n) { return n % 2 == 0; }
} // namespace

TEST(ParserTest, ParsesDigits) {
    EXPECT_EQ(parse("12"), 12);
    // The streamed text is evaluated only when the assertion fails, so the second parse("3")
    // normally does not run.
    ASSERT_NE(parse("3"), 4) << "three is " << parse("3");
    EXPECT_TRUE(parse("0") == 0);
    EXPECT_FALSE(parse("1") == 0);
    EXPECT_LT(1, 2);
    EXPECT_GE(2, 2);
    // In binary doubles 0.1 + 0.2 is slightly more than 0.3, so an exact comparison would fail
    // here.
    EXPECT_NEAR(0.1 + 0.2, 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(0.5, 0.5);
    EXPECT_STREQ("ab", std::string("ab").c_str());
    EXPECT_STRCASEEQ("AB", "ab");
    EXPECT_STRNE("a", "b");
    EXPECT_PRED1(is_even, 4);
}

TEST(ParserTest, Throws) {
    EXPECT_THROW(parse(""), std::invalid_argument);
    ASSERT_ANY_THROW(parse(""));
    EXPECT_NO_THROW(parse("1"));
}

TEST(ParserTest, Matchers) {
    std::vector<int> v = {1, 2, 3};
    EXPECT_THAT(v, ElementsAre(1, 2, 3));
    EXPECT_THAT(std::string("hello"), ::testing::StartsWith("he"));
    EXPECT_THAT(v, ::testing::SizeIs(3)) << "three elements";
}

TEST(ParserTest, Context) {
    for (int i = 0; i < 2; ++i) {
        // The trace lives until the end of the iteration, so a failure in row 1 does not also
        // mention row 0.
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_GE(i, 0);
    }
    if (parse("1") != 1) ADD_FAILURE() << "parse is broken";
    SUCCEED();
}

TEST(ParserTest, Skips) {
    GTEST_SKIP() << "not today";
}

TEST(ParserTest, DISABLED_Fails) {
    EXPECT_EQ(parse("7"), 8); // planted: 7 | 8
}

class StackTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture object and SetUp runs before its body, hence exactly one
    // item.
    void SetUp() override { items.push_back(1); }
    void TearDown() override { items.clear(); }
    std::vector<int> items{};
};

TEST_F(StackTest, StartsWithOne) {
    // This must be the ASSERT form: it leaves the test on an empty vector, before items[0] would
    // read out of bounds.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], 1);
}

class SquareTest : public ::testing::TestWithParam<int> {};

// Runs once per instantiated value: -2, 0 and 3 give the squares 4, 0 and 9.
TEST_P(SquareTest, NotNegative) { EXPECT_GE(GetParam() * GetParam(), 0); }

INSTANTIATE_TEST_SUITE_P(Numbers, SquareTest, ::testing::Values(-2, 0, 3));

template <class T> class ZeroTest : public ::testing::Test {};
using ZeroTypes = ::testing::Types<int, long, double>;
TYPED_TEST_SUITE(ZeroTest, ZeroTypes);

TYPED_TEST(ZeroTest, DefaultIsZero) { EXPECT_EQ(TypeParam{}, TypeParam(0)); }

TEST(ParserTest, Death) {
    EXPECT_DEATH(abort(), "");
    ASSERT_DEATH({ std::fputs("fatal: bad input\n", stderr); std::abort(); }, "^fatal: bad input");
    EXPECT_DEATH(std::abort(), ".*");
    const char* expected = "Expected Death";
    // The pattern is a variable here, not a literal, and needs to match only part of the standard
    // error output.
    EXPECT_DEATH({ std::cerr << "Expected Death. as_bytes"; std::abort(); }, expected);
    EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(std::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "")
        << "a signal ends it";
}

// Templates in operands, headers the framework pulled in (<map>, <iostream>), a multi-line
// declaration and braces on their own lines.
TEST(TemplateTest,
     OperandsWithCommas)
{
    std::map<int, std::string> names = {{1, "one"}};
    EXPECT_EQ(names.at(1), "one");
    // The extra parentheses keep the preprocessor from splitting the operand at the comma between
    // the template arguments.
    EXPECT_TRUE((std::is_same<int, int>::value));
    EXPECT_EQ((std::pair<int, int>{1, 2}.second), 2);
    EXPECT_TRUE(std::get<0>(std::make_tuple(1, 2)) == 1);
    EXPECT_EQ(static_cast<long>(names.size()),
              1L);
    std::cout << "sizes agree\n";
}

template <class T> class HolderTest : public ::testing::Test {
public:
    using Value = T;

protected:
    // The member starts as T{}, which is zero, so finding 7 in the test proves that SetUp ran.
    void SetUp() override { value = T(7); }
    T value{};
};
using HolderTypes = ::testing::Types<int, double>;
TYPED_TEST_SUITE(HolderTest, HolderTypes);

TYPED_TEST(HolderTest, SetUpRuns) {
    // The base class depends on TypeParam, so its members are found only through this->.
    EXPECT_EQ(this->value, TypeParam(7));
    EXPECT_EQ(sizeof(typename TestFixture::Value), sizeof(TypeParam));
}

TEST(PlantedTest, DISABLED_Failures)
{
    const std::vector<int> v = {1, 2};
    EXPECT_EQ(v.size(), // planted: 2 | 3
              3u);
    EXPECT_TRUE(std::get<1>(std::make_tuple(1, 2)) == 5); // planted: 2 | 5
    EXPECT_EQ(std::string("a,b"), // planted: "a,b" | "a;b"
              std::string("a;b"))
        << "a message on its own line";
    // std::puts returns normally, so the child process does not die and the expectation fails.
    EXPECT_DEATH(std::puts("alive"), ""); // planted: the statement returned |
}
