#pragma once
// Statistics of a set of benchmark samples (nanoseconds per iteration).

#include <array>
#include <span>

namespace orbatest {

// Robust and classic statistics of a non-empty sample set.
struct Summary {
    double sum = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;
    double var = 0;
    double std_dev = 0;
    double std_dev_pct = 0;
    double median_abs_dev = 0;
    double median_abs_dev_pct = 0;
    std::array<double, 3> quartiles{};
    double iqr = 0;

    // Evaluates every statistic over `samples`, which must not be empty (fatal error otherwise).
    static Summary create(std::span<const double> samples);
};

} // namespace orbatest
