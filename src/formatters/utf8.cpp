#include "formatters/utf8.hpp"

#include <cstddef>

namespace orbatest::formatters {

namespace {

// The length of the well-formed sequence starting at `pos`, or 0 when the sequence is
// ill-formed; `*subpart` then receives the length of its maximal subpart (at least 1).
// Bounds of the second byte follow Table 3-7 of the Unicode Standard (well-formed UTF-8 byte
// sequences), which excludes overlong forms, surrogates and code points above U+10FFFF.
std::size_t sequence_length(std::string_view bytes, std::size_t pos, std::size_t* subpart) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    std::size_t length = 0;
    unsigned char second_lo = 0x80;
    unsigned char second_hi = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_lo = 0xA0;
        if (lead == 0xED) second_hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_lo = 0x90;
        if (lead == 0xF4) second_hi = 0x8F;
    } else {
        *subpart = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char lo = k == 1 ? second_lo : 0x80;
        const unsigned char hi = k == 1 ? second_hi : 0xBF;
        if (pos + k >= bytes.size()) {
            *subpart = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(bytes[pos + k]);
        if (b < lo || b > hi) {
            *subpart = k;
            return 0;
        }
    }
    return length;
}

} // namespace

std::string from_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    std::size_t run_start = 0;
    while (pos < bytes.size()) {
        std::size_t subpart = 0;
        const std::size_t length = sequence_length(bytes, pos, &subpart);
        if (length != 0) {
            pos += length;
            continue;
        }
        out.append(bytes.substr(run_start, pos - run_start));
        out.append(replacement_character);
        pos += subpart;
        run_start = pos;
    }
    out.append(bytes.substr(run_start));
    return out;
}

} // namespace orbatest::formatters
