// Bootstrap confidence interval of the change of the median, and the Mann-Whitney U test.
#include "bench_record/compare.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <vector>

#include "stats.hpp"

namespace orbatest::bench_record {
namespace {

// SplitMix64: a small generator whose sequence is fixed by its seed on every platform (the
// standard distributions are not), so a comparison gives the same interval every time.
class SplitMix64 {
public:
    // The seed alone fixes the whole sequence, so two generators built with the same seed yield
    // the same numbers.
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves on by an odd constant and wraps around as unsigned arithmetic, so it
        // passes through all 2^64 values before repeating; the steps below only mix a copy of it.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), by Lemire's multiply-shift (its bias is far below 2^-40 for the set
    // sizes of benchmarks).
    std::size_t below(std::size_t n) {
        // The cast must come before the multiplication, or the high half kept here would be lost.
        // The result stays below n: with n = 10, a draw of 2^63 gives 5.
        return static_cast<std::size_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }

private:
    std::uint64_t state_;
};

constexpr std::uint64_t bootstrap_seed = 0x6f72626174657374u;

void resample(SplitMix64& rng, std::span<const double> from, std::vector<double>& into) {
    // The buffer keeps its capacity between calls, so the bootstrap loop reuses the same memory.
    into.resize(from.size());
    for (double& x : into)
        x = from[rng.below(from.size())];
}

} // namespace

// Needs at least one value, since n - 1 would wrap around for none. For {8, 1, 4, 2} the rank is
// 1.5, so lo is 2, hi is 4 and the result is 3.
double median_in_place(std::span<double> values) {
    // stats::percentile_of_sorted(50): rank (n - 1) / 2, interpolated between its neighbours.
    const std::size_t n = values.size();
    if (n == 1) return values[0];
    const double rank = 0.5 * static_cast<double>(n - 1);
    const auto lower = static_cast<std::size_t>(std::floor(rank));
    const double d = rank - std::floor(rank);
    // A total order even with NaN among the values, where a plain < would break what nth_element
    // requires.
    auto less = [](double a, double b) { return std::strong_order(a, b) < 0; };
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lower),
                     values.end(), less);
    const double lo = values[lower];
    if (lower + 1 >= n) return lo;
    // After nth_element nothing right of `lower` is smaller than lo, so the least value there is
    // the next one in sorted order.
    const double hi = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lower) + 1,
                                        values.end(), less);
    return (hi - lo) * d + lo;
}

double mann_whitney_p(std::span<const double> a, std::span<const double> b) {
    const std::size_t n1 = a.size();
    const std::size_t n2 = b.size();
    if (n1 == 0 || n2 == 0) return 1.0;
    struct Value {
        double x;
        bool first;
    };
    std::vector<Value> all;
    all.reserve(n1 + n2);
    for (double x : a)
        all.push_back({x, true});
    for (double x : b)
        all.push_back({x, false});
    std::sort(all.begin(), all.end(),
              [](const Value& l, const Value& r) { return std::strong_order(l.x, r.x) < 0; });
    // Ranks from 1, ties sharing their mean rank; the tie term sums t^3 - t over tied groups.
    double rank_sum_a = 0.0;
    double ties = 0.0;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i + 1;
        while (j < all.size() && std::strong_order(all[j].x, all[i].x) == 0)
            ++j;
        const double t = static_cast<double>(j - i);
        // The group holds ranks i + 1 to j. For a = {1, 2} and b = {2, 3} the two 2s share rank
        // 2.5, so rank_sum_a is 3.5 and ties is 6.
        const double mean_rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
        for (std::size_t k = i; k < j; ++k) {
            if (all[k].first) rank_sum_a += mean_rank;
        }
        ties += t * t * t - t;
        i = j;
    }
    const double m1 = static_cast<double>(n1);
    const double m2 = static_cast<double>(n2);
    // Continuing that example, u is 0.5, mean_u is 2 and the variance is 1.5.
    const double u = rank_sum_a - m1 * (m1 + 1.0) / 2.0;
    const double mean_u = m1 * m2 / 2.0;
    const double n = m1 + m2;
    const double variance = m1 * m2 / 12.0 * ((n + 1.0) - ties / (n * (n - 1.0)));
    // When all values tie, the tie term cancels n + 1 and the variance is 0, which would otherwise
    // be divided by.
    if (!(variance > 0.0)) return 1.0;
    const double distance = std::max(0.0, std::fabs(u - mean_u) - 0.5);
    const double z = distance / std::sqrt(variance);
    return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

Change compare(std::span<const double> baseline, std::span<const double> current, double noise) {
    Change change;
    const double base_median = stats::median(baseline);
    change.median = stats::median(current) / base_median - 1.0;

    SplitMix64 rng(bootstrap_seed);
    std::vector<double> ratios;
    ratios.reserve(bootstrap_resamples);
    std::vector<double> base_copy;
    std::vector<double> current_copy;
    for (std::size_t i = 0; i < bootstrap_resamples; ++i) {
        // Both sets draw from one generator, so swapping these two calls would change the interval
        // for the same samples.
        resample(rng, baseline, base_copy);
        resample(rng, current, current_copy);
        ratios.push_back(median_in_place(current_copy) / median_in_place(base_copy) - 1.0);
    }
    // The percentiles below need sorted input.
    std::sort(ratios.begin(), ratios.end(),
              [](double a, double b) { return std::strong_order(a, b) < 0; });
    change.low = stats::percentile_of_sorted(ratios, 2.5);
    change.high = stats::percentile_of_sorted(ratios, 97.5);
    change.p_value = mann_whitney_p(baseline, current);

    const bool significant = change.p_value < significance_level;
    // With noise 0.02, an interval starting at 0.03 can count as regressed, one starting at 0.01
    // cannot.
    if (significant && change.low > noise) {
        change.verdict = Verdict::Regressed;
    } else if (significant && change.high < -noise) {
        change.verdict = Verdict::Improved;
    } else {
        change.verdict = Verdict::NoChange;
    }
    return change;
}

} // namespace orbatest::bench_record
