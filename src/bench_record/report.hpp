#pragma once
// The HTML report of a benchmark run: one self-contained page with SVG plots.

#include <span>
#include <string>

#include "bench_record/recording.hpp"
#include "result.hpp"

namespace orbatest::bench_record {

// The page: the machine and build facts, a table of every benchmark (median, spread and, with a
// baseline, its median, the change, its interval and the verdict) sorted by change, largest
// regression first; then per benchmark a density plot of its samples (with the baseline's
// overlaid) and its samples in the order taken. Nothing is loaded from elsewhere; a small inline
// script makes the table's columns sortable, and without it the page reads the same.
std::string report_html(const Recording& recording, std::span<const Measured> measured);

// Writes report_html as index.html into `folder` (created as needed).
Result<void, std::string> write_report(const std::string& folder, const Recording& recording,
                                       std::span<const Measured> measured);

} // namespace orbatest::bench_record
