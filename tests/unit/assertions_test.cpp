// Value renderings, the source-text rule of the reports, the line diff and the comparison helpers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "assertions/line_diff.hpp"
#include "assertions/source_text.hpp"
#include "orbatest/orbatest.hpp"

namespace shapes {
// Has no print function of its own; its text comes from the orbatest::printer specialisation
// below, while Circle uses the free function orba_print in its own namespace.
struct Square {
    int side = 0;
};
struct Circle {
    int radius = 0;
};
void orba_print(std::ostream& os, const Circle& c) { os << "circle r=" << c.radius; }
enum Unscoped { first, second };
// The largest 64-bit unsigned value: rendering it through a signed type would show -1.
enum class Wide : std::uint64_t { big = 18446744073709551615u };
} // namespace shapes

template <> struct orbatest::printer<shapes::Square> {
    // A side of 3 becomes the string 3 and then goes through the string printer, which adds the
    // quotes: square "3".
    static void print(std::ostream& os, const shapes::Square& s) {
        os << "square ";
        // Members are shown the usual way through the unspecialised printer.
        orbatest::printer<std::string>::print(os, std::to_string(s.side));
    }
};

namespace assertions::tests {

using orbatest::to_text;

// Both sides are finished text, so the rendering and the line diff tests can share one table and
// loop.
struct Case {
    std::string actual;
    std::string expected;
};

ORBA_TEST(renders_values) {
    const char* null_text = nullptr;
    char buffer[4] = {'a', 'b', 'c', 'd'}; // not terminated: shown up to its size
    // Rows pin the edges of each rendering. Plain char is shown as a character, with its unsigned
    // code when unprintable (0x80 gives 128), but signed and unsigned char are shown as numbers.
    // Lone surrogates and the combining mark U+0301 are escaped. 0.1f stays 0.1 instead of showing
    // the digits of its widened double. An engaged optional holding an empty one differs from a
    // plain nullopt. Of 40 elements 32 are shown, then "... 8 more".
    const Case cases[] = {
        {to_text(null_text), "nullptr"},
        {to_text("text"), "\"text\""},
        {to_text(buffer), "\"abcd\""},
        {to_text(std::string("a\tb\"")), "\"a\\tb\\\"\""},
        {to_text(true), "true"},
        {to_text(nullptr), "nullptr"},
        {to_text('a'), "'a'"},
        {to_text('\\'), "'\\\\'"},
        {to_text('\0'), "'\\0' (0)"},
        {to_text(static_cast<char>(0x80)), "'\\x80' (128)"},
        {to_text(static_cast<signed char>(-3)), "-3"},
        {to_text(static_cast<unsigned char>(200)), "200"},
        {to_text(u8'\xFF'), "u8'\\xFF' (255)"},
        {to_text(char16_t{0xD800}), "u'\\u{D800}' (U+D800)"},
        {to_text(U'\x10FFFF'), "U'\\u{10FFFF}' (U+10FFFF)"},
        {to_text(static_cast<char32_t>(0x110000)), "U'\\u{110000}' (U+110000)"},
        {to_text(L'\u0301'), "L'\\u{301}' (U+0301)"},
        {to_text(std::u16string(u"\U0001F600")), "u\"\U0001F600\""},
        {to_text(u"\xDC00x"), "u\"\\u{dc00}x\""},
        {to_text(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {to_text(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {to_text(0.1), "0.1"},
        {to_text(1e100), "1e+100"},
        {to_text(-0.0), "-0"},
        {to_text(0.1f), "0.1"},
        {to_text(0.1L), "0.1"},
        {to_text(std::numeric_limits<double>::infinity()), "inf"},
        {to_text(std::nan("")), "nan"},
        {to_text(std::byte{0x0A}), "0x0A"},
        {to_text(shapes::second), "shapes::Unscoped(1)"},
        {to_text(shapes::Wide::big), "shapes::Wide(18446744073709551615)"},
        {to_text(std::optional<std::optional<int>>(std::in_place)), "optional(nullopt)"},
        {to_text(std::nullopt), "nullopt"},
        {to_text(std::variant<std::monostate, int>()), "variant(index 0: monostate)"},
        {to_text(std::tuple<>()), "()"},
        {to_text(std::list<int>{1, 2}), "[1, 2]"},
        {to_text(std::vector<int>(40, 0)),
         "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
         "0, 0, 0, ... 8 more]"},
        {to_text(std::map<std::string, std::vector<int>>{{"k", {1}}}), "{\"k\": [1]}"},
        {to_text(std::unordered_map<int, int>{{1, 2}}), "{1: 2}"},
        {to_text(std::set<char>{'x'}), "{'x'}"},
        {to_text(shapes::Square{3}), "square \"3\""},
        {to_text(shapes::Circle{2}), "circle r=2"},
        {to_text(std::vector<shapes::Circle>{{1}}), "[circle r=1]"},
    };
    for (const Case& c : cases)
        ORBA_CHECK_EQ(c.actual, c.expected);
}

ORBA_TEST(names_in_source_text) {
    struct Row {
        const char* source;
        bool names;
    };
    // Text inside literals does not count as a name, nor do prefixes, suffixes, exponents, true or
    // nullptr. In the raw string row the inner quote must not end the literal, or b would be taken
    // for a name; in "a" + b the b stands outside and counts.
    const Row rows[] = {
        {"x - 3", true},    {"row.expected", true}, {"f()", true},
        {"2 + 2", false},   {"-1", false},          {"'a'", false},
        {"\"x y\"", false}, {"u8\"text\"", false},  {"1e-9", false},
        {"0x1Fu", false},   {"1'000'000", false},   {"true", false},
        {"nullptr", false}, {"\"abc\"sv", false},   {"R\"(a \" b)\"", false},
        {"'\\''", false},   {"\"a\" + b", true},    {".5f", false},
    };
    for (const Row& row : rows) {
        // The source text is passed as the message because the two booleans alone would not tell
        // which row failed.
        ORBA_CHECK_EQ(orbatest::assertions::names_something(row.source), row.names, row.source);
    }
}

ORBA_TEST(line_diff_shows_changed_lines) {
    const Case cases[] = {
        {orbatest::assertions::line_diff("a\nb\nc", "a\nx\nc"),
         "\n lines: - left, + right\n   from line 1:\n     \"a\"\n   - \"b\"\n   + \"x\"\n"
         "     \"c\""},
        {orbatest::assertions::line_diff("a\nb", "a\nb\n"),
         "\n lines: - left, + right\n   from line 2:\n     \"b\"\n   + \"\""},
        {orbatest::assertions::line_diff("1\n2\n3\n4\n5\n6", "0\n2\n3\n4\n5\n7"),
         "\n lines: - left, + right\n   from line 1:\n   - \"1\"\n   + \"0\"\n     \"2\"\n"
         "   from line 5:\n     \"5\"\n   - \"6\"\n   + \"7\""},
        {orbatest::assertions::line_diff("a\nb\nc", "z\ny\nx", 2),
         "\n lines: - left, + right\n   from line 1:\n   - \"a\"\n   - \"b\"\n"
         "   ... 4 more changed lines"},
    };
    for (const Case& c : cases)
        ORBA_CHECK_EQ(c.actual, c.expected);
}

ORBA_TEST(ulp_distances) {
    using orbatest::detail::ulp_distance;
    ORBA_CHECK_EQ(ulp_distance(1.0, 1.0), std::optional<std::uint64_t>(0));
    // The two zeros differ in their sign bit but compare equal, so the distance is 0.
    ORBA_CHECK_EQ(ulp_distance(0.0, -0.0), std::optional<std::uint64_t>(0));
    ORBA_CHECK_EQ(ulp_distance(1.0, std::nextafter(1.0, 2.0)), std::optional<std::uint64_t>(1));
    // The smallest negative and positive floats are two steps apart, with zero counted once
    // between them.
    ORBA_CHECK_EQ(ulp_distance(-std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::denorm_min()),
                  std::optional<std::uint64_t>(2));
    // NaN has no place in the ordering, so there is no distance rather than a large one.
    ORBA_CHECK_EQ(ulp_distance(std::nan(""), 1.0), std::nullopt);
}

ORBA_TEST(integers_of_mixed_signedness_compare_by_value) {
    using orbatest::detail::CompareOp;
    using orbatest::detail::holds;
    // The built-in == would convert -1 to 4294967295 where unsigned int has 32 bits, and call the
    // two equal.
    ORBA_CHECK(!holds<CompareOp::Eq>(-1, 4294967295u));
    ORBA_CHECK(holds<CompareOp::Lt>(-1, 0u));
    ORBA_CHECK(holds<CompareOp::Gt>(std::size_t{1}, -1));
    ORBA_CHECK(holds<CompareOp::Ge>(char16_t{65}, 'A'));
    ORBA_CHECK(holds<CompareOp::Ne>(static_cast<unsigned char>(255), static_cast<signed char>(-1)));
    // Converted to unsigned, -5 would become a huge number and the built-in <= would be false.
    ORBA_CHECK(holds<CompareOp::Le>(std::int64_t{-5}, std::uint64_t{0}));
}

} // namespace assertions::tests
