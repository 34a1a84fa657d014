#pragma once
// Reading environment variables as text. There is no single reader: each variable is read in one
// place, by the module it belongs to (options, concurrency, runner files, time limits), through
// env_var_utf8; a few that must be read before anything is set up, or as raw bytes, are read with
// getenv where they are used (ORBA_MIN_STACK, ORBA_BACKTRACE, the terminal lookup's variables).

#include <optional>
#include <string>
#include <string_view>

namespace orbatest {

// The value of environment variable `name`, or nothing when it is unset or its value is not
// valid UTF-8 (such a value counts as unset everywhere in the harness).
std::optional<std::string> env_var_utf8(const char* name);

// True when `bytes` is well-formed UTF-8: shortest encodings only, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

} // namespace orbatest
