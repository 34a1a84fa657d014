/*
 * Turns the texts of three environment variables into one RepeatOptions, or into an error text
 * that quotes the refused value. Reading the environment and parsing are separate steps, so the
 * parsing rules can be exercised with plain strings. An absent or empty text keeps the default,
 * and the first refused value ends the parse, REPEAT before RETRIES.
 */
#include "repeat_env.hpp"

#include <limits>

#include "env.hpp"

namespace orbatest {
namespace {

// Digits only, without overflow.
std::optional<std::size_t> decimal(const std::string& text) {
    // At most nine digits, leading zeros included, so the value stays at or below 999999999 and
    // fits even a 32-bit size_t.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

} // namespace

Result<RepeatOptions, std::string> parse_repeat_options(const std::optional<std::string>& repeat,
                                                        const std::optional<std::string>& retries,
                                                        const std::optional<std::string>& brk) {
    RepeatOptions options;
    if (repeat && !repeat->empty()) {
        if (*repeat == "until-fail") {
            options.repeat = 0;
        } else {
            auto count = decimal(*repeat);
            // A count of 0 is refused because options.repeat uses 0 for until-fail.
            if (!count || *count == 0) {
                return unexpected("ORBA_TEST_REPEAT is `" + *repeat +
                                  "`, should be a positive integer or `until-fail`.");
            }
            options.repeat = *count;
        }
    }
    if (retries && !retries->empty()) {
        auto count = decimal(*retries);
        if (!count) {
            return unexpected("ORBA_TEST_RETRIES is `" + *retries +
                              "`, should be a non-negative integer.");
        }
        options.retries = *count;
    }
    // No text is an error here: "0" is off, and "1", "00" or "no" are all on.
    options.break_on_failure = brk && !brk->empty() && *brk != "0";
    return options;
}

Result<RepeatOptions, std::string> repeat_options_from_env() {
    return parse_repeat_options(non_empty(env_var_utf8("ORBA_TEST_REPEAT")),
                                non_empty(env_var_utf8("ORBA_TEST_RETRIES")),
                                non_empty(env_var_utf8("ORBA_BREAK_ON_FAILURE")));
}

} // namespace orbatest
