// Placeholder until shuffling is written.
#include "helpers/shuffle.hpp"

namespace orbatest::helpers {

std::optional<std::uint64_t> get_shuffle_seed(const TestOpts& opts) {
    return opts.shuffle_seed;
}

void shuffle_tests(std::uint64_t, std::vector<std::pair<TestId, TestDescAndFn>>&) {}

} // namespace orbatest::helpers
