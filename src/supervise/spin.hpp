#pragma once
// Short waits by watching shared memory, for the two processes of a serial run: when the other
// side answers within microseconds, watching for the answer costs less than a sleep and a
// wake-up; when it does not (a busy machine, a long test), the watch gives up soon and is then
// only tried now and then, so that a crowded processor is not kept from the side waited for.

#include <chrono>
#include <cstdint>

namespace orbatest::supervise {

// True when the process may run on two processors or more (watching on one processor only
// delays the side it waits for).
bool spinning_pays();

// Pauses the processor for a moment inside a watch loop.
void cpu_relax();

// Whether to watch before sleeping, from how the last watches went. Watching goes on while the
// last kTrust watches saw their answer; a watch that gives up stops it, and from then on only
// one wait in kProbeEvery watches, to find out whether watching pays again.
class SpinGate {
public:
    static constexpr std::uint32_t kTrust = 2;
    static constexpr std::uint32_t kProbeEvery = 64;

    bool should_spin() {
        if (answered_in_a_row_ >= kTrust) return true;
        if (++since_probe_ < kProbeEvery) return false;
        since_probe_ = 0;
        return true;
    }
    void spun(bool answered) {
        answered_in_a_row_ = answered ? answered_in_a_row_ + (answered_in_a_row_ < kTrust) : 0;
    }

private:
    std::uint32_t answered_in_a_row_ = kTrust;
    std::uint32_t since_probe_ = 0;
};

// Watches `answered()` for up to `budget`; true as soon as it holds.
template <class F> bool spin_until(F&& answered, std::chrono::microseconds budget) {
    auto until = std::chrono::steady_clock::now() + budget;
    do {
        for (int i = 0; i < 64; ++i) {
            if (answered()) return true;
            cpu_relax();
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Watches `answered()` for up to `budget` when `gate` lets it, and tells the gate how it went;
// true when the answer came (false: sleep until it comes).
template <class F> bool watch(SpinGate& gate, F&& answered, std::chrono::microseconds budget) {
    if (!gate.should_spin()) return false;
    bool came = spin_until(answered, budget);
    gate.spun(came);
    return came;
}

} // namespace orbatest::supervise
