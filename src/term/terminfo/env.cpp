/*
 * Supplies environment values to terminal lookup code that can only use well-formed UTF-8.
 * utf8_var asks the lookup it is given, which may be process_env or a substitute, then runs
 * is_utf8 over the raw bytes and reports a failing value as if the variable were unset.
 */
#include "term/terminfo/env.hpp"

#include <cstdlib>

namespace orbatest::term::terminfo {

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        // These bounds apply to the second byte only; later ones take 0x80-0xBF. E0 80 80 fails
        // because 0x80 is below the 0xA0 set for E0.
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0; // overlong
            if (b0 == 0xED) hi = 0x9F; // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90; // overlong
            if (b0 == 0xF4) hi = 0x8F; // past U+10FFFF
        } else {
            return false;
        }
        // Ensures that bytes[i + k] below stays in range when a sequence is cut short.
        if (bytes.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (b < min || b > max) return false;
        }
        i += len;
    }
    return true;
}

std::optional<std::string> utf8_var(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || !is_utf8(*value)) return std::nullopt;
    return value;
}

} // namespace orbatest::term::terminfo
