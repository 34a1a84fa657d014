// A small GoogleTest suite for orbatest-port: every construct it converts, and one it cannot.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {
int parse(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return std::stoi(text);
}
bool is_even(int n) { return n % 2 == 0; }
} // namespace

TEST(ParserTest, ParsesDigits) {
    EXPECT_EQ(parse("12"), 12);
    ASSERT_NE(parse("3"), 4) << "three is " << parse("3");
    EXPECT_TRUE(parse("0") == 0);
    EXPECT_FALSE(parse("1") == 0);
    EXPECT_LT(1, 2);
    EXPECT_GE(2, 2);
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
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_GE(i, 0);
    }
    if (parse("1") != 1) ADD_FAILURE() << "parse is broken";
    SUCCEED();
}

TEST(ParserTest, Skips) {
    GTEST_SKIP() << "not today";
}

// A failing test, disabled: run with --include-ignored to see the report point at this file.
TEST(ParserTest, DISABLED_Fails) {
    EXPECT_EQ(parse("7"), 8);
}

class StackTest : public ::testing::Test {
protected:
    void SetUp() override { items.push_back(1); }
    void TearDown() override { items.clear(); }
    std::vector<int> items;
};

TEST_F(StackTest, StartsWithOne) {
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], 1);
}

class SquareTest : public ::testing::TestWithParam<int> {};

TEST_P(SquareTest, NotNegative) { EXPECT_GE(GetParam() * GetParam(), 0); }

INSTANTIATE_TEST_SUITE_P(Numbers, SquareTest, ::testing::Values(-2, 0, 3));

template <class T> class ZeroTest : public ::testing::Test {};
using ZeroTypes = ::testing::Types<int, long, double>;
TYPED_TEST_SUITE(ZeroTest, ZeroTypes);

TYPED_TEST(ZeroTest, DefaultIsZero) { EXPECT_EQ(TypeParam{}, TypeParam(0)); }

TEST(ParserTest, Death) {
    EXPECT_DEATH(abort(), "");
}
