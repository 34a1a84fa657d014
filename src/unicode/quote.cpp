/*
 * Walks the text one decoding step at a time and appends either an escape or the original bytes
 * until nothing is left.
 */
#include "unicode/quote.hpp"

#include <cstdio>

#include "unicode/tables.hpp"
#include "unicode/utf8.hpp"

namespace orbatest::unicode {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    char buf[16];
    while (!text.empty()) {
        const Utf8Step step = decode_utf8(text);
        if (!step.valid) {
            // Without the cast, a signed char such as 0xff would be widened and print as
            // \xffffffff.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[0]));
            out += buf;
            // Drops one byte only, so a valid character right after a bad byte is still decoded.
            text.remove_prefix(1);
            continue;
        }
        const char32_t cp = step.code_point;
        switch (cp) {
        case U'\\': out += "\\\\"; break;
        case U'"': out += "\\\""; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (is_grapheme_extend(cp) || !is_printable(cp)) {
                std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                out += buf;
            } else {
                out.append(text.substr(0, step.length));
            }
        }
        text.remove_prefix(step.length);
    }
    out += '"';
    return out;
}

} // namespace orbatest::unicode
