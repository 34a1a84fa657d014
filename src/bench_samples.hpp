#pragma once
// A benchmark's result and its text form.

#include <cstdint>
#include <string>

#include "orbatest/summary.hpp"

namespace orbatest {

// The payload of a benchmark result.
struct BenchSamples {
    Summary ns_per_iter;
    std::uint64_t mib_per_second = 0; // bytes per microsecond; 0 when bytes_per_iter was 0
};

// "      1,234.50 ns/iter (+/- 100.00)" with an optional " = N MB/s".
std::string fmt_bench_samples(const BenchSamples& samples);

// Groups of three digits with `separator` between them, two decimals.
std::string fmt_thousands_sep(double n, char separator);

} // namespace orbatest
