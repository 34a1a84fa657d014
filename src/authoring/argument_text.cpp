/*
 * Cuts a macro's argument text in one left-to-right pass that tracks bracket depth and jumps over
 * quoted literals, so that only top-level commas separate arguments.
 */
#include "authoring/argument_text.hpp"

namespace orbatest::authoring {
namespace {

std::string trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::vector<std::string> split_arguments(std::string_view source) {
    std::vector<std::string> arguments;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '"' || c == '\'') {
            // Skip the literal; an unterminated one runs to the end.
            for (++i; i < source.size() && source[i] != c; ++i) {
                // Steps over the escaped character, so the \" in "a\"b" doesn't end the literal.
                if (source[i] == '\\') ++i;
            }
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            arguments.push_back(trimmed(source.substr(start, i - start)));
            start = i + 1;
        }
    }
    // No comma follows the last argument, so it is added here. Empty source therefore yields one
    // empty argument, and "a," yields "a" and "".
    arguments.push_back(trimmed(source.substr(std::min(start, source.size()))));
    return arguments;
}

} // namespace orbatest::authoring
