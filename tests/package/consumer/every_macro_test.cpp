// Every macro of orbatest in the ways users write them, compiled with the strictest common
// warnings and -Werror: the headers must not make a user's build fail. Every test here passes.

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace strict {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
// Found by argument-dependent lookup, so it has to stay in Point's own namespace; the values test
// expects "3,4" for Point{3, 4}.
void orba_print(std::ostream& os, const Point& p) { os << p.x << ',' << p.y; }

struct Handle {
    std::uint16_t id = 0;
    bool operator==(const Handle&) const = default;
};

// Has neither an orba_print nor a printer here, so comparing two Modes shows that an assertion
// compiles for an enum without a text form of its own.
enum class Mode : std::uint8_t { off, on };

// Returns the length of the text, not a number read from it: parse("ab") is 2. The empty text is
// the one input that throws, which the exception tests below rely on.
int parse(std::string_view text) {
    if (text.empty()) throw std::invalid_argument("empty text");
    return static_cast<int>(text.size());
}

} // namespace strict

// A specialisation cannot be declared inside namespace strict, hence the closed and reopened
// namespace. It must also come before the first use that would instantiate the general printer for
// Handle.
template <> struct orbatest::printer<strict::Handle> {
    static void print(std::ostream& os, const strict::Handle& h) { os << "handle " << h.id; }
};

namespace strict {

ORBA_TEST(assertions) {
    unsigned count = 3;
    std::size_t size = 2;
    int minus_one = -1;
    ORBA_ASSERT(count == 3u);
    ORBA_ASSERT(count > 2, "count is ", count);
    // Integers of mixed signedness: compared by value, no -Wsign-compare.
    ORBA_ASSERT_EQ(count, 3);
    ORBA_ASSERT_NE(size, minus_one);
    // The built-in < would turn -1 into the largest unsigned value and yield false; by value, -1 <
    // 3 holds.
    ORBA_ASSERT_LT(minus_one, count);
    ORBA_ASSERT_LE(size, 2);
    ORBA_ASSERT_GT(count, minus_one, "mixed");
    ORBA_ASSERT_GE(std::uint8_t{200}, std::int8_t{-1});
    ORBA_ASSERT_EQ('a', 97);
    ORBA_ASSERT_EQ(std::string("x"), "x");
    // In binary floating point 0.1 + 0.2 is slightly more than 0.3, so an exact comparison would
    // fail here.
    ORBA_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-12);
    // Mixes unsigned, float and double: 3 and 3.1 are about 0.1 apart, within 0.25.
    ORBA_ASSERT_NEAR(count, 3.1f, 0.25);
    ORBA_ASSERT_FLOAT_EQ(0.1 + 0.2, 0.3);
    ORBA_ASSERT_FLOAT_EQ(1.0f, 1);
    ORBA_ASSERT_THROWS(parse(""), std::invalid_argument);
    // parse throws invalid_argument, which derives from logic_error, so naming the base class has
    // to match as well.
    ORBA_ASSERT_THROWS(parse(""), std::logic_error, "empty");
    // Nested: the macros' own variables do not shadow each other.
    ORBA_ASSERT_THROWS(
        {
            ORBA_CHECK_THROWS(parse(""), std::exception);
            throw 1;
        },
        int);
    ORBA_ASSERT_NO_THROW(parse("x"));
    ORBA_ASSERT_NO_THROW(ORBA_ASSERT_THROWS(parse(""), std::exception));
}

ORBA_TEST(checks) {
    unsigned count = 3;
    long minus_one = -1;
    ORBA_CHECK(count == 3u);
    ORBA_CHECK(count > 2, "count is ", count);
    ORBA_CHECK_EQ(count, 3);
    ORBA_CHECK_NE(count, minus_one);
    ORBA_CHECK_LT(minus_one, count);
    ORBA_CHECK_LE(count, 3);
    ORBA_CHECK_GT(count, minus_one);
    ORBA_CHECK_GE(count, 3, "with a message");
    ORBA_CHECK_NEAR(1.0, 1.05, 0.1);
    ORBA_CHECK_FLOAT_EQ(2.0f, 2.0f);
    float half = 0.5f;
    // 0.5 and 2 are exact in binary, so float and int can be compared for equality without a
    // tolerance.
    ORBA_CHECK_EQ(half * 4, 2);
    ORBA_CHECK_LT(half, count);
    ORBA_CHECK_THROWS(parse(""), std::invalid_argument, "empty");
    ORBA_CHECK_THROWS(parse(""), std::exception);
    ORBA_CHECK_NO_THROW(parse("x"));
    // Joined at once, so the check made on the other thread is over before the test ends.
    std::thread([] { ORBA_CHECK_EQ(6 * 7, 42); }).join();
}

ORBA_TEST(values) {
    // The outer parentheses are needed because the preprocessor does not group by braces: the
    // comma in Point{1, 2} would split the macro's arguments. Handle{7} has no comma and needs
    // none.
    ORBA_ASSERT_EQ((Point{1, 2}), (Point{1, 2}));
    ORBA_ASSERT_EQ(Handle{7}, Handle{7});
    ORBA_ASSERT_EQ(Mode::on, Mode::on);
    ORBA_ASSERT_EQ(std::optional<int>(1), 1);
    ORBA_ASSERT_EQ((std::pair<int, char>(1, 'a')), (std::pair<int, char>(1, 'a')));
    ORBA_ASSERT_EQ(std::make_tuple(1, 2.5, "x"), std::make_tuple(1, 2.5, "x"));
    ORBA_ASSERT_EQ((std::variant<int, std::string>(1)), (std::variant<int, std::string>(1)));
    ORBA_ASSERT_EQ((std::map<int, int>{{1, 2}}), (std::map<int, int>{{1, 2}}));
    ORBA_ASSERT_EQ((std::vector<std::uint8_t>{1, 2}), (std::vector<std::uint8_t>{1, 2}));
    ORBA_ASSERT_EQ(std::byte{1}, std::byte{1});
    ORBA_ASSERT_EQ(std::u16string(u"x"), u"x");
    ORBA_ASSERT_EQ(std::wstring(L"x"), L"x");
    // A unique_ptr cannot be copied, so the assertion has to compare and report it without making
    // a copy.
    ORBA_ASSERT_EQ(std::unique_ptr<int>(), nullptr);
    const char* text = "x";
    ORBA_ASSERT_NE(text, nullptr);
    ORBA_ASSERT_EQ(orbatest::to_text(Point{3, 4}), "3,4");
    ORBA_ASSERT_EQ(orbatest::to_text(Handle{5}), "handle 5");
}

ORBA_TEST_OUTCOME(returns_an_outcome) {
    // parse("ab") is 2, so the failure branch is compiled but not taken.
    if (parse("ab") != 2) return orbatest::failure("parse");
    return orbatest::ok();
}

// The pieces "code " and 7 are joined into "code 7", the text that should_panic names.
ORBA_TEST(panics, orbatest::should_panic("code 7")) { ORBA_PANIC("code ", 7); }

ORBA_TEST(tagged, orbatest::tags("slow", "db:main", "v1.2", "a_b-c"), orbatest::integration_test) {
    ORBA_ASSERT_EQ(std::string(ORBATEST_VERSION_STRING).empty(), false);
}

ORBA_BENCH(measures, bencher) {
    bencher.iter([] { return parse("abc"); });
}

ORBA_BENCH_OUTCOME(measures_with_outcome, bencher) {
    bencher.iter([] { return parse("abc"); });
    return orbatest::ok();
}

// Fixtures, tables of cases, lists of types and skipping.
struct Counter {
    int count = 1;
};

ORBA_TEST_F(Counter, starts_at_one) { ORBA_ASSERT_EQ(count, 1); }

struct Row {
    const char* text;
    std::size_t length;
};

// The first entry gives a name before its row; the second has only the row, and its extra braces
// keep "ab" from being read as a name.
const orbatest::Cases<Row> rows = {
    {"empty", {"", 0}},
    {{"ab", 2}},
};

ORBA_TEST_CASES(lengths, rows, row) { ORBA_ASSERT_EQ(std::string(row.text).size(), row.length); }

// The parentheses make the type list a single macro argument. For each type, value-initialisation
// must give zero.
ORBA_TEST_TYPES(value_initialised, T, (int, unsigned char, double)) { ORBA_ASSERT(T{} == T(0)); }

ORBA_TEST(skips_itself) { ORBA_SKIP("nothing to do here"); }

// Matchers, sections, report context, C strings and predicates.
bool is_small(int n) { return n < 10; }
// Without the cast, where long is no wider than unsigned, -1 would become a huge unsigned value
// and the order would be reversed.
bool ordered(long a, unsigned b) { return a < static_cast<long>(b); }

// A user-written matcher: matches decides, describe names the expectation, and explain adds a
// detail for the value, here only for 0 and otherwise an empty text.
struct IsPositive : orbatest::Matcher {
    bool matches(int n) const { return n > 0; }
    std::string describe() const { return "positive"; }
    std::string explain(int n) const { return n == 0 ? "is zero" : ""; }
};

ORBA_TEST(matchers) {
    const std::vector<int> v = {1, 2, 3};
    const std::string s = "abc";
    const std::uint8_t small = 7;
    ORBA_ASSERT_THAT(small, orbatest::eq(7));
    ORBA_ASSERT_THAT(-1, orbatest::lt(2u));
    ORBA_ASSERT_THAT(2.0f, orbatest::near(2, 0.5));
    ORBA_ASSERT_THAT(s, orbatest::all_of(orbatest::starts_with("a"), orbatest::ends_with("c"),
                                         orbatest::contains("b"), orbatest::matches_regex("a.c"),
                                         orbatest::ne("x"), orbatest::size_is(3u)));
    // Matched by position: 1 equals 1, 2 <= 2 and 3 >= 3. The unordered form on the next line
    // accepts the same elements listed backwards.
    ORBA_ASSERT_THAT(v, orbatest::elements_are(1, orbatest::le(2), orbatest::ge(3)));
    ORBA_ASSERT_THAT(v, orbatest::unordered_elements_are(3, 2, 1), "with a message");
    ORBA_ASSERT_THAT(v, orbatest::each(orbatest::any_of(orbatest::gt(0), orbatest::lt(-5))));
    // Asks for at least one element other than 1, which 2 satisfies; it does not say that 1 is
    // absent.
    ORBA_ASSERT_THAT(v, orbatest::contains(orbatest::not_(1)));
    ORBA_ASSERT_THAT(std::vector<int>(), orbatest::is_empty);
    ORBA_ASSERT_THAT(5, IsPositive{});
    ORBA_ASSERT_THAT(5, orbatest::matcher("odd", [](int n) { return n % 2 == 1; }));
    ORBA_CHECK_THAT(s, orbatest::eq("abc"));
    // eq needs the whole exception text, while starts_with on the next line accepts its beginning.
    ORBA_ASSERT_THROWS(parse(""), std::invalid_argument, orbatest::eq("empty text"));
    ORBA_CHECK_THROWS(parse(""), std::exception, orbatest::starts_with("empty"));
}

// Every innermost section expects set_up to be 1, so repeating the body for another section must
// start from fresh locals; a count carried over would read 2.
ORBA_TEST(sections) {
    int set_up = 0;
    ++set_up;
    ORBA_SECTION("outer") {
        ORBA_SECTION("first") { ORBA_ASSERT_EQ(set_up, 1); }
        ORBA_SECTION(std::string("second")) { ORBA_ASSERT_EQ(set_up, 1); }
    }
    ORBA_SECTION("other") { ORBA_ASSERT(!orbatest::has_failure()); }
}

ORBA_TEST(context) {
    const int row = 2;
    const std::string name = "x";
    ORBA_SCOPED_TRACE("row ", row);
    ORBA_INFO("name ", name);
    ORBA_CAPTURE(row, name);
    ORBA_CAPTURE(row);
    ORBA_ASSERT_STREQ(name.c_str(), "x");
    ORBA_ASSERT_STRNE("a", "b", "message");
    // An unparenthesised conditional expression as an argument; name is "x", so "aB" is chosen and
    // differs from "Ab" in case only.
    ORBA_ASSERT_STRCASEEQ("Ab", name == "x" ? "aB" : "");
    ORBA_ASSERT_STRCASENE(name, "y");
    // Two null pointers count as equal, whether written as nullptr or as a typed null.
    ORBA_CHECK_STREQ(nullptr, static_cast<const char*>(nullptr));
    ORBA_CHECK_STRNE(name, "y");
    ORBA_CHECK_STRCASEEQ(name, "X");
    ORBA_CHECK_STRCASENE(name, "Y");
    ORBA_ASSERT_PRED(is_small, row);
    ORBA_ASSERT_PRED(ordered, -1L, 2u);
    ORBA_CHECK_PRED([](int a, int b) { return a != b; }, row, 3);
    ORBA_ASSERT(!orbatest::has_failure());
    // row is 2, so neither failure is reported. The lines exist to compile the macro with and
    // without a message under an if without braces, where a careless expansion would draw a
    // warning.
    if (row < 0) ORBA_ADD_FAILURE("negative row ", row);
    if (row < 0) ORBA_ADD_FAILURE();
}

// Its reviewed values are in snapshots/ beside this file.
ORBA_TEST(snapshots) {
    const std::string text = "line 1\nline 2\n";
    ORBA_ASSERT_SNAPSHOT(text);
    ORBA_CHECK_SNAPSHOT(static_cast<long>(42), "number");
}

ORBA_TEST(death) {
    // abort ends the process that calls it, so the statement must run in another process for the
    // following lines to be reached.
    ORBA_ASSERT_DEATH(std::abort(), "");
    ORBA_CHECK_DEATH(std::abort(), "");
    ORBA_ASSERT_EXIT(std::exit(2), orbatest::exited_with(2), "");
    // The | accepts either ending: death by SIGABRT or exit code 1.
    ORBA_CHECK_EXIT(std::abort(), orbatest::killed_by(SIGABRT) | orbatest::exited_with(1), "");
}

struct Spot {
    short x;
    short y;
    bool operator==(const Spot&) const = default;
};

} // namespace strict

// Must precede the first any<> that involves Spot; the property below reaches it through a vector
// of Spots.
template <> struct orbatest::arbitrary<strict::Spot> {
    static auto generator() {
        return orbatest::gen::construct<strict::Spot>(orbatest::gen::ints<short>(-9, 9),
                                                       orbatest::gen::ints<short>(-9, 9));
    }
};

namespace strict {

ORBA_PROPERTY(property, orbatest::cases(20), orbatest::tags("prop")) {
    namespace gen = orbatest::gen;
    const auto n = orbatest::draw(gen::ints<std::uint8_t>(1, 9));
    // The upper length bound is the n just drawn, so the order of these two draws matters.
    const auto xs = orbatest::draw(gen::vectors(gen::ints<long long>(-5, 5), 0, n));
    ORBA_CHECK_LE(xs.size(), std::size_t{n});
    const auto text = orbatest::draw(gen::one_of(gen::strings(gen::Charset::utf8, 0, 4),
                                                 gen::strings("xyz", 1, 2), gen::just(std::string())));
    // At most 4 characters of at most 4 UTF-8 bytes each make 16 bytes; the other two alternatives
    // are shorter.
    ORBA_CHECK_LE(text.size(), 16u);
    const double f = orbatest::draw(gen::floats(-1.5, 2.5, gen::Specials::included));
    // Lets the special values through: a NaN is not > 2.5 and infinity is not < 1e300. An ordinary
    // value just above the range, such as 3, would fail.
    ORBA_CHECK(!(f > 2.5 && f < 1e300));
    const auto all = orbatest::draw(gen::tuples(
        gen::booleans(), gen::chars(), gen::element_of({1, 2, 3}), gen::optionals(gen::ints<unsigned>()),
        gen::pairs(gen::floats<float>(0.0f, 1.0f), gen::sets(gen::ints(0, 3), 0, 3)),
        gen::maps(gen::ints(0, 9), gen::booleans(), 0, 3), gen::variants(gen::ints(0, 1), gen::strings()),
        gen::unique_vectors(gen::ints(0, 100), 2, 4),
        gen::map(gen::ints(0, 9), [](int v) { return v * 2; }),
        gen::filter(gen::ints(0, 9), [](int v) { return v % 2 == 0; })));
    // Index 9 is the last generator in the tuple, the filter that keeps even numbers; adding one
    // before it shifts the index.
    ORBA_CHECK(std::get<9>(all) % 2 == 0);
    const auto p = orbatest::draw(orbatest::gen::any<std::vector<Spot>>());
    // No length range was given, so this relies on the default not exceeding 100 elements.
    ORBA_CHECK(p.size() <= 100u);
    (void)orbatest::draw(orbatest::gen::any<std::map<std::string, std::optional<double>>>());
    (void)orbatest::draw(orbatest::gen::any<std::variant<char, std::pair<bool, std::set<int>>>>());
}

ORBA_TEST(property_inside_a_test) {
    // A property can also run inside an ordinary test, with draw and the assertions used in the
    // lambda.
    orbatest::check_property([] {
        const int v = orbatest::draw(orbatest::gen::ints(0, 3));
        ORBA_ASSERT_LE(v, 3);
    }, 10);
}

} // namespace strict
