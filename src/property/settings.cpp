// Reading the property tests' environment variables.
#include "property/settings.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "env.hpp"

namespace orbatest::property {
namespace {

// Turns the environment into one PropertyEnv, parsed on the first property_env call and shared
// from then on, and keeps the run's shuffle seed in two atomics. A malformed number does not fail
// here: it leaves a text in `error` for run_property to fail with, and a later bad variable
// replaces the text of an earlier one.
std::optional<std::uint64_t> parse_whole(const std::string& text) {
    // The largest 64-bit value has 20 digits, so longer text is refused, even when it is only
    // padded with zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Checked before multiplying, as the product could wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

PropertyEnv read_env() {
    PropertyEnv env;
    if (auto text = env_var_utf8("ORBA_PROPERTY_CASES")) {
        auto value = parse_whole(*text);
        if (!value || *value == 0 || *value > UINT32_MAX) {
            env.error = "ORBA_PROPERTY_CASES must be a whole number from 1 to 4294967295, not \"" +
                        *text + "\"";
        } else {
            env.cases = static_cast<std::uint32_t>(*value);
        }
    }
    if (auto text = env_var_utf8("ORBA_PROPERTY_SEED")) {
        if (auto value = parse_whole(*text)) {
            env.seed = *value;
        } else {
            env.error = "ORBA_PROPERTY_SEED must be a whole number from 0 to "
                        "18446744073709551615, not \"" + *text + "\"";
        }
    }
    if (auto text = env_var_utf8("ORBA_PROPERTY_SHRINK_TIME")) {
        char* end = nullptr;
        errno = 0;
        const double seconds = std::strtod(text->c_str(), &end);
        // Comparing `end` with the text's end refuses trailing characters, as in "5s". The negated
        // comparison also catches NaN, which `seconds < 0.0` would let through.
        if (text->empty() || end != text->c_str() + text->size() || errno != 0 ||
            !(seconds >= 0.0) || seconds > 86400.0) {
            env.error = "ORBA_PROPERTY_SHRINK_TIME must be a number of seconds from 0 to 86400, "
                        "not \"" + *text + "\"";
        } else {
            // Fractions of a millisecond are cut off: 1.5 gives 1500 and 0.0004 gives 0.
            env.shrink_time = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
        }
    }
    if (auto text = env_var_utf8("ORBA_PROPERTY_DB"); text && !text->empty()) env.store_dir = *text;
    // Any non-empty value counts, even "false" or "0". Stored cases are still loaded; only saving
    // and forgetting stop.
    if (auto text = env_var_utf8("CI"); text && !text->empty()) env.store_writes = false;
    if (auto text = env_var_utf8("ORBA_PROPERTY_REPLAY"); text && !text->empty())
        env.replay_file = *text;
    return env;
}

std::atomic<bool> shuffled{false};
std::atomic<std::uint64_t> shuffle_seed{0};

} // namespace

const PropertyEnv& property_env() {
    static const PropertyEnv env = read_env();
    return env;
}

void set_run_shuffle_seed(std::optional<std::uint64_t> seed) {
    // The seed goes in before the flag, so a reader that sees the flag set also finds the seed
    // that belongs to it.
    shuffle_seed.store(seed.value_or(0));
    shuffled.store(seed.has_value());
}

std::optional<std::uint64_t> run_shuffle_seed() {
    if (!shuffled.load()) return std::nullopt;
    return shuffle_seed.load();
}

} // namespace orbatest::property
