// Shrinking on choice sequences (after the "internal reduction" idea of choice-sequence
// property testing: generators stay oblivious, the sequence is what gets smaller).
#include "property/shrink.hpp"

#include <algorithm>
#include <set>

namespace orbatest::property {
namespace {

// Searches greedily for a simpler failing sequence: each pass builds candidates from best_ and
// gives them to consider, the one place that runs the property and replaces best_. A replacement
// has to be strictly simpler, so the search cannot go in circles. A kept run may have a different
// length, which is why the passes check their indices against the current best_. Once the budget
// is spent, stopped_early_ stays set and winds down all the loops.
unsigned __int128 sum_of(std::span<const std::uint64_t> choices) {
    // In 64 bits the sum could wrap: two choices of 2^63 would add up to 0 and pass for the
    // simplest case of all.
    unsigned __int128 sum = 0;
    for (std::uint64_t c : choices)
        sum += c;
    return sum;
}

// The attempt and the budget are held by reference and must outlive the object. run moves best_
// into its result, so it is good for one call.
class Shrinker {
public:
    Shrinker(std::vector<std::uint64_t> failing, const Attempt& attempt, const ShrinkBudget& budget)
        : best_(std::move(failing)), attempt_(attempt), budget_(budget) {}

    ShrinkResult run() {
        bool changed = true;
        while (changed && !out_of_budget()) {
            changed = false;
            // Long runs go first, since one successful attempt then removes eight choices at once;
            // the short ones pick up what is left.
            for (std::size_t k : {8, 4, 2, 1})
                changed |= delete_runs(k);
            for (std::size_t k : {8, 4, 2})
                changed |= zero_runs(k);
            changed |= lower_each();
            changed |= lower_duplicates();
            // This pass tries pairs of positions and so costs the most. It runs only when the
            // others are stuck, and a success sends the loop back to them.
            if (!changed) changed = lower_and_delete();
        }
        return ShrinkResult{std::move(best_), steps_, attempts_, stopped_early_};
    }

private:
    bool out_of_budget() {
        if (stopped_early_) return true;
        // The clock is read only when the attempt count is a multiple of 16. That includes zero,
        // so a deadline already past stops the search before its first run.
        if (attempts_ >= budget_.max_attempts ||
            ((attempts_ & 15) == 0 && std::chrono::steady_clock::now() >= budget_.deadline)) {
            stopped_early_ = true;
        }
        return stopped_early_;
    }

    // Runs `candidate` when it is simpler than the best and new; keeps what it made when the
    // property still fails and that is simpler too.
    bool consider(const std::vector<std::uint64_t>& candidate) {
        if (!simpler(candidate, best_) || out_of_budget()) return false;
        // A sequence tried before is not run again, whatever its result was, and does not count as
        // an attempt.
        if (!tried_.insert(candidate).second) return false;
        ++attempts_;
        std::vector<std::uint64_t> made;
        // The run may make other choices than the candidate, so they are compared again. From {3,
        // 5} the candidate {3} may make {3, 0}: no shorter, but its sum is 3 instead of 8, so it
        // is kept.
        if (!attempt_(candidate, made) || !simpler(made, best_)) return false;
        best_ = std::move(made);
        ++steps_;
        return true;
    }

    bool delete_runs(std::size_t k) {
        bool changed = false;
        // After a success the index stays, because the choices behind the deleted run have moved
        // up to it. Writing `i + k <= size` avoids a subtraction that would wrap when fewer than k
        // choices are left.
        for (std::size_t i = 0; i + k <= best_.size() && !out_of_budget();) {
            std::vector<std::uint64_t> candidate = best_;
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i),
                            candidate.begin() + static_cast<std::ptrdiff_t>(i + k));
            if (consider(candidate)) {
                changed = true;
            } else {
                ++i;
            }
        }
        return changed;
    }

    bool zero_runs(std::size_t k) {
        bool changed = false;
        for (std::size_t i = 0; i + k <= best_.size() && !out_of_budget(); ++i) {
            std::vector<std::uint64_t> candidate = best_;
            // A run that is already all zeros gives back best_ itself, which consider turns down
            // without running the property.
            std::fill_n(candidate.begin() + static_cast<std::ptrdiff_t>(i), k, 0);
            changed |= consider(candidate);
        }
        return changed;
    }

    // Each choice as low as it goes: zero, else a binary search between a value that passed
    // and one that failed.
    bool lower_each() {
        bool changed = false;
        for (std::size_t i = 0; i < best_.size() && !out_of_budget(); ++i) {
            if (best_[i] == 0) continue;
            std::vector<std::uint64_t> candidate = best_;
            candidate[i] = 0;
            if (consider(candidate)) {
                changed = true;
                continue;
            }
            std::uint64_t low = 0; // passes (or is no simpler)
            // best_[i] is the failing end of the search and is read afresh each time, as a kept
            // run may change it. If a choice of 100 fails from 37 up, the values tried are 50, 25,
            // 37, 31, 34, 35 and 36, and 37 remains.
            while (i < best_.size() && best_[i] > low + 1 && !out_of_budget()) {
                const std::uint64_t mid = low + (best_[i] - low) / 2;
                candidate = best_;
                candidate[i] = mid;
                if (consider(candidate)) {
                    changed = true;
                } else {
                    low = mid;
                }
            }
        }
        return changed;
    }

    // Equal choices lowered together: a property that needs two equal values (a duplicate, a
    // matching pair) keeps failing only when they move as one.
    bool lower_duplicates() {
        std::vector<std::uint64_t> values;
        {
            // Sorting a copy brings equal values together, so each repeated non-zero value is
            // listed once: {5, 0, 5, 5, 0} gives just 5.
            std::vector<std::uint64_t> sorted = best_;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 1; i < sorted.size(); ++i) {
                if (sorted[i] != 0 && sorted[i] == sorted[i - 1] &&
                    (values.empty() || values.back() != sorted[i]))
                    values.push_back(sorted[i]);
            }
        }
        bool changed = false;
        for (std::uint64_t value : values) {
            // Positions are collected anew for each value, since lowering an earlier one may have
            // changed best_.
            std::vector<std::size_t> at;
            for (std::size_t i = 0; i < best_.size(); ++i)
                if (best_[i] == value) at.push_back(i);
            const auto with = [&](std::uint64_t v) {
                std::vector<std::uint64_t> candidate = best_;
                for (std::size_t i : at)
                    if (i < candidate.size()) candidate[i] = v;
                return candidate;
            };
            if (consider(with(0))) {
                changed = true;
                continue;
            }
            // `high` is known to fail and `low` to pass or be no simpler. If a kept run no longer
            // has `mid` at all the positions, the pass ends early and reports a change, so the
            // next round gathers its values afresh.
            std::uint64_t low = 0;
            std::uint64_t high = value;
            while (high > low + 1 && !out_of_budget()) {
                const std::uint64_t mid = low + (high - low) / 2;
                const std::vector<std::uint64_t> candidate = with(mid);
                if (consider(candidate)) {
                    changed = true;
                    high = mid;
                    // The positions hold `mid` now, if the run kept its shape.
                    for (std::size_t i : at)
                        if (i >= best_.size() || best_[i] != mid) return true;
                } else {
                    low = mid;
                }
            }
        }
        return changed;
    }

    // A choice one lower together with a later run deleted: a length drawn before its elements
    // shrinks with one of them gone.
    bool lower_and_delete() {
        bool changed = false;
        for (std::size_t i = 0; i < best_.size() && !out_of_budget(); ++i) {
            if (best_[i] == 0) continue;
            for (std::size_t k : {1, 2}) {
                for (std::size_t j = i + 1; j + k <= best_.size() && !out_of_budget(); ++j) {
                    // Checked again inside the loop because a kept candidate changes best_: the
                    // position may be gone, or its choice may have reached zero, and taking one
                    // from zero would wrap to the largest value.
                    if (i >= best_.size() || best_[i] == 0) break;
                    std::vector<std::uint64_t> candidate = best_;
                    // For a length 3 followed by 7, 8 and 9, the first candidate is {2, 8, 9},
                    // where the length still matches its elements.
                    candidate[i] -= 1;
                    candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(j),
                                    candidate.begin() + static_cast<std::ptrdiff_t>(j + k));
                    changed |= consider(candidate);
                }
            }
        }
        return changed;
    }

    std::vector<std::uint64_t> best_;
    const Attempt& attempt_;
    const ShrinkBudget& budget_;
    std::set<std::vector<std::uint64_t>> tried_;
    std::size_t steps_ = 0;
    std::size_t attempts_ = 0;
    bool stopped_early_ = false;
};

} // namespace

// The order is strict, so equal sequences are not simpler than each other, and consider relies on
// that. {0, 0, 1} comes before {2} by sum, {1} before {0, 1} by length, and {0, 1} before {1, 0}
// by its first choice.
bool simpler(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    const unsigned __int128 sa = sum_of(a);
    const unsigned __int128 sb = sum_of(b);
    if (sa != sb) return sa < sb;
    if (a.size() != b.size()) return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

ShrinkResult shrink(std::vector<std::uint64_t> failing, const Attempt& attempt,
                    const ShrinkBudget& budget) {
    return Shrinker(std::move(failing), attempt, budget).run();
}

} // namespace orbatest::property
