#pragma once
// What a benchmark run records and compares: the ORBA_BENCH_* variables, read here and nowhere
// else.

#include <cstdint>
#include <optional>
#include <string>

#include "result.hpp"

namespace orbatest::bench_record {

// The benchmark recording of one run; every part is off when its variable is unset.
struct Settings {
    std::string results_dir = ".orbatest-bench"; // ORBA_BENCH_DIR
    std::optional<std::string> save;             // ORBA_BENCH_SAVE: baseline name to save
    std::optional<std::string> baseline;         // ORBA_BENCH_BASELINE: baseline to compare with
    double noise = 0.02;                         // ORBA_BENCH_NOISE, as a fraction
    std::optional<double> fail_on_regression;    // ORBA_BENCH_FAIL_ON_REGRESSION, a fraction
    std::optional<std::string> report_dir;       // ORBA_BENCH_REPORT
    std::optional<std::string> gbench_json;      // ORBA_BENCH_JSON

    // True when anything beyond the console output is asked for.
    bool any() const { return save || baseline || report_dir || gbench_json; }
};

// The settings from the environment, or an error text naming the variable at fault. Baseline
// names are single path components of letters, digits, '.', '_' and '-' (not starting with
// '.'), so a name can never reach outside the results folder.
Result<Settings, std::string> settings_from_env();

// ORBA_BENCH_TIME in nanoseconds: the time one benchmark's measurement may take (2 s when unset
// or invalid; settings_from_env reports an invalid value before anything is measured).
std::uint64_t time_budget_ns();

// Whether `name` may name a baseline (see settings_from_env).
bool valid_baseline_name(const std::string& name);

} // namespace orbatest::bench_record
