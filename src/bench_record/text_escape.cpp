// Escaping names for the JSON and HTML files.
#include "bench_record/text_escape.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "env.hpp"

namespace orbatest::bench_record {

std::string json_string_text(std::string_view text) {
    const bool utf8 = is_valid_utf8(text);
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        char buffer[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string html_text(std::string_view text) {
    const bool utf8 = is_valid_utf8(text);
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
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
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if ((c >= 0x80 && !utf8) || (c < 0x20 && c != '\t') || c == 0x7f) {
                // Control characters have no numeric reference in HTML: show their code.
                char buffer[16];
                // A stray byte 0xE9 becomes &#xE9;, which a browser renders as a character,
                // whereas 0x07 becomes the visible text \x07.
                std::snprintf(buffer, sizeof buffer, c >= 0x80 ? "&#x%X;" : "\\x%02X", c);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    // Unlike printf, to_chars ignores the locale, so the decimal separator is always a point. It
    // writes no terminating null, hence the string is built from `end`.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "null";
    return std::string(buffer, end);
}

} // namespace orbatest::bench_record
