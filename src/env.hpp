#pragma once
// Reading environment variables: the one place where the harness looks at the environment.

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
