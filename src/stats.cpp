// Placeholder until the statistics are written.
#include "stats.hpp"

namespace orbatest {

Summary Summary::create(std::span<const double> samples) {
    Summary s;
    if (!samples.empty()) s.median = s.min = s.max = s.sum = samples[0];
    return s;
}

} // namespace orbatest
