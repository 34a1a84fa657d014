#pragma once
// A terminal's entry in the terminfo database and how it is found and loaded.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/io_error.hpp"
#include "result.hpp"
#include "term/terminfo/env_lookup.hpp"

namespace orbatest::term::terminfo {

// TERM is unset or not valid UTF-8.
struct TermUnset {};
// The entry file exists but could not be parsed; `message` is the parser's text.
struct MalformedTerminfo {
    std::string message;
};
// The entry could not be found or read ("terminfo file not found" when the search found no file).
struct IoError {
    io::IoError error;
};

// Why no entry could be loaded. Never shown to the user: it only decides that output is plain.
using Error = std::variant<TermUnset, MalformedTerminfo, IoError>;

// A parsed terminfo entry. Capabilities are keyed by their short names ("colors", "setaf", ...).
struct TermInfo {
    // The names section split at every "|", in file order.
    std::vector<std::string> names;
    // Boolean capabilities that are set (always true).
    std::map<std::string, bool, std::less<>> bools;
    // Numeric capabilities.
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    // String capabilities, raw and unexpanded.
    std::map<std::string, std::string, std::less<>> strings;

    // The entry of the current terminal: $TERM looked up in the database; when that fails and
    // MSYSCON is "mintty.exe", the built-in mintty entry.
    static Result<TermInfo, Error> from_env();
    // As above, reading TERM, MSYSCON and the search variables through `env`.
    static Result<TermInfo, Error> from_env(const EnvLookup& env);
    // The entry of terminal `name` found by the database search.
    static Result<TermInfo, Error> from_name(std::string_view name);
    // As above, reading the search variables through `env`.
    static Result<TermInfo, Error> from_name(std::string_view name, const EnvLookup& env);
    // Loads and parses the compiled entry at `path`.
    static Result<TermInfo, Error> from_path(const std::string& path);
};

// The built-in entry used for the mintty console when the database has none: 8 colours and the
// ANSI sequences for sgr0, bold, setaf and setab.
TermInfo msys_terminfo();

} // namespace orbatest::term::terminfo
