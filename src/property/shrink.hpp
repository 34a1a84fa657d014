#pragma once
// The search for a smaller failing case. It works on the recorded choices alone, so it needs
// nothing from the generators: it deletes runs of choices, sets them to zero and lowers single
// choices, keeps each change after which the property still fails, and repeats until no change
// helps. Simpler means: a smaller sum of choices, then fewer choices, then smaller ones first.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orbatest::property {

// Runs the property on the choices given (zeros after them); true when it fails, with the
// choices the run made in `made`.
using Attempt =
    std::function<bool(std::span<const std::uint64_t> choices, std::vector<std::uint64_t>& made)>;

struct ShrinkResult {
    std::vector<std::uint64_t> choices; // the simplest failing case found
    std::size_t steps = 0;              // changes kept
    std::size_t attempts = 0;           // runs of the property
    bool stopped_early = false;         // the budget ran out first
};

struct ShrinkBudget {
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_attempts = 200000;
};

// True when `a` is simpler than `b`.
bool simpler(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);

// Shrinks the failing case `failing` (the choices it made).
ShrinkResult shrink(std::vector<std::uint64_t> failing, const Attempt& attempt,
                    const ShrinkBudget& budget);

} // namespace orbatest::property
