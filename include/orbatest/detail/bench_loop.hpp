#pragma once
// The measuring loop of Bencher::iter. The timing loop is inlined into the benchmark so the
// per-iteration cost is only the code itself; the sampling policy lives in the library.

#include <chrono>
#include <cstdint>
#include <vector>

namespace orbatest::detail {

// Decides how many iterations each sample runs and when measuring stops.
class BenchPolicy {
public:
    BenchPolicy();
    // The iteration count of the next sample, or 0 when measuring is done.
    std::uint64_t next_batch();
    // Records that `iterations` iterations took `nanos` nanoseconds.
    void record(std::uint64_t iterations, std::uint64_t nanos);
    // The nanoseconds-per-iteration samples kept.
    const std::vector<double>& samples() const { return samples_; }

private:
    std::vector<double> samples_;
    std::uint64_t batch_ = 1;
    std::uint64_t spent_ns_ = 0;
    bool calibrated_ = false;
};

} // namespace orbatest::detail

namespace orbatest {

template <class F>
void Bencher::measure(F& code) {
    detail::BenchPolicy policy;
    for (std::uint64_t n = policy.next_batch(); n != 0; n = policy.next_batch()) {
        auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < n; ++i) code();
        auto elapsed = std::chrono::steady_clock::now() - start;
        policy.record(n, static_cast<std::uint64_t>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    }
    summary = Summary::create(policy.samples());
}

} // namespace orbatest
