#pragma once
// The benchmark recording of a run: its settings and the baseline it compares with, and what it
// gathers from each measured benchmark for the report and the interchange file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_record/change.hpp"
#include "bench_record/sample_file.hpp"
#include "bench_record/settings.hpp"
#include "result.hpp"

namespace orbatest::bench_record {

// Read once before the run; shared read-only by every repetition of the run.
struct Recording {
    Settings settings;
    std::optional<Baseline> baseline; // loaded when settings.baseline is set
    MachineFacts machine;             // this machine and build, dated when the run started
};

// The recording asked for by the environment, with its baseline loaded; nullptr when no
// ORBA_BENCH_* variable asks for anything. An error text for a bad variable, a missing baseline
// or a damaged or foreign file in its folder.
Result<std::shared_ptr<const Recording>, std::string> recording_from_env();

// One measured benchmark of the run.
struct Measured {
    std::string name;
    std::vector<double> samples; // nanoseconds per iteration, in the order taken
    std::uint64_t iterations_per_sample = 0;
    std::optional<Comparison> comparison;
    const SavedBench* baseline = nullptr; // its baseline samples, owned by the Recording
};

} // namespace orbatest::bench_record
