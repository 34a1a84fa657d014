#include "formatters/xml.hpp"

#include <cstddef>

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

// Decodes the code point that starts at `pos` of well-formed UTF-8, or returns U+FFFD for a
// byte that starts none (such bytes are never white space).
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t* len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || pos + n > s.size()) {
        *len = 1;
        return 0xFFFD;
    }
    char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80) {
            *len = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *len = n;
    return cp;
}

// The Unicode White_Space property (PropList.txt).
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(s, 0, &len))) break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        // Step back to the first byte of the last code point.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t len = 0;
        const char32_t cp = decode_at(s, start, &len);
        if (start + len != s.size() || !is_white_space(cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

} // namespace

std::string escape_attribute(std::string_view text) {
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
    // The order matters: the sections opened by the first two steps contain neither "]]>" nor
    // "<?", and the empty sections removed last are the ones that consecutive line feeds leave.
    std::string s(text);
    replace_all(s, "]]>", "]]]]><![CDATA[>");
    replace_all(s, "<?", "<]]><![CDATA[?");
    replace_all(s, "\n", "]]>&#xA;<![CDATA[");
    replace_all(s, "<![CDATA[]]>", "");
    return "<![CDATA[" + s + "]]>";
}

ClassAndName parse_class_name_unit(std::string_view name) {
    // Separators are found left to right without overlap, so "a:::b" splits into "a" and ":b".
    std::size_t pos = std::string_view::npos;
    for (std::size_t at = name.find("::"); at != std::string_view::npos;
         at = name.find("::", at + 2)) {
        pos = at;
    }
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
    case TestType::UnitTest: return parse_class_name_unit(name);
    case TestType::IntegrationTest: return parse_class_name_integration(name);
    case TestType::DocTest: return parse_class_name_doc(name);
    case TestType::Unknown: return {"unknown", std::string(name)};
    }
    return {"unknown", std::string(name)};
}

} // namespace orbatest::formatters
