// The ORBA_BENCH_* variables.
#include "bench_record/settings.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "env.hpp"

namespace orbatest::bench_record {
namespace {

// Reads the ORBA_BENCH_* variables into a Settings and stops at the first bad value with a text
// naming the variable. percent_var, baseline_var and budget_var fetch their text through non_empty
// and turn it into a fraction, a checked name or nanoseconds. settings_from_env calls them in
// turn, while time_budget_ns reads the budget separately and falls back to the default.
constexpr std::uint64_t default_budget_ns = 2'000'000'000;

// A variable that counts as unset when empty.
std::optional<std::string> non_empty(const char* name) {
    std::optional<std::string> value = env_var_utf8(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// A finite, non-negative decimal number with nothing after it; a trailing '%' is allowed for
// percentages.
std::optional<double> parse_number(const std::string& text, bool allow_percent_sign) {
    std::string digits = text;
    if (allow_percent_sign && !digits.empty() && digits.back() == '%') digits.pop_back();
    // Refuses what strtod would otherwise accept: signs, leading spaces, exponents such as "1e3",
    // hex, "inf" and "nan".
    if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    double value = std::strtod(digits.c_str(), &end);
    // The end test catches "1.2.3", where strtod stops after "1.2", and a lone ".".
    if (errno != 0 || end != digits.c_str() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Has three outcomes: an error, an empty optional when unset, or the fraction. "5" and "5%" both
// give 0.05.
Result<std::optional<double>, std::string> percent_var(const char* name) {
    std::optional<std::string> text = non_empty(name);
    if (!text) return std::optional<double>();
    std::optional<double> value = parse_number(*text, true);
    if (!value || *value > 1000.0) {
        return unexpected(std::string(name) + " must be a percentage from 0 to 1000, got '" +
                          *text + "'");
    }
    return std::optional<double>(*value / 100.0);
}

Result<std::optional<std::string>, std::string> baseline_var(const char* name) {
    std::optional<std::string> text = non_empty(name);
    if (text && !valid_baseline_name(*text)) {
        return unexpected(std::string(name) +
                          " must be a name of letters, digits, '.', '_' and '-' not starting "
                          "with '.', got '" +
                          *text + "'");
    }
    return text;
}

Result<std::uint64_t, std::string> budget_var() {
    std::optional<std::string> text = non_empty("ORBA_BENCH_TIME");
    if (!text) return default_budget_ns;
    std::optional<double> seconds = parse_number(*text, false);
    // The bounds keep the result between about 1,000,000 and 3,600,000,000,000 ns, so it is never
    // zero and fits 64 bits; "1.5" gives 1,500,000,000.
    if (!seconds || *seconds < 0.001 || *seconds > 3600.0) {
        return unexpected("ORBA_BENCH_TIME must be a number of seconds from 0.001 to 3600, got '" +
                          *text + "'");
    }
    return static_cast<std::uint64_t>(*seconds * 1e9);
}

} // namespace

bool valid_baseline_name(const std::string& name) {
    // Refusing a leading '.' rules out "." and ".."; '/' fails the character test below.
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::uint64_t time_budget_ns() {
    auto budget = budget_var();
    return budget ? *budget : default_budget_ns;
}

Result<Settings, std::string> settings_from_env() {
    Settings settings;
    if (auto dir = non_empty("ORBA_BENCH_DIR")) settings.results_dir = *dir;
    auto save = baseline_var("ORBA_BENCH_SAVE");
    if (!save) return unexpected(save.error());
    settings.save = *save;
    auto baseline = baseline_var("ORBA_BENCH_BASELINE");
    if (!baseline) return unexpected(baseline.error());
    settings.baseline = *baseline;
    auto noise = percent_var("ORBA_BENCH_NOISE");
    if (!noise) return unexpected(noise.error());
    // The outer Result has been checked; this tests the inner optional, so an unset variable keeps
    // the default of 0.02.
    if (*noise) settings.noise = **noise;
    auto gate = percent_var("ORBA_BENCH_FAIL_ON_REGRESSION");
    if (!gate) return unexpected(gate.error());
    // An explicit "0" still holds a value and so turns the gate on; only an unset or empty
    // variable leaves it off.
    settings.fail_on_regression = *gate;
    if (settings.fail_on_regression && !settings.baseline) {
        return unexpected(std::string("ORBA_BENCH_FAIL_ON_REGRESSION needs a baseline to compare "
                                      "with (ORBA_BENCH_BASELINE)"));
    }
    settings.report_dir = non_empty("ORBA_BENCH_REPORT");
    settings.gbench_json = non_empty("ORBA_BENCH_JSON");
    // Called only for its error; Settings does not carry the budget, which time_budget_ns
    // supplies.
    auto budget = budget_var();
    if (!budget) return unexpected(budget.error());
    return settings;
}

} // namespace orbatest::bench_record
