#pragma once
// Finds the compiled terminfo file of a terminal by name in the terminfo directories.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/terminfo/env_lookup.hpp"

namespace orbatest::term::terminfo {

// The directories searched for entries, in order: $TERMINFO, then either the pieces of
// $TERMINFO_DIRS (an empty piece meaning /usr/share/terminfo) or ~/.terminfo, /etc/terminfo,
// /lib/terminfo, /usr/share/terminfo and /boot/system/data/terminfo.
std::vector<std::string> search_dirs(const EnvLookup& env);

// The path of the entry for terminal `name` in the process's search directories: in each
// existing directory, first <dir>/<first character>/<name>, then <dir>/<hex code point of the
// first character>/<name>. Nothing when no such path exists or `name` is empty.
std::optional<std::string> get_dbpath_for_term(std::string_view name);

// As above, reading TERMINFO, TERMINFO_DIRS and HOME through `env`.
std::optional<std::string> get_dbpath_for_term(std::string_view name, const EnvLookup& env);

// Joins `component` to `base`; a component beginning with "/" replaces the base.
std::string join_path(const std::string& base, std::string_view component);

} // namespace orbatest::term::terminfo
