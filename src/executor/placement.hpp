#pragma once
// Where the thread of a test in a parallel run starts, chosen from the tests that ran before it.

#include <chrono>
#include <cstdint>

#include "runtime/thread.hpp"

namespace orbatest {

// Short tests start beside the scheduler when it waits right after starting them: the processor
// it is about to leave runs the test, and neither the test's start nor its result waits for a
// wake-up to cross processors (on a virtual machine each costs as much as a short test). Long
// tests, and every test before the run has seen one finish, start wherever the kernel likes, as
// do tests started while the scheduler still has slots to fill: piled up beside it, they would
// wait for the kernel's balancing to spread them.
class PlacementPolicy {
public:
    // Tests whose recent mean time is below this count as short.
    static constexpr std::chrono::nanoseconds kShortTest = std::chrono::milliseconds(1);

    // A test finished `elapsed` after it was started.
    void finished(std::chrono::nanoseconds elapsed);
    // Where the next test's thread starts; `scheduler_waits_next`: no slot is left to fill after
    // it, so the scheduler waits for a result right away.
    runtime::Placement next(bool scheduler_waits_next) const;

private:
    // The mean of the recent tests' times, each new one weighing an eighth; negative before the
    // first finished test.
    std::int64_t mean_ns_ = -1;
};

} // namespace orbatest
