/*
 * Escapes text for XML with one routine for element text and attribute values, a flag selecting
 * the characters they treat differently, and rounds durations to whole milliseconds. Bytes are
 * repaired to UTF-8 and rid of forbidden characters before escaping.
 */
#include <string>

#include "formatters/utf8.hpp"
#include "formatters/xml.hpp"
#include "reports/writers.hpp"

namespace orbatest::reports {
namespace {

std::string escaped(std::string_view bytes, bool attribute) {
    const std::string text =
        formatters::replace_chars_forbidden_in_xml(formatters::from_utf8_lossy(bytes));
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\n':
            out += attribute ? "&#xA;" : "\n";
            break;
        case '\r':
            // Escaped in element text too, since XML parsers turn a literal carriage return into a
            // line feed.
            out += "&#xD;";
            break;
        case '\t':
            out += attribute ? "&#x9;" : "\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string xml_text(std::string_view bytes) { return escaped(bytes, false); }

std::string xml_attribute(std::string_view bytes) { return escaped(bytes, true); }

std::uint64_t millis_of(const Duration& duration) {
    const std::uint64_t ms = duration.secs * 1000 + duration.nanos / 1'000'000;
    // 300,000 ns divides to 0 and is raised to 1; 2,999,999 ns gives 2; a zero duration stays 0.
    return ms == 0 && duration != Duration{} ? 1 : ms;
}

} // namespace orbatest::reports
