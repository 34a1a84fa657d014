#pragma once
// The environment as the terminal lookup sees it: a function from a variable name to its raw
// value, so that tests can supply their own environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbatest::term::terminfo {

// Returns the raw bytes of an environment variable, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (getenv), any bytes.
std::optional<std::string> process_env(const char* name);

// The value of a variable when it is set and valid UTF-8; nothing otherwise.
std::optional<std::string> utf8_var(const EnvLookup& env, const char* name);

} // namespace orbatest::term::terminfo
