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

ORBA_TEST(utf8_decoding) {
    using orbatest::unicode::decode_utf8;
    struct Row {
        const char* bytes;
        char32_t code_point; // 0 with length 1: rejected first byte
        std::size_t length;
    };
    const std::vector<Row> rows = {
        {"A", U'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", 0, 1},             // continuation byte
        {"\xC1\xBF", 0, 1},         // overlong
        {"\xE0\x9F\xBF", 0, 1},     // overlong
        {"\xED\xA0\x80", 0, 1},     // surrogate
        {"\xF4\x90\x80\x80", 0, 1}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 1},
        {"\xE2\x82", 0, 1}, // truncated
    };
    for (const Row& row : rows) {
        const auto step = decode_utf8(row.bytes);
        ORBA_ASSERT_EQ(step.valid, row.length > 1 || row.code_point != 0,
                       orbatest::unicode::quoted(row.bytes));
        ORBA_ASSERT_EQ(static_cast<unsigned>(step.code_point), static_cast<unsigned>(row.code_point));
        ORBA_ASSERT_EQ(step.length, row.length);
        ORBA_ASSERT_EQ(orbatest::unicode::is_valid_utf8(row.bytes), step.valid);
    }
    ORBA_ASSERT(orbatest::unicode::is_valid_utf8(""));
    ORBA_ASSERT(!orbatest::unicode::is_valid_utf8("ok \xC3\xA9 then \xFF"));
}

} // namespace unicode
