// orbatest::matches_regex, apart from the other matchers: <regex> is the one heavy header.

// g++ 12 with sanitizers warns of a "maybe uninitialized" std::function inside libstdc++'s regex
// automaton, a false positive in code that is not ours; -Werror would make it fatal.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <regex>

#include "orbatest/matchers.hpp"
#include "orbatest/panic.hpp"
#include "unicode/quote.hpp"

namespace orbatest::detail {

bool regex_matches(std::string_view text, std::string_view pattern,
                   const std::source_location& location) {
    std::regex regex;
    try {
        regex.assign(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        panic("orbatest::matches_regex: invalid regular expression " + unicode::quoted(pattern) +
                  ": " + e.what(),
              location);
    }
    return std::regex_match(text.begin(), text.end(), regex);
}

} // namespace orbatest::detail
