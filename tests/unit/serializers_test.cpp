// The serialisers of the machine-readable formats: JSON escapes, float text, XML escapes, CDATA,
// JUnit class names and lossy UTF-8 conversion.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formatters/float_text.hpp"
#include "formatters/json_escape.hpp"
#include "formatters/utf8.hpp"
#include "formatters/xml.hpp"
#include "orbatest/orbatest.hpp"

namespace serializers {

using namespace orbatest;
using namespace orbatest::formatters;

namespace {

// Checks the text writers of the report formats against tables that pair an input with its exact
// output. The float tests add two properties that need no table: the text must read back as the
// same double, and no text with fewer digits may do so. `read_back` and `no_shorter_text` provide
// these, so they serve the fixed cases and the pseudo-random values alike. Inputs are std::string
// because some contain zero bytes, which are given with an explicit length.
struct TextCase {
    std::string input;
    std::string expected;
};

// strtod takes its decimal point from the current C locale, so this needs one that uses a full
// stop.
double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The significant digits of a plain decimal text and the power of ten of the first one.
struct Digits {
    std::string digits;
    int exponent = 0;
};
// Expects digits with at most one point, without sign or exponent. "1500" gives "15" with exponent
// 3. For "0.0012" the joined digits are "00012", the first nonzero one is at index 3 and one digit
// stands before the point, so the result is "12" with exponent 1 - 1 - 3 = -3.
Digits significant_digits(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::size_t int_len = point == std::string::npos ? text.size() : point;
    std::string all = text.substr(0, int_len);
    if (point != std::string::npos) all += text.substr(point + 1);
    const std::size_t first = all.find_first_not_of('0');
    // Zero has no significant digit, so it is returned as a single "0", which `no_shorter_text`
    // accepts at once.
    if (first == std::string::npos) return {"0", 0};
    const std::size_t last = all.find_last_not_of('0');
    return {all.substr(first, last - first + 1),
            static_cast<int>(int_len) - 1 - static_cast<int>(first)};
}

// Neither neighbour with one significant digit fewer reads back as `value`: no shorter text
// can, since any shorter one that did would make one of them do so too.
bool no_shorter_text(double value, const std::string& text) {
    if (!text.empty() && text.front() == '-') return no_shorter_text(-value, text.substr(1));
    const Digits d = significant_digits(text);
    if (d.digits.size() <= 1) return true;
    // Cutting off the last digit gives the neighbour below, and adding one to what remains gives
    // the one above. For 4.25 the digits are "425" and the candidates "42" and "43", meaning 4.2
    // and 4.3.
    std::string down = d.digits.substr(0, d.digits.size() - 1);
    std::string up = down;
    // Adds one with carry from the right: "129" becomes "130". If every digit is a nine the number
    // grows by a digit, as "99" becomes "100".
    for (std::size_t i = up.size(); i-- > 0;) {
        if (up[i] != '9') {
            ++up[i];
            break;
        }
        up[i] = '0';
        if (i == 0) up.insert(up.begin(), '1');
    }
    for (const std::string& candidate : {down, up}) {
        // This is 1 only when the carry added a digit. For 9.97 the upper candidate is "100",
        // written as 0.100e2, which is 10, while the lower one is 0.99e1.
        const int shift = static_cast<int>(candidate.size() - down.size());
        const std::string sci = "0." + candidate + "e" + std::to_string(d.exponent + 1 + shift);
        // A candidate beyond the largest double reads back as infinity and so does not count as
        // equal.
        if (read_back(sci) == value) return false;
    }
    return true;
}

} // namespace

ORBA_TEST(json_escapes) {
    // Quotes, backslashes and control characters are escaped, including 0x7f, while a slash is
    // not. Bytes from 0x80 upwards pass unchanged, even where they are not valid UTF-8.
    const TextCase cases[] = {
        {"", ""},
        {"plain / text", "plain / text"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\x00\x01\x0b\x1b\x1f\x7f", 6), "\\u0000\\u0001\\u000b\\u001b\\u001f\\u007f"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \x20~", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80  ~"},
        {"\x80\xff", "\x80\xff"},
    };
    for (const TextCase& c : cases) {
        ORBA_ASSERT_EQ(EscapedString(c.input).to_string(), c.expected);
    }
    // `write_to` must append and leave the text already in the string alone.
    std::string out = "prefix:";
    EscapedString("\"").write_to(out);
    ORBA_ASSERT_EQ(out, "prefix:\\\"");
}

ORBA_TEST(float_text_table) {
    struct Case {
        double value;
        std::string expected;
    };
    // The extremes show that no exponent is ever written: the smallest subnormal needs 323 zeros
    // after the point. 9007199254740993 is 2^53 + 1, which no double can hold, so the literal
    // itself already rounds to the even neighbour ending in 2.
    const Case cases[] = {
        {0.0, "0"},
        {1500.0, "1500"},
        {3.0, "3"},
        {0.0012, "0.0012"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {42.5, "42.5"},
        {1.000513, "1.000513"},
        {0.004, "0.004"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {1e22, "10000000000000000000000"},
        {1e23, "100000000000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {DBL_MAX, "17976931348623157" + std::string(292, '0')},
        {2.2250738585072014e-308, "0." + std::string(307, '0') + "22250738585072014"},
        {-2.5, "-2.5"},
    };
    for (const Case& c : cases) {
        const std::string text = float_text(c.value);
        ORBA_ASSERT_EQ(text, c.expected);
        // These two checks also test the table, since a mistyped expected text would not read back
        // or would not be the shortest.
        ORBA_ASSERT_EQ(read_back(text), c.value, "text ", text);
        ORBA_ASSERT(no_shorter_text(c.value, text), "text ", text);
    }
}

ORBA_TEST(float_text_round_trips_and_is_shortest) {
    // xorshift64 over raw bit patterns: every finite double, whatever its magnitude.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    // The seed is fixed, so a failing value comes up again on the next run.
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value;
        std::memcpy(&value, &state, sizeof value);
        // Infinities and NaNs have no decimal text, and a NaN would not even compare equal to
        // itself.
        if (!std::isfinite(value)) continue;
        const std::string text = float_text(value);
        ORBA_ASSERT(text.find_first_of("eE") == std::string::npos, "text ", text);
        ORBA_ASSERT_EQ(read_back(text), value, "text ", text);
        ORBA_ASSERT(no_shorter_text(value, text), "text ", text);
        // Whole values are written without a point, so 3 is "3" and not "3.0".
        if (value == std::floor(value)) {
            ORBA_ASSERT(text.find('.') == std::string::npos, "text ", text);
        }
    }
}

ORBA_TEST(attribute_escapes) {
    // A line feed becomes a character reference because an XML parser turns a raw one in an
    // attribute into a space. Control characters that XML 1.0 forbids become U+FFFD, while ">" and
    // single quotes may stay.
    const TextCase cases[] = {
        {"plain", "plain"},
        {"a & b < c > d", "a &amp; b &lt; c > d"},
        {"say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
        {"line 1\nline 2\n", "line 1&#xA;line 2&#xA;"},
        {"\xC3\xA9\t", "\xC3\xA9\t"},
        {"bell\a esc\x1b[0m", "bell\xEF\xBF\xBD esc\xEF\xBF\xBD[0m"},
    };
    for (const TextCase& c : cases) {
        ORBA_ASSERT_EQ(escape_attribute(c.input), c.expected);
    }
}

ORBA_TEST(cdata_sections) {
    // Three things break a section in two. A line feed is written as a reference between sections,
    // "]]>" is split after its brackets so that it cannot end the section early, and "<?" is split
    // between its characters. Empty pieces still get a section, as after a final line feed.
    const TextCase cases[] = {
        {"", "<![CDATA[]]>"},
        {"x", "<![CDATA[x]]>"},
        {"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
        // The text's own "<![CDATA[" before a line feed is text like any other.
        {"x<![CDATA[\ny", "<![CDATA[x<![CDATA[]]>&#xA;<![CDATA[y]]>"},
        {"<![CDATA[]]>\n", "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
        // XML cannot carry these even in CDATA: the report would not parse.
        {std::string("\x1b[31mred\x1b[0m\x00\x7f\r\t", 16),
         "<![CDATA[\xEF\xBF\xBD[31mred\xEF\xBF\xBD[0m\xEF\xBF\xBD\x7f\r\t]]>"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF", "<![CDATA[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF]]>"},
    };
    for (const TextCase& c : cases) {
        const std::string cdata = str_to_cdata(c.input);
        ORBA_ASSERT_EQ(cdata, c.expected);
        // The whole output stays on one line, whatever line feeds the input had.
        ORBA_ASSERT(cdata.find('\n') == std::string::npos);
    }
}

ORBA_TEST(class_names_by_test_type) {
    struct Case {
        TestType type;
        std::string name;
        ClassAndName expected;
    };
    // Unit test names split at the last "::" outside brackets and quotes, with separators matched
    // from the left without overlap: "a:::b" gives "a" and ":b". The ">" of "->" closes no
    // bracket. Documentation tests split at the first spaced dash and both sides are trimmed, also
    // of Unicode spaces. Without a dash the class is empty.
    const Case cases[] = {
        {TestType::UnitTest, "net::tcp::tests::connect", {"net::tcp::tests", "connect"}},
        {TestType::UnitTest, "smoke", {"quelm", "smoke"}},
        {TestType::UnitTest, "a::", {"a", ""}},
        {TestType::UnitTest, "a:::b", {"a", ":b"}},
        {TestType::UnitTest, "a::::b", {"a::", "b"}},
        // Template arguments, call arguments and quoted text keep their "::". (A case of a
        // registered typed or parameterised test is split where its label starts instead; the
        // golden cases show it.)
        {TestType::UnitTest, "t::f<std::map<a::b, c::d>>", {"t", "f<std::map<a::b, c::d>>"}},
        {TestType::UnitTest, "t::case(std::string(\"a::b\"))",
         {"t", "case(std::string(\"a::b\"))"}},
        {TestType::UnitTest, "t::label \"x::y\"", {"t", "label \"x::y\""}},
        {TestType::UnitTest, "t::label 'x::y'", {"t", "label 'x::y'"}},
        {TestType::UnitTest, "ptr::a->b::c", {"ptr::a->b", "c"}},
        {TestType::UnitTest, "f<a::b>", {"quelm", "f<a::b>"}},
        // Brackets or quotes that do not balance: the last "::" of all.
        {TestType::UnitTest, "cmp::a<b::c", {"cmp::a<b", "c"}},
        {TestType::UnitTest, "cmp::a)b::c", {"cmp::a)b", "c"}},
        {TestType::UnitTest, "q::\"open::x", {"q::\"open", "x"}},
        {TestType::IntegrationTest, "suite::case", {"integration", "suite::case"}},
        {TestType::DocTest, "src/parser - parse::Parser (line 12)",
         {"src/parser", "parse::Parser (line 12)"}},
        {TestType::DocTest, "  x  -  y  ", {"x", "y"}},
        {TestType::DocTest, "\xC2\xA0x - y\xE3\x80\x80", {"x", "y"}},
        {TestType::DocTest, "a - b - c", {"a", "b - c"}},
        {TestType::DocTest, " lonely ", {"", "lonely"}},
        {TestType::Unknown, "a::b", {"unknown", "a::b"}},
    };
    for (const Case& c : cases) {
        TestDesc desc;
        desc.name = TestName::owned_name(c.name);
        desc.test_type = c.type;
        const ClassAndName got = parse_class_name(desc);
        ORBA_ASSERT_EQ(got.class_name, c.expected.class_name, "name ", c.name);
        ORBA_ASSERT_EQ(got.test_name, c.expected.test_name, "name ", c.name);
    }
}

ORBA_TEST(lossy_utf8_replaces_maximal_subparts) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Each longest valid beginning of a broken sequence becomes one U+FFFD, so the cut-off F0 9F
    // 98 gives one. E0 80 80 gives three, because 80 may not follow E0 and each byte then stands
    // alone. The character after a broken sequence is kept.
    const TextCase cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        // The example of the Unicode Standard's "U+FFFD substitution of maximal subparts".
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
        {"\xC0\xAF", fffd + fffd},
        {"\xE0\x80\x80", fffd + fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF5\xFF", fffd + fffd},
        {"ok\xE2\x82", "ok" + fffd},
        {"\xF0\x9F\x98", fffd},
        {"\xF0\x9F\x98x", fffd + "x"},
        {std::string("a\x00z", 3), std::string("a\x00z", 3)},
    };
    for (const TextCase& c : cases) {
        ORBA_ASSERT_EQ(from_utf8_lossy(c.input), c.expected);
    }
}

} // namespace serializers
