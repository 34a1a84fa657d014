#pragma once
// Writing benchmark names, which may hold any bytes, into the JSON and HTML files.

#include <string>
#include <string_view>

namespace orbatest::bench_record {

// The text of a JSON string (without quotation marks). A name that is not valid UTF-8 has each
// byte above 0x7F written as the character of that code point, so the file stays valid JSON.
std::string json_string_text(std::string_view text);

// Text for HTML content and attribute values: &, <, >, " and ' as references; bytes of a name
// that is not valid UTF-8 as numeric references of their code points.
std::string html_text(std::string_view text);

// The shortest decimal text that reads back as `value` (JSON's number syntax; "null" when not
// finite).
std::string json_number(double value);

} // namespace orbatest::bench_record
