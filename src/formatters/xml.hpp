#pragma once
// XML pieces of the JUnit report: attribute escaping, CDATA wrapping and class names.

#include <string>
#include <string_view>
#include <utility>

#include "orbatest/types.hpp"

namespace orbatest::formatters {

// `text` with every character that XML 1.0 cannot carry (the control characters other than tab,
// line feed and carriage return; U+FFFE; U+FFFF) replaced by U+FFFD. Other bytes are unchanged.
std::string replace_chars_forbidden_in_xml(std::string_view text);

// `text` escaped for a double-quoted attribute value: "&" as "&amp;", "<" as "&lt;", '"' as
// "&quot;", and a line feed as the character reference "&#xA;" so that the value stays on one
// line and keeps its line breaks when parsed; characters XML cannot carry become U+FFFD. Every
// other byte is copied unchanged.
std::string escape_attribute(std::string_view text);

// `text` as one or more CDATA sections without any line feed: "]]>" and "<?" are split across
// sections, each line feed becomes "&#xA;" between sections, and the empty sections between two
// line feeds are left out (the first and the last section are always written); characters XML
// cannot carry become U+FFFD first. "a\nb" gives
// "<![CDATA[a]]>&#xA;<![CDATA[b]]>".
std::string str_to_cdata(std::string_view text);

// A test's class name and test name for the report, chosen by its test type.
struct ClassAndName {
    std::string class_name;
    std::string test_name;
    friend bool operator==(const ClassAndName&, const ClassAndName&) = default;
};

// Unit test: the name split at its last "::" outside "<>", "()" and quotes (so a typed or
// parameterised test keeps its type or value whole), the text before it as the class and the text
// after it as the name; "quelm" as the class when there is no such "::". When brackets or quotes
// do not balance, the last "::" of all splits the name.
ClassAndName parse_class_name_unit(std::string_view name);
// Integration test: the class "integration" and the whole name.
ClassAndName parse_class_name_integration(std::string_view name);
// Documentation test "<path> - <item>": the trimmed text before and after the first " - ". A
// name without " - " has an empty class and its trimmed whole text as the test name.
ClassAndName parse_class_name_doc(std::string_view name);
// Dispatches on `desc.test_type`; an Unknown type gives the class "unknown" and the whole name.
// The test of a registered case or type is split where its label starts, which keeps a label
// holding "::" whole.
ClassAndName parse_class_name(const TestDesc& desc);

} // namespace orbatest::formatters
