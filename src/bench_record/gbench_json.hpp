#pragma once
// The run's benchmarks in Google Benchmark's JSON output format, for the tools that read it
// (its compare.py, benchmark dashboards, pull-request commenters).

#include <span>
#include <string>

#include "bench_record/recording.hpp"
#include "result.hpp"

namespace orbatest::bench_record {

// The JSON text: "context" (date, host, executable, processors, build and the facts of the
// samples files), and "benchmarks": per benchmark one entry per sample, as Google Benchmark
// writes repetitions (run_type "iteration", the sample's iterations and its nanoseconds per
// iteration as real_time and cpu_time, time_unit "ns"), then the aggregates "_mean", "_median",
// "_stddev" and "_cv".
std::string gbench_json(const Recording& recording, std::span<const Measured> measured);

// Writes gbench_json to `path` through a temporary file renamed into place.
Result<void, std::string> write_gbench_json(const std::string& path, const Recording& recording,
                                            std::span<const Measured> measured);

} // namespace orbatest::bench_record
