#pragma once
// The handle a benchmark body receives to have code measured.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "orbatest/summary.hpp"

namespace orbatest {

// Whether a Bencher measures or runs the code once.
enum class BenchMode {
    Measure,    // run repeatedly and collect samples
    SingleShot, // run once; nothing is measured
};

// Keeps the compiler from optimising a value (and the work that produced it) away: the value is
// treated as read by an opaque instruction that may also read and write any memory. It may stay
// in a register, so the barrier itself costs no store.
template <class T> inline void black_box(T &&value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

// Handed by reference to a benchmark body.
class Bencher {
public:
    explicit Bencher(BenchMode bench_mode) : mode(bench_mode) {}

    // Runs `code` repeatedly and stores the statistics of its nanoseconds per iteration in
    // `summary` (replacing an earlier one); in single-shot mode runs it exactly once and measures
    // nothing. A value that `code` returns is passed through black_box, so returning the result
    // of the measured work keeps it from being optimised away.
    template <class F> void iter(F &&code) {
        if (mode == BenchMode::SingleShot) {
            run_one(code);
            return;
        }
        measure(code);
    }

    BenchMode mode;
    std::optional<Summary> summary{}; // statistics of the last measurement
    std::uint64_t bytes_per_iter = 0; // bytes one iteration processes; 0: not given
    // The nanoseconds-per-iteration samples behind `summary`, in the order they were taken, and
    // the iterations each sample timed: kept for saved baselines, comparisons and reports.
    std::vector<double> samples{};
    std::uint64_t iterations_per_sample = 0;

private:
    template <class F> static void run_one(F &code) {
        if constexpr (std::is_void_v<decltype(code())>) {
            code();
        } else {
            black_box(code());
        }
    }

    template <class F> void measure(F &code);
};

} // namespace orbatest

#include "orbatest/detail/bench_loop.hpp"
