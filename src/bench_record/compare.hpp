#pragma once
// Comparing a benchmark's samples with its baseline's: change of the median, its confidence
// interval, a significance test and the verdict.

#include <cstdint>
#include <span>

#include "bench_record/change.hpp"

namespace orbatest::bench_record {

// The resamples of the bootstrap and the significance level of the test.
inline constexpr std::size_t bootstrap_resamples = 2000;
inline constexpr double significance_level = 0.05;

// Compares `current` with `baseline` (both non-empty): the relative change of the median, the
// 2.5th and 97.5th percentiles of that change over bootstrap resamples of both sets (the same
// for the same samples: the generator has a fixed seed), and the Mann-Whitney U test's p-value.
// The verdict is "regressed" or "improved" only when the test is significant and the whole
// interval lies beyond `noise` (a fraction: 0.02 is 2 %) on that side; otherwise "no change".
Change compare(std::span<const double> baseline, std::span<const double> current, double noise);

// The two-sided p-value of the Mann-Whitney U test of `a` against `b` (normal approximation with
// the correction for ties and for continuity); 1 when either set is empty or all values tie.
double mann_whitney_p(std::span<const double> a, std::span<const double> b);

// The median of `values` as stats::median defines it, reordering `values` (no full sort).
double median_in_place(std::span<double> values);

} // namespace orbatest::bench_record
