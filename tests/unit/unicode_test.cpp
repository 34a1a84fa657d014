// Quoted rendering of texts and the Unicode property tables behind it.

#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "unicode/quote.hpp"
#include "unicode/tables.hpp"
#include "unicode/utf8.hpp"

namespace unicode {

using namespace std::string_literals;

ORBA_TEST(quoted_escapes) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"a\\b", "\"a\\\\b\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {"a\0b"s, "\"a\\0b\""},
        // Other C0 controls, DEL and a C1 control.
        {"\x01\x1b\x7f\xC2\x85", "\"\\u{1}\\u{1b}\\u{7f}\\u{85}\""},
        // A combining acute accent, alone and after a letter; a precomposed letter is printable.
        {"\xCC\x81", "\"\\u{301}\""},
        {"e\xCC\x81", "\"e\\u{301}\""},
        {"\xC3\xA9", "\"\xC3\xA9\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // Emoji variation selector (Mn) and zero width joiner (Cf).
        {"\xE2\x9D\xA4\xEF\xB8\x8F", "\"\xE2\x9D\xA4\\u{fe0f}\""},
        {"\xE2\x80\x8D", "\"\\u{200d}\""},
        // Separators other than the space, and an unassigned code point.
        {"a\xC2\xA0" "b c", "\"a\\u{a0}b c\""},
        {"\xE2\x80\xA8", "\"\\u{2028}\""},
        {"\xCD\xB8", "\"\\u{378}\""},
        // Bytes outside well-formed UTF-8: one escape per byte.
        {"x\xFFy", "\"x\\xffy\""},
        {"\xC0\x80", "\"\\xc0\\x80\""},
        {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},
        {"\xE2\x82", "\"\\xe2\\x82\""},
    };
    for (const Row& row : rows) {
        ORBA_ASSERT_EQ(orbatest::unicode::quoted(row.text), row.expected);
    }
}

ORBA_TEST(grapheme_extend_table) {
    using orbatest::unicode::is_grapheme_extend;
    // Mn, Me, and Other_Grapheme_Extend members (ZWNJ, a tag character, a Bengali vowel sign).
    for (char32_t cp : {0x300, 0x36F, 0x488, 0x200C, 0xE0020, 0xE007F, 0x9BE, 0xFE0F}) {
        ORBA_ASSERT(is_grapheme_extend(cp), "U+", static_cast<unsigned>(cp));
    }
    for (char32_t cp : {0x0, 0x41, 0x2FF, 0x370, 0x200D, 0x1F3FB, 0x10FFFF}) {
        ORBA_ASSERT(!is_grapheme_extend(cp), "U+", static_cast<unsigned>(cp));
    }
}

ORBA_TEST(printable_table) {
    using orbatest::unicode::is_printable;
    for (char32_t cp : {0x20, 0x41, 0x7E, 0xA1, 0xE9, 0x4E2D, 0x1F600}) {
        ORBA_ASSERT(is_printable(cp), "U+", static_cast<unsigned>(cp));
    }
    for (char32_t cp : {0x0, 0x1F, 0x7F, 0x9F, 0xA0, 0xAD, 0x2028, 0x2029, 0x3000, 0xE000, 0xFFFF,
                        0x10FFFF, 0x110000}) {
        ORBA_ASSERT(!is_printable(cp), "U+", static_cast<unsigned>(cp));
    }
}

ORBA_TEST(utf8_validation) {
    using orbatest::unicode::is_valid_utf8;
    ORBA_ASSERT(is_valid_utf8(""));
    ORBA_ASSERT(is_valid_utf8("ascii \xC3\xA9 \xE2\x82\xAC \xF4\x8F\xBF\xBF"));
    for (const char* bad : {"\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xF5\x80\x80\x80", "\xE2\x82", "\xC3"}) {
        ORBA_ASSERT(!is_valid_utf8(bad), orbatest::unicode::quoted(bad));
    }
}

} // namespace unicode
