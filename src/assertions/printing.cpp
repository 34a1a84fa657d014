// The pieces of the value renderings that orbatest/printing.hpp assembles.

#include "orbatest/printing.hpp"

#include <charconv>
#include <cstdio>
#include <streambuf>

#include "runtime/payload.hpp"
#include "unicode/quote.hpp"
#include "unicode/tables.hpp"

namespace orbatest::detail {
namespace {

// Given no format, to_chars writes the shortest text that reads back as the same floating-point
// value, whatever the locale. It adds no terminator, so result.ptr marks the end.
template <class T> void append_chars(std::string& out, T value) {
    char buf[128];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// The format must contain exactly one conversion, and it must take an unsigned int.
void append_hex(std::string& out, const char* format, std::uint32_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(value));
    out += buf;
}

const char* prefix_of(CharKind kind) {
    switch (kind) {
    case CharKind::Narrow:
        return "";
    case CharKind::Utf8:
        return "u8";
    case CharKind::Utf16:
        return "u";
    case CharKind::Utf32:
        return "U";
    case CharKind::Wide:
        return "L";
    }
    // Reached only by a value that matches no enumerator.
    return "";
}

// Surrogates are excluded because they are halves of UTF-16 pairs and have no valid UTF-8 form.
bool is_code_point(std::uint32_t value) {
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// The caller must have checked is_code_point. The lead byte carries the top bits and each further
// byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One code point (or a lone surrogate, or a value beyond Unicode) of a wide text, escaped the way
// unicode::quoted escapes narrow text.
void append_quoted_code_point(std::string& out, std::uint32_t value) {
    switch (value) {
    case U'\\':
        out += "\\\\";
        return;
    case U'"':
        out += "\\\"";
        return;
    case U'\t':
        out += "\\t";
        return;
    case U'\r':
        out += "\\r";
        return;
    case U'\n':
        out += "\\n";
        return;
    case U'\0':
        out += "\\0";
        return;
    default:
        break;
    }
    const auto cp = static_cast<char32_t>(value);
    // The validity test comes first, so the Unicode tables are asked only about real code points.
    // Grapheme extenders are escaped because they would merge with the character printed before
    // them.
    if (!is_code_point(value) || unicode::is_grapheme_extend(cp) || !unicode::is_printable(cp)) {
        append_hex(out, "\\u{%x}", value);
    } else {
        append_utf8(out, cp);
    }
}

// A stream buffer that appends to a string.
class StringAppender : public std::streambuf {
public:
    explicit StringAppender(std::string& out) : out_(out) {}

protected:
    // No put area is ever set, so single characters arrive here and blocks in xsputn, and nothing
    // waits for a flush. not_eof reports success even when ch is eof.
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            out_ += traits_type::to_char_type(ch);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        out_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    // Not owned: the string must outlive this buffer.
    std::string& out_;
};

} // namespace

void append_signed(std::string& out, long long value) { append_chars(out, value); }

void append_unsigned(std::string& out, unsigned long long value) { append_chars(out, value); }

void append_float(std::string& out, float value) { append_chars(out, value); }

void append_float(std::string& out, double value) { append_chars(out, value); }

void append_float(std::string& out, long double value) { append_chars(out, value); }

void append_char(std::string& out, CharKind kind, std::uint32_t value) {
    out += prefix_of(kind);
    out += '\'';
    const bool single_byte = kind == CharKind::Narrow || kind == CharKind::Utf8;
    if (value >= 0x20 && value < 0x7F) {
        // Only the quote and the backslash need escaping inside single quotes; a double quote
        // stays as it is.
        if (value == '\'' || value == '\\') out += '\\';
        out += static_cast<char>(value);
        out += '\'';
        return;
    }
    switch (value) {
    case '\0':
        out += "\\0";
        break;
    case '\t':
        out += "\\t";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    default:
        // A single byte from 0x80 up may be just a piece of a UTF-8 sequence, so it is shown in
        // hex rather than as a character.
        if (single_byte) {
            append_hex(out, "\\x%02X", value);
        } else if (is_code_point(value) && unicode::is_printable(static_cast<char32_t>(value)) &&
                   !unicode::is_grapheme_extend(static_cast<char32_t>(value))) {
            append_utf8(out, static_cast<char32_t>(value));
        } else {
            append_hex(out, "\\u{%X}", value);
        }
    }
    out += '\'';
    if (single_byte) {
        out += " (";
        append_unsigned(out, value);
        out += ')';
    } else {
        append_hex(out, value > 0xFFFF ? " (U+%X)" : " (U+%04X)", value);
    }
}

// `count` is in code units of the given kind, not in bytes, and `data` must point to units of that
// type.
void append_text(std::string& out, CharKind kind, const void* data, std::size_t count) {
    out += prefix_of(kind);
    switch (kind) {
    case CharKind::Narrow:
    case CharKind::Utf8:
        out += unicode::quoted(std::string_view(static_cast<const char*>(data), count));
        return;
    case CharKind::Utf16: {
        const auto* units = static_cast<const char16_t*>(data);
        out += '"';
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t value = units[i];
            // Joins a high surrogate with the low one after it; the bound on i + 1 keeps the
            // look-ahead inside the text. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. A surrogate without its partner passes through unchanged and is escaped
            // below.
            if (value >= 0xD800 && value <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            }
            append_quoted_code_point(out, value);
        }
        out += '"';
        return;
    }
    case CharKind::Utf32:
    case CharKind::Wide: {
        out += '"';
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t value =
                kind == CharKind::Utf32
                    ? static_cast<std::uint32_t>(static_cast<const char32_t*>(data)[i])
                    : static_cast<std::uint32_t>(static_cast<const wchar_t*>(data)[i]);
            append_quoted_code_point(out, value);
        }
        out += '"';
        return;
    }
    }
}

void append_pointer(std::string& out, const void* pointer) {
    // Handled apart because what %p prints for null depends on the C library.
    if (pointer == nullptr) {
        out += "nullptr";
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", pointer);
    out += buf;
}

void append_bytes(std::string& out, const void* data, std::size_t size, std::size_t from) {
    constexpr char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A start beyond the end is pulled back to it, so the subtraction below cannot wrap and no
    // byte is printed.
    if (from > size) from = size;
    // Compares the remaining length instead of from + bytes_shown, which could overflow for a huge
    // start.
    const std::size_t end = size - from < bytes_shown ? size : from + bytes_shown;
    append_unsigned(out, size);
    out += size == 1 ? " byte" : " bytes";
    if (from != 0) {
        out += ", from byte ";
        append_unsigned(out, from);
    }
    out += ':';
    for (std::size_t i = from; i < end; ++i) {
        out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    // Counts only the bytes after the window; those before it are implied by "from byte".
    if (end < size) {
        out += " ... ";
        append_unsigned(out, size - end);
        out += " more";
    }
}

void append_type_name(std::string& out, const std::type_info& type) {
    out += runtime::demangle(type.name());
}

// `print` must know the real type behind `value`. The stream is new for each call, so format flags
// set by one value do not leak into the next.
void append_streamed(std::string& out, void (*print)(std::ostream&, const void*),
                     const void* value) {
    StringAppender buffer(out);
    std::ostream stream(&buffer);
    print(stream, value);
}

// `elements` may hold just the first of `count` elements: "1" and "2" with a count of 5 print as
// [1, 2, ... 3 more].
void append_range(std::string& out, const std::vector<std::string>& elements, std::size_t count,
                  bool braces) {
    out += braces ? '{' : '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i != 0) out += ", ";
        out += elements[i];
    }
    if (count > elements.size()) {
        out += ", ... ";
        append_unsigned(out, count - elements.size());
        out += " more";
    }
    out += braces ? '}' : ']';
}

void write_text(std::ostream& os, std::string_view text) { os << text; }

} // namespace orbatest::detail
