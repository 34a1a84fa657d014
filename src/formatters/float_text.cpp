#include "formatters/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orbatest::formatters {

std::string float_text(double value) {
    // The shortest round-trip digits come from the scientific form; the plain layout is built
    // from them so that large values keep those digits and zero-fill ("1e23" gives
    // "100000000000000000000000", not the exact binary value's 23 digits).
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    if (!std::isfinite(value)) return std::string(sci);

    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // The value is 0.<digits> * 10^(exponent + 1); `int_len` digits stand before the point.
    const long int_len = static_cast<long>(exponent) + 1;
    const long n = static_cast<long>(digits.size());
    if (int_len <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-int_len), '0');
        out += digits;
    } else if (int_len >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(int_len - n), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(int_len));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(int_len), std::string::npos);
    }
    return out;
}

} // namespace orbatest::formatters
