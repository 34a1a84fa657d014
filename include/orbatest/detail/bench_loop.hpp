#pragma once
// The measuring loop of Bencher::iter. The timing loop is inlined into the benchmark so the
// per-iteration cost is only the code itself and a counted loop; the sampling policy (how many
// iterations per sample, when to stop, outlier treatment) lives in the library.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbatest::detail {

// The monotonic clock in nanoseconds. In the library, so that every test file need not parse
// <chrono>.
std::uint64_t bench_clock_ns() noexcept;

// Decides how many iterations each sample runs and when measuring stops.
//
// Phases: calibration grows the iteration count until one batch runs long against the clock's
// resolution and the cost of reading it; warm-up runs calibrated batches for a short while
// (caches, branch predictors, CPU frequency) and refines the count; measurement keeps one
// sample per batch until the median is known precisely enough or the time budget is spent.
class BenchPolicy {
public:
    BenchPolicy();
    // The iteration count of the next batch, or 0 when measuring is done.
    std::uint64_t next_batch();
    // Records that the last batch of `iterations` iterations took `nanos` nanoseconds.
    void record(std::uint64_t iterations, std::uint64_t nanos);
    // The nanoseconds-per-iteration samples to summarise (never empty once next_batch() has
    // returned 0), with the extreme 5% on each side clamped to the 5th and 95th percentile.
    std::vector<double> final_samples() const;
    // The iterations of each batch behind final_samples().
    std::uint64_t final_batch() const;

private:
    enum class Phase { Calibrate, WarmUp, Measure, Done };

    bool warm_up_done() const;
    void finish_warm_up();
    bool converged() const;
    std::uint64_t elapsed_ns() const;

    // The phases' time limits in nanoseconds, from the configured time budget.
    struct Limits {
        std::uint64_t warm_up_ns = 0;
        std::uint64_t min_measure_ns = 0;
        std::uint64_t max_measure_ns = 0;
        std::uint64_t total_ns = 0;
    };

    Limits limits_;
    Phase phase_ = Phase::Calibrate;
    std::uint64_t start_ = 0;         // bench_clock_ns() when created
    std::uint64_t measure_start_ = 0; // bench_clock_ns() when measuring began
    std::uint64_t batch_ = 1;
    std::uint64_t measured_batch_ = 0; // the batch size of the measuring phase
    std::size_t next_check_ = 0;  // sample count at which convergence is checked next
    std::vector<double> warm_up_; // per-iteration times seen before measuring
    std::vector<double> samples_; // per-iteration times of the measured batches
};

} // namespace orbatest::detail

namespace orbatest {

template <class F> void Bencher::measure(F &code) {
    detail::BenchPolicy policy;
    for (std::uint64_t n = policy.next_batch(); n != 0; n = policy.next_batch()) {
        const std::uint64_t start = detail::bench_clock_ns();
        for (std::uint64_t i = n; i != 0; --i)
            run_one(code);
        const std::uint64_t stop = detail::bench_clock_ns();
        policy.record(n, stop - start);
    }
    samples = policy.final_samples();
    iterations_per_sample = policy.final_batch();
    summary = Summary::create(samples);
}

} // namespace orbatest
