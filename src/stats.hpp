/*
 * Declares the measures taken over a span of samples, from plain sums to percentiles and spread.
 */
#pragma once
// Statistics over benchmark samples.

#include <array>
#include <span>

#include "orbatest/summary.hpp"

namespace orbatest::stats {

double sum(std::span<const double> samples);
// NaN samples are skipped; the result is NaN when no other sample is left.
double min(std::span<const double> samples);
double max(std::span<const double> samples);
double mean(std::span<const double> samples);
double median(std::span<const double> samples);
// Divides by n - 1; fewer than two samples give 0.
double var(std::span<const double> samples);
double std_dev(std::span<const double> samples);
double std_dev_pct(std::span<const double> samples);
double median_abs_dev(std::span<const double> samples);
double median_abs_dev_pct(std::span<const double> samples);
double percentile(std::span<const double> samples, double pct);
// The 25th, 50th and 75th percentiles, from one sort.
std::array<double, 3> quartiles(std::span<const double> samples);
double iqr(std::span<const double> samples);
// Linear interpolation on an already sorted, non-empty sequence; 0 <= pct <= 100.
double percentile_of_sorted(std::span<const double> sorted, double pct);

} // namespace orbatest::stats
