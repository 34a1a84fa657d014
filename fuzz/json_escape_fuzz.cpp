// Fuzz target: the JSON string escaper. Whatever the bytes, the escaped text must be valid inside
// a JSON string (no raw control byte, quotation mark or lone backslash) and must decode back to
// exactly the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formatters/json_escape.hpp"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1; // upper-case hex is not what the escaper writes
}

// Decodes the escapes the escaper writes; aborts on anything a JSON string may not contain.
std::string decode(std::string_view escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(escaped[i]);
        if (c < 0x20 || c == 0x7F || c == '"') std::abort();
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (++i == escaped.size()) std::abort();
        switch (escaped[i]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'u': {
            if (escaped.substr(i + 1, 2) != "00" || i + 4 >= escaped.size()) std::abort();
            const int hi = hex_digit(escaped[i + 3]);
            const int lo = hex_digit(escaped[i + 4]);
            if (hi < 0 || lo < 0) std::abort();
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 4;
            break;
        }
        default: std::abort();
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string escaped = orbatest::formatters::EscapedString(input).to_string();
    if (decode(escaped) != input) std::abort();
    return 0;
}
