#include "formatters/xml.hpp"

#include <cstddef>
#include <optional>

#include "cases.hpp"
#include "formatters/utf8.hpp"
#include "unicode/utf8.hpp"

namespace orbatest::formatters {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, start)) {
        out.append(text, start, pos - start);
        out.append(to);
        start = pos + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// The Unicode White_Space property (PropList.txt).
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        const unicode::Utf8Step step = unicode::decode_utf8(s);
        if (!step.valid || !is_white_space(step.code_point)) break;
        s.remove_prefix(step.length);
    }
    while (!s.empty()) {
        // The last code point is the shortest suffix that decodes whole.
        bool removed = false;
        for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
            const unicode::Utf8Step step = unicode::decode_utf8(s.substr(s.size() - len));
            if (!step.valid || step.length != len) continue;
            if (is_white_space(step.code_point)) {
                s.remove_suffix(len);
                removed = true;
            }
            break;
        }
        if (!removed) break;
    }
    return s;
}

// XML 1.0 has no way to carry the control characters other than tab, line feed and carriage
// return, nor U+FFFE and U+FFFF, not even as character references: a report containing one is
// rejected by every parser. Each is written as U+FFFD instead, as bytes that are not UTF-8 are.
bool is_forbidden_in_xml(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The length of the U+FFFE or U+FFFF at the start of `s`, or 0.
std::size_t noncharacter_length(std::string_view s) {
    return s.size() >= 3 && s[0] == '\xEF' && s[1] == '\xBF' && (s[2] == '\xBE' || s[2] == '\xBF')
               ? 3
               : 0;
}

} // namespace

std::string replace_chars_forbidden_in_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_forbidden_in_xml(static_cast<unsigned char>(text[i]))) {
            out += replacement_character;
        } else if (const std::size_t n = noncharacter_length(text.substr(i))) {
            out += replacement_character;
            i += n - 1;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string escape_attribute(std::string_view raw) {
    const std::string text = replace_chars_forbidden_in_xml(raw);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#xA;"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

std::string str_to_cdata(std::string_view text) {
    // "]]>" and "<?" are split across sections first; the sections opened there are never empty.
    std::string s = replace_chars_forbidden_in_xml(text);
    replace_all(s, "]]>", "]]]]><![CDATA[>");
    replace_all(s, "<?", "<]]><![CDATA[?");
    // Then each line feed closes the current section and opens the next. The first and the last
    // sections are always written; an empty section between two line feeds is left out. The
    // sections are assembled piece by piece rather than by deleting every "<![CDATA[]]>"
    // afterwards, which would also delete a "<![CDATA[" that the text itself has just before a
    // line feed, and with it the line feed.
    std::string out;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = s.find('\n', start);
        const bool last = end == std::string::npos;
        const std::string_view piece =
            std::string_view(s).substr(start, last ? std::string::npos : end - start);
        if (!first) out += "&#xA;";
        if (first || last || !piece.empty()) {
            out += "<![CDATA[";
            out += piece;
            out += "]]>";
        }
        if (last) return out;
        start = end + 1;
    }
}

ClassAndName parse_class_name_unit(std::string_view name) {
    // The last "::" that is a separator of the name's path, not part of a type or value written
    // in it: "shapes::zero::std::pair<int, int>" is the case "std::pair<int, int>" of
    // "shapes::zero". Separators are found left to right without overlap, so "a:::b" splits into
    // "a" and ":b". When brackets or quotes do not balance, the last "::" of all is used.
    std::size_t last_plain = std::string_view::npos;
    std::size_t last_outside = std::string_view::npos;
    std::size_t depth = 0;
    char quote = 0;
    bool balanced = true;
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char c = name[at];
        if (name.compare(at, 2, "::") == 0) {
            last_plain = at;
            if (depth == 0 && quote == 0) last_outside = at;
            ++at;
        } else if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<' || c == '(') {
            ++depth;
        } else if (c == ')' || (c == '>' && depth > 0)) {
            // A ">" outside brackets is an operator ("a->b"); a ")" there cannot be matched.
            if (depth == 0) {
                balanced = false;
            } else {
                --depth;
            }
        }
    }
    const std::size_t pos = balanced && quote == 0 && depth == 0 ? last_outside : last_plain;
    if (pos == std::string_view::npos) return {"quelm", std::string(name)};
    return {std::string(name.substr(0, pos)), std::string(name.substr(pos + 2))};
}

ClassAndName parse_class_name_integration(std::string_view name) {
    return {"integration", std::string(name)};
}

ClassAndName parse_class_name_doc(std::string_view name) {
    // Names are "<source path> - <item> (line N)". A name without the separator has no path
    // to use as the class; one with several separators is split at the first, which keeps an
    // item label that itself contains " - " whole.
    const std::size_t pos = name.find(" - ");
    if (pos == std::string_view::npos) return {"", std::string(trim(name))};
    return {std::string(trim(name.substr(0, pos))), std::string(trim(name.substr(pos + 3)))};
}

ClassAndName parse_class_name(const TestDesc& desc) {
    const std::string_view name = desc.name.as_slice();
    switch (desc.test_type) {
    case TestType::UnitTest:
        // A case or type of a parameterised test is split where the registry put its label,
        // which may itself hold "::" ("std::pair<int,int>").
        if (std::optional<std::size_t> base = detail::case_base_length(name)) {
            return {std::string(name.substr(0, *base)), std::string(name.substr(*base + 2))};
        }
        return parse_class_name_unit(name);
    case TestType::IntegrationTest: return parse_class_name_integration(name);
    case TestType::DocTest: return parse_class_name_doc(name);
    case TestType::Unknown: return {"unknown", std::string(name)};
    }
    return {"unknown", std::string(name)};
}

} // namespace orbatest::formatters
