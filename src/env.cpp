/*
 * Reads environment variables as text, accepting a value only when decoding it sequence by
 * sequence reaches its end.
 */
#include "env.hpp"

#include <cstdlib>

#include "unicode/utf8.hpp"

namespace orbatest {

std::optional<std::string> env_var_utf8(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const unicode::Utf8Step step = unicode::decode_utf8(bytes);
        if (!step.valid) return false;
        bytes.remove_prefix(step.length);
    }
    // Empty input is valid, so a variable set to nothing yields an empty string.
    return true;
}

} // namespace orbatest
