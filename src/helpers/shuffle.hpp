#pragma once
// Reproducible shuffling of the run order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cli.hpp"
#include "types.hpp"

namespace orbatest::helpers {

// The given seed, else a seed from the clock when shuffling is on, else nothing.
std::optional<std::uint64_t> get_shuffle_seed(const TestOpts& opts);

// Reorders `order`, positions in `tests`, as a pure function of `seed` and the names it lists
// (in its order before shuffling).
void shuffle_tests(std::uint64_t seed, std::vector<std::size_t>& order,
                   std::span<const TestDescAndFn> tests);

} // namespace orbatest::helpers
