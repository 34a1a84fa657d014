#pragma once
// String escaping for the JSON event stream.

#include <string>
#include <string_view>

namespace orbatest::formatters {

// A borrowed text that, when written, produces its JSON string escapes (without the quotation
// marks): '"' and '\\' backslash-escaped; 0x08, 0x09, 0x0A, 0x0C, 0x0D as \b \t \n \f \r; other
// bytes below 0x20 and 0x7F as \u00XX with lower-case hex; every other byte, including those of
// multi-byte UTF-8 sequences and '/', copied unchanged. The text must outlive the wrapper.
class EscapedString {
public:
    explicit EscapedString(std::string_view text) : text_(text) {}

    // Appends the escaped text to `out`: each stretch of bytes needing no escape in one piece,
    // then the escape of the byte that ends it.
    void write_to(std::string& out) const;
    // The escaped text.
    std::string to_string() const;

private:
    std::string_view text_;
};

} // namespace orbatest::formatters
