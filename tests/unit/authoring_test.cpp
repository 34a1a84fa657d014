// The pieces behind the authoring macros: splitting an argument list as written, pairing
// elements with matchers one to one, and the matchers' verdicts and descriptions.
#include <limits>
#include <string>
#include <vector>

#include "authoring/argument_text.hpp"
#include "orbatest/orbatest.hpp"

namespace authoring {

// Runs tables of named cases and direct calls against three layers: the text splitter, the
// element-to-matcher pairing, and the matchers built on them. In the table-driven tests the body
// sees one row at a time as `c` and compares a single call with the row's expected value. The last
// two tests call matchers directly, first for their yes or no answer and then for the wording of
// describe().
struct Split {
    const char* source;
    std::vector<std::string> arguments;
};

// A comma splits only outside brackets and literals, and surrounding spaces are trimmed. Empty
// text still gives one argument, the empty string, and an unclosed bracket keeps the rest
// together, so "f(a, b" stays whole.
const orbatest::Cases<Split> splits = {
    {"one", {"x", {"x"}}},
    {"spaces", {"  a ,b  ", {"a", "b"}}},
    {"brackets", {"f(a, b), v[1, 2], T{c, d}", {"f(a, b)", "v[1, 2]", "T{c, d}"}}},
    {"literals", {R"("a,b", ',', "q\",r")", {R"("a,b")", "','", R"("q\",r")"}}},
    {"empty", {"", {""}}},
    {"unbalanced", {"f(a, b", {"f(a, b"}}},
};

ORBA_TEST_CASES(split_arguments, splits, c) {
    ORBA_ASSERT_EQ(orbatest::authoring::split_arguments(c.source), c.arguments);
}

struct Pairing {
    std::vector<char> table; // element e matches matcher m: table[e * n + m]
    // Counts elements and matchers alike, so the table holds n * n entries.
    std::size_t n;
    bool one_to_one;
};

const orbatest::Cases<Pairing> pairings = {
    {"empty", {{}, 0, true}},
    {"diagonal", {{1, 0, 0, 1}, 2, true}},
    // The first element takes the first matcher, then must move for the second element.
    {"needs a move", {{1, 1, 1, 0}, 2, true}},
    {"two want one", {{1, 0, 1, 0}, 2, false}},
    {"matcher unused", {{1, 1, 0, 1, 1, 0, 1, 1, 0}, 3, false}},
};

// In "matcher unused" all three elements accept only matchers 0 and 1. Matcher 2 gets nobody, so
// the answer is false although no element lacks a match.
ORBA_TEST_CASES(one_to_one, pairings, c) {
    ORBA_ASSERT_EQ(orbatest::detail::one_to_one(c.table, c.n), c.one_to_one);
}

ORBA_TEST(verdicts) {
    const std::vector<int> v = {1, 2, 2};
    // Order is free but multiplicity counts: two 2s need two matchers for 2, which is why (1, 1,
    // 2) fails below.
    ORBA_ASSERT(orbatest::unordered_elements_are(2, 1, 2).matches(v));
    ORBA_ASSERT(!orbatest::unordered_elements_are(1, 1, 2).matches(v));
    ORBA_ASSERT(!orbatest::elements_are(1, 2).matches(v));
    ORBA_ASSERT(orbatest::eq("ab").matches(std::string("ab")));
    // A null pointer must compare as unequal to text instead of being read as a string, so ne on
    // the next line holds.
    ORBA_ASSERT(!orbatest::eq("ab").matches(static_cast<const char*>(nullptr)));
    ORBA_ASSERT(orbatest::ne("ab").matches(static_cast<const char*>(nullptr)));
    // Compared by mathematical value. A plain `-1 < 0u` would convert -1 to the largest unsigned
    // value and be false.
    ORBA_ASSERT(orbatest::lt(0u).matches(-1));
    // The tolerance is inclusive: 1.5 lies exactly 0.5 from 1.0.
    ORBA_ASSERT(orbatest::near(1.0, 0.5).matches(1.5));
    ORBA_ASSERT(!orbatest::near(0.0, 1.0).matches(std::numeric_limits<double>::quiet_NaN()));
    ORBA_ASSERT(orbatest::is_empty.matches(std::string()));
    // The literal is an array of three chars, but its terminator is not counted.
    ORBA_ASSERT(orbatest::size_is(2).matches("ab"));
}

ORBA_TEST(descriptions) {
    // The plain 1 is treated as an equality matcher, so bare values and matchers can be mixed in
    // one list.
    ORBA_ASSERT_EQ(orbatest::not_(orbatest::any_of(1, orbatest::gt(5))).describe(),
                   "not (equal to 1 or greater than 5)");
    ORBA_ASSERT_EQ(orbatest::elements_are("a").describe(),
                   "a range of 1 element in this order: [equal to \"a\"]");
    ORBA_ASSERT_EQ(orbatest::contains("a\"b").describe(), "a string containing \"a\\\"b\"");
    ORBA_ASSERT_EQ(orbatest::size_is(orbatest::le(3)).describe(),
                   "a range whose size is less than or equal to 3");
}

} // namespace authoring
