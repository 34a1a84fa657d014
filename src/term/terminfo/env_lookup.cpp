/*
 * Fetches variables from getenv or through a caller's lookup function, treating a value that is
 * not valid UTF-8 the same as an unset one.
 */
#include "term/terminfo/env_lookup.hpp"

#include <cstdlib>

#include "env.hpp"

namespace orbatest::term::terminfo {

std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> utf8_var(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

} // namespace orbatest::term::terminfo
