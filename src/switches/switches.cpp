/*
 * Turns the ORBA_TEST_* environment variables into run settings. The parsers take raw text and
 * return either a value or a message that names the variable and quotes what it held; the two
 * _from_env functions just fetch that text for them. Parsed switches reach the options through
 * apply, which merges them with what is already set there.
 */
#include "switches/switches.hpp"

#include <algorithm>
#include <cstdlib>

#include "env.hpp"
#include "optparse/number.hpp"

namespace orbatest::switches {
namespace {

// Counts an empty variable as unset. Without this step switch_on would read "" as on, since it
// differs from "0".
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Only the exact text "0" means off: "false" and "00" both turn the switch on.
bool switch_on(const std::optional<std::string>& value) { return value && *value != "0"; }

} // namespace

Result<RunSwitches, std::string> parse_run_switches(const std::optional<std::string>& order,
                                                    const std::optional<std::string>& fail_fast,
                                                    const std::optional<std::string>& max_failures,
                                                    const std::optional<std::string>& report_time) {
    RunSwitches switches;
    if (order && !order->empty()) {
        const std::string& text = *order;
        if (text == "random") {
            switches.random_order = true;
        } else if (text.starts_with("random:")) {
            // Skips the seven characters of "random:", so "random:42" hands "42" to the number
            // parser.
            Result<std::uint64_t, std::string> seed = optparse::parse_u64(text.substr(7));
            if (!seed) {
                return unexpected("ORBA_TEST_ORDER is `" + text + "`: the seed must be a number (" +
                                  seed.error() + ")");
            }
            switches.random_order = true;
            switches.seed = *seed;
        } else if (text != "declared") {
            return unexpected("ORBA_TEST_ORDER is `" + text +
                              "`, should be `declared`, `random` or `random:<seed>`");
        }
    }
    switches.fail_fast = switch_on(non_empty(fail_fast));
    if (max_failures && !max_failures->empty()) {
        Result<std::uint64_t, std::string> n = optparse::parse_u64(*max_failures);
        // Zero is refused because apply reads a max_failures of 0 as not set.
        if (!n || *n == 0) {
            return unexpected("ORBA_TEST_MAX_FAILURES is `" + *max_failures +
                              "`, should be a number above 0");
        }
        switches.max_failures = static_cast<std::size_t>(*n);
    }
    switches.report_time = switch_on(non_empty(report_time));
    return switches;
}

Result<RunSwitches, std::string> run_switches_from_env() {
    return parse_run_switches(env_var_utf8("ORBA_TEST_ORDER"), env_var_utf8("ORBA_TEST_FAIL_FAST"),
                              env_var_utf8("ORBA_TEST_MAX_FAILURES"),
                              env_var_utf8("ORBA_TEST_REPORT_TIME"));
}

void apply(const RunSwitches& switches, TestOpts& opts) {
    if (switches.random_order) {
        opts.shuffle = true;
        // A seed already in the options wins over the one from the environment.
        if (!opts.shuffle_seed) opts.shuffle_seed = switches.seed;
    }
    // The variable can turn this on but not off: "0" leaves an option that is already set as it
    // was.
    if (switches.fail_fast) opts.fail_fast = true;
    if (switches.max_failures != 0) opts.max_failures = switches.max_failures;
    if (switches.report_time && !opts.time_options) {
        opts.time_options = TestTimeOptions::new_from_env(false);
    }
}

// Unset text gives zero, which stands for no limit; empty text is an error.
Result<std::chrono::nanoseconds, std::string>
parse_time_limit(const std::optional<std::string>& text) {
    if (!text) return std::chrono::nanoseconds{0};
    const std::string& s = *text;
    // Checked before strtod, which would also take signs, exponents, hex and "inf", and would
    // ignore trailing text. "1.5" passes, "1e3" and "1.2.3" do not.
    const bool ok = !s.empty() && s.find_first_not_of("0123456789.") == std::string::npos &&
                    std::count(s.begin(), s.end(), '.') <= 1 && s != ".";
    const double seconds = ok ? std::strtod(s.c_str(), nullptr) : 0.0;
    // The upper bound keeps the conversion below in range: 1e9 seconds is 1e18 nanoseconds, and a
    // signed 64-bit count holds about 9.2e18.
    if (!ok || !(seconds > 0.0) || seconds > 1e9) {
        return unexpected("ORBA_TEST_TIMEOUT is `" + s +
                          "`, should be a positive number of seconds");
    }
    return std::chrono::nanoseconds{static_cast<std::int64_t>(seconds * 1e9)};
}

Result<std::chrono::nanoseconds, std::string> time_limit_from_env() {
    return parse_time_limit(env_var_utf8("ORBA_TEST_TIMEOUT"));
}

} // namespace orbatest::switches
