#pragma once
// The handle a benchmark body receives to have code measured.

#include <cstdint>
#include <optional>
#include <utility>

#include "orbatest/summary.hpp"

namespace orbatest {

// Whether a Bencher measures or runs the code once.
enum class BenchMode {
    Measure,    // run repeatedly and collect samples
    SingleShot, // run once; nothing is measured
};

// Keeps the compiler from optimising a value (and the work that produced it) away.
template <class T>
inline void black_box(T&& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// Handed by reference to a benchmark body.
class Bencher {
public:
    explicit Bencher(BenchMode mode) : mode(mode) {}

    // Runs `code` repeatedly and stores the statistics of its nanoseconds per iteration in
    // `summary`; in single-shot mode runs it exactly once and measures nothing.
    template <class F>
    void iter(F&& code) {
        if (mode == BenchMode::SingleShot) {
            code();
            return;
        }
        measure(code);
    }

    BenchMode mode;
    std::optional<Summary> summary;  // statistics of the last measurement
    std::uint64_t bytes_per_iter = 0; // bytes one iteration processes; 0: not given

private:
    template <class F>
    void measure(F& code);
};

} // namespace orbatest

#include "orbatest/detail/bench_loop.hpp"
