// Statistics over benchmark samples. Every operation works on its own copy when it needs order,
// so the caller's samples are never reordered.
#include "stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/panic.hpp"

namespace orbatest::stats {

namespace {

// The IEEE 754 totalOrder key: flipping the magnitude bits of negative values makes the signed
// integer order of the bit patterns agree with the total order of the floats.
std::int64_t total_order_key(double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

std::vector<double> sorted_copy(std::span<const double> samples) {
    std::vector<double> copy(samples.begin(), samples.end());
    std::stable_sort(copy.begin(), copy.end(),
                     [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    return copy;
}

void require_not_empty(std::span<const double> sorted) {
    if (sorted.empty())
        runtime::fatal_error("assertion failed: !sorted_samples.is_empty()");
}

} // namespace

double sum(std::span<const double> samples) {
    // Exact partial sums (Shewchuk): the partials are non-overlapping and their exact sum is the
    // exact sum of the samples seen so far.
    std::vector<double> partials;
    for (double x : samples) {
        std::size_t write = 0;
        for (std::size_t k = 0; k < partials.size(); ++k) {
            double y = partials[k];
            if (std::fabs(x) < std::fabs(y))
                std::swap(x, y);
            double hi = x + y;
            double lo = y - (hi - x);
            if (lo != 0.0)
                partials[write++] = lo;
            x = hi;
        }
        if (write == partials.size()) {
            partials.push_back(x);
        } else {
            partials[write] = x;
            partials.resize(write + 1);
        }
    }
    double total = 0.0;
    for (double p : partials)
        total += p;
    return total;
}

double min(std::span<const double> samples) {
    double result = NAN;
    for (double x : samples) {
        if (std::isnan(x))
            continue;
        if (std::isnan(result) || x < result)
            result = x;
    }
    return result;
}

double max(std::span<const double> samples) {
    double result = NAN;
    for (double x : samples) {
        if (std::isnan(x))
            continue;
        if (std::isnan(result) || x > result)
            result = x;
    }
    return result;
}

double mean(std::span<const double> samples) {
    return sum(samples) / static_cast<double>(samples.size());
}

double median(std::span<const double> samples) { return percentile(samples, 50.0); }

double var(std::span<const double> samples) {
    if (samples.size() < 2)
        return 0.0;
    double m = mean(samples);
    double acc = 0.0;
    for (double x : samples) {
        double d = x - m;
        acc += d * d;
    }
    return acc / static_cast<double>(samples.size() - 1);
}

double std_dev(std::span<const double> samples) { return std::sqrt(var(samples)); }

double std_dev_pct(std::span<const double> samples) {
    return (std_dev(samples) / mean(samples)) * 100.0;
}

double median_abs_dev(std::span<const double> samples) {
    double med = median(samples);
    std::vector<double> deviations;
    deviations.reserve(samples.size());
    for (double x : samples)
        deviations.push_back(std::fabs(med - x));
    // 1.4826 scales the MAD to estimate the standard deviation of a normal distribution.
    return median(deviations) * 1.4826;
}

double median_abs_dev_pct(std::span<const double> samples) {
    return (median_abs_dev(samples) / median(samples)) * 100.0;
}

double percentile(std::span<const double> samples, double pct) {
    std::vector<double> sorted = sorted_copy(samples);
    return percentile_of_sorted(sorted, pct);
}

std::array<double, 3> quartiles(std::span<const double> samples) {
    std::vector<double> sorted = sorted_copy(samples);
    require_not_empty(sorted);
    return {percentile_of_sorted(sorted, 25.0), percentile_of_sorted(sorted, 50.0),
            percentile_of_sorted(sorted, 75.0)};
}

double iqr(std::span<const double> samples) {
    std::array<double, 3> q = quartiles(samples);
    return q[2] - q[0];
}

double percentile_of_sorted(std::span<const double> sorted, double pct) {
    require_not_empty(sorted);
    if (sorted.size() == 1)
        return sorted[0];
    if (!(0.0 <= pct))
        runtime::fatal_error("assertion failed: zero <= pct");
    if (!(pct <= 100.0))
        runtime::fatal_error("assertion failed: pct <= hundred");
    if (pct == 100.0)
        return sorted[sorted.size() - 1];
    double rank = (pct / 100.0) * static_cast<double>(sorted.size() - 1);
    double floor_rank = std::floor(rank);
    double d = rank - floor_rank;
    auto lower = static_cast<std::size_t>(floor_rank);
    // A rank that lands on an element needs no neighbour: interpolating with weight 0 towards an
    // infinite neighbour would give inf * 0 = NaN.
    if (d == 0.0)
        return sorted[lower];
    return (sorted[lower + 1] - sorted[lower]) * d + sorted[lower];
}

} // namespace orbatest::stats

namespace orbatest {

Summary Summary::create(std::span<const double> samples) {
    if (samples.empty())
        runtime::fatal_error("assertion failed: !self.is_empty()");
    Summary s;
    s.sum = stats::sum(samples);
    s.min = stats::min(samples);
    s.max = stats::max(samples);
    s.mean = stats::mean(samples);
    s.median = stats::median(samples);
    s.var = stats::var(samples);
    s.std_dev = stats::std_dev(samples);
    s.std_dev_pct = stats::std_dev_pct(samples);
    s.median_abs_dev = stats::median_abs_dev(samples);
    s.median_abs_dev_pct = stats::median_abs_dev_pct(samples);
    s.quartiles = stats::quartiles(samples);
    s.iqr = stats::iqr(samples);
    return s;
}

} // namespace orbatest
