// Where the thread of a test in a parallel run starts.
#include "executor/placement.hpp"

namespace orbatest {

void PlacementPolicy::finished(std::chrono::nanoseconds elapsed) {
    std::int64_t ns = elapsed.count() < 0 ? 0 : static_cast<std::int64_t>(elapsed.count());
    // A long test weighs no more than ten short tests' limit: one hang does not keep the run's
    // short tests away from the scheduler for long.
    const std::int64_t cap = 10 * kShortTest.count();
    if (ns > cap) ns = cap;
    mean_ns_ = mean_ns_ < 0 ? ns : mean_ns_ + (ns - mean_ns_) / 8;
}

runtime::Placement PlacementPolicy::next(bool scheduler_waits_next) const {
    if (scheduler_waits_next && mean_ns_ >= 0 && mean_ns_ < kShortTest.count()) {
        return runtime::Placement::BesideCreator;
    }
    return runtime::Placement::Anywhere;
}

} // namespace orbatest
