#include "assertions/source_text.hpp"

#include <string>

namespace orbatest::assertions {
namespace {

bool is_identifier_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the quoted literal that starts at `open` (a ' or ").
std::size_t skip_quoted(std::string_view s, std::size_t open) {
    const char quote = s[open];
    std::size_t i = open + 1;
    while (i < s.size() && s[i] != quote)
        i += s[i] == '\\' ? 2 : 1;
    return i + 1;
}

// The end of a raw string literal R"delim( ... )delim" whose quote is at `open`.
std::size_t skip_raw(std::string_view s, std::size_t open) {
    const std::size_t paren = s.find('(', open);
    if (paren == std::string_view::npos) return s.size();
    const std::string closing = ")" + std::string(s.substr(open + 1, paren - open - 1)) + "\"";
    const std::size_t end = s.find(closing, paren);
    return end == std::string_view::npos ? s.size() : end + closing.size();
}

// Past the suffix of a user-defined literal ("text"s, "text"sv) that ends at `end`.
std::size_t skip_suffix(std::string_view s, std::size_t end) {
    while (end < s.size() && is_identifier_char(s[end]))
        ++end;
    return end;
}

} // namespace

bool names_something(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = skip_suffix(s, skip_quoted(s, i));
        } else if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
            // A number with its suffix, digit separators and exponent sign.
            ++i;
            while (i < s.size()) {
                const char d = s[i];
                if ((d == '+' || d == '-') &&
                    (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' || s[i - 1] == 'P')) {
                    ++i;
                } else if (is_identifier_char(d) || d == '.' || d == '\'') {
                    ++i;
                } else {
                    break;
                }
            }
        } else if (is_identifier_start(c)) {
            std::size_t end = i;
            while (end < s.size() && is_identifier_char(s[end]))
                ++end;
            const std::string_view word = s.substr(i, end - i);
            if (end < s.size() && (s[end] == '"' || s[end] == '\'') &&
                (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" ||
                 word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
                // A literal's encoding prefix.
                i = skip_suffix(s, word.back() == 'R' && s[end] == '"' ? skip_raw(s, end)
                                                                       : skip_quoted(s, end));
                continue;
            }
            if (word != "true" && word != "false" && word != "nullptr") return true;
            i = end;
        } else {
            ++i;
        }
    }
    return false;
}

} // namespace orbatest::assertions
