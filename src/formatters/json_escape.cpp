/*
 * Escapes text for use inside a JSON string, without adding the surrounding quotes. Bytes from
 * 0x80 up pass through unchanged, so the input must already be valid UTF-8.
 */
#include "formatters/json_escape.hpp"

#include <cstddef>

namespace orbatest::formatters {

namespace {

// The two-character escape of `byte`, or 0 when it needs the \u00XX form or no escape.
char short_escape(unsigned char byte) {
    switch (byte) {
    case '"': return '"';
    case '\\': return '\\';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    default: return 0;
    }
}

bool needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\';
}

} // namespace

void EscapedString::write_to(std::string& out) const {
    static constexpr char hex[] = "0123456789abcdef";
    // Start of the run not yet copied; plain bytes are appended a run at a time.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (!needs_escape(byte)) continue;
        out.append(text_.substr(start, i - start));
        out.push_back('\\');
        if (const char c = short_escape(byte); c != 0) {
            out.push_back(c);
        } else {
            out += "u00";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
        start = i + 1;
    }
    // Copies what follows the last escape, or the whole text when nothing needed one.
    out.append(text_.substr(start));
}

std::string EscapedString::to_string() const {
    std::string out;
    write_to(out);
    return out;
}

} // namespace orbatest::formatters
