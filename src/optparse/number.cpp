/*
 * Builds a 64-bit value from decimal text digit by digit, returning a reason as text when the
 * input breaks the format or the range.
 */
#include "optparse/number.hpp"

#include <limits>

namespace orbatest::optparse {

Result<std::uint64_t, std::string> parse_u64(std::string_view text) {
    if (text.empty()) return unexpected(std::string("cannot parse integer from empty string"));
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone sign has no digits: that is an invalid digit, not an empty string.
    if (digits.empty()) return unexpected(std::string("invalid digit found in string"));
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return unexpected(std::string("invalid digit found in string"));
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Checked before the multiplication, because an unsigned wrap would go unnoticed. After
        // 1844674407370955161 a 5 still fits, but a 6 lowers the limit to 1844674407370955160 and
        // fails.
        if (value > (max - d) / 10) {
            return unexpected(std::string("number too large to fit in target type"));
        }
        value = value * 10 + d;
    }
    return value;
}

} // namespace orbatest::optparse
