// The sampling policy of Bencher::iter: calibration, warm-up, measurement and when to stop.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "orbatest/bencher.hpp"
#include "bench_record/settings.hpp"
#include "stats.hpp"

namespace orbatest {

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

// One batch should take about a millisecond: thousands of times the resolution and the read
// cost of the monotonic clock, yet short enough that most batches run without the thread being
// preempted, which the median then filters out.
constexpr std::uint64_t sample_target_ns = 1'000'000;
// Calibration accepts a batch of at least a tenth of the target and scales from it.
constexpr std::uint64_t calibration_floor_ns = sample_target_ns / 10;
// A body whose loop the optimiser removed entirely never gets slower: stop growing here.
constexpr std::uint64_t max_batch = std::uint64_t{1} << 40;
constexpr std::size_t min_samples = 30;
// Bounds on the kept batches, for bodies so cheap (or optimised away) that batches stay short.
constexpr std::size_t max_warm_up_batches = 1000;
constexpr std::size_t max_samples = 5000;
// Convergence: the estimated standard error of the median, relative to the median.
constexpr double target_relative_error = 0.002;

std::uint64_t nanos_between(std::uint64_t from, std::uint64_t to) { return to - from; }

std::uint64_t batch_for(double ns_per_iter) {
    if (!(ns_per_iter > 0.0))
        return max_batch;
    double n = std::ceil(static_cast<double>(sample_target_ns) / ns_per_iter);
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::min(n, 1e18)), 1, max_batch);
}

} // namespace

std::uint64_t bench_clock_ns() noexcept {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

BenchPolicy::BenchPolicy()
    : start_(bench_clock_ns()), measure_start_(start_), next_check_(min_samples) {
    // The phases' shares of the time budget (ORBA_BENCH_TIME, 2 s by default): the time from
    // the start (including calibration) before samples are kept, a twentieth; then measuring
    // lasts at least a fifth, to average over slow drifts of a busy machine, and at most three
    // quarters, or until everything together has taken the whole budget.
    const std::uint64_t total = bench_record::time_budget_ns();
    limits_ = {total / 20, total / 5, total / 4 * 3, total};
}

std::uint64_t BenchPolicy::elapsed_ns() const { return nanos_between(start_, bench_clock_ns()); }

std::uint64_t BenchPolicy::next_batch() { return phase_ == Phase::Done ? 0 : batch_; }

void BenchPolicy::record(std::uint64_t iterations, std::uint64_t nanos) {
    const double per_iter = static_cast<double>(nanos) / static_cast<double>(iterations);
    switch (phase_) {
    case Phase::Calibrate:
        warm_up_.push_back(per_iter);
        if (nanos >= calibration_floor_ns || batch_ >= max_batch) {
            batch_ = batch_for(per_iter);
            phase_ = Phase::WarmUp;
        } else {
            // Grow by the observed shortfall, between 2x and 10x per step, so a noisy short
            // batch cannot overshoot the target by much.
            double factor = nanos == 0 ? 10.0
                                       : static_cast<double>(calibration_floor_ns) /
                                             static_cast<double>(nanos) * 2.0;
            factor = std::clamp(factor, 2.0, 10.0);
            batch_ = std::min<std::uint64_t>(
                max_batch, static_cast<std::uint64_t>(static_cast<double>(batch_) * factor));
        }
        if (elapsed_ns() >= limits_.total_ns) {
            phase_ = Phase::Done;
        } else if (phase_ == Phase::WarmUp && warm_up_done()) {
            finish_warm_up();
        }
        return;
    case Phase::WarmUp:
        warm_up_.push_back(per_iter);
        if (elapsed_ns() >= limits_.total_ns) {
            phase_ = Phase::Done;
        } else if (warm_up_done()) {
            finish_warm_up();
        }
        return;
    case Phase::Measure: {
        samples_.push_back(per_iter);
        const std::uint64_t measured = nanos_between(measure_start_, bench_clock_ns());
        if (measured >= limits_.max_measure_ns || elapsed_ns() >= limits_.total_ns ||
            samples_.size() >= max_samples) {
            phase_ = Phase::Done;
        } else if (measured >= limits_.min_measure_ns && samples_.size() >= next_check_) {
            // Checking sorts the samples: space the checks out as the set grows.
            next_check_ = samples_.size() + std::max<std::size_t>(8, samples_.size() / 16);
            if (converged())
                phase_ = Phase::Done;
        }
        return;
    }
    case Phase::Done:
        return;
    }
}

bool BenchPolicy::warm_up_done() const {
    return elapsed_ns() >= limits_.warm_up_ns || warm_up_.size() >= max_warm_up_batches;
}

void BenchPolicy::finish_warm_up() {
    // Refine the batch size from the warmed-up speed: the median of the last few batches.
    std::size_t keep = std::min<std::size_t>(warm_up_.size(), 5);
    std::vector<double> recent(warm_up_.end() - static_cast<std::ptrdiff_t>(keep), warm_up_.end());
    batch_ = batch_for(stats::median(recent));
    measured_batch_ = batch_;
    phase_ = Phase::Measure;
    measure_start_ = bench_clock_ns();
}

bool BenchPolicy::converged() const {
    // Standard error of the median of a roughly normal sample: 1.2533 * sigma / sqrt(n), with
    // sigma estimated robustly by the scaled median absolute deviation.
    const double med = stats::median(samples_);
    const double sigma = stats::median_abs_dev(samples_);
    if (!(med > 0.0))
        return true;
    const double error = 1.2533 * sigma / std::sqrt(static_cast<double>(samples_.size()));
    return error / med <= target_relative_error;
}

std::uint64_t BenchPolicy::final_batch() const {
    // Without measured samples the warm-up batches, of growing sizes, stand in: their last size.
    return samples_.empty() ? batch_ : measured_batch_;
}

std::vector<double> BenchPolicy::final_samples() const {
    std::vector<double> samples = samples_.empty() ? warm_up_ : samples_;
    if (samples.size() < 3)
        return samples;
    // Winsorising at 5% / 95%: a batch hit by preemption or an interrupt is an outlier of the
    // machine, not of the code; clamping keeps the sample count and the median, and keeps such
    // batches from dominating the spread.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double low = stats::percentile_of_sorted(sorted, 5.0);
    const double high = stats::percentile_of_sorted(sorted, 95.0);
    for (double &x : samples)
        x = std::clamp(x, low, high);
    return samples;
}

} // namespace detail

} // namespace orbatest
