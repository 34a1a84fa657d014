#pragma once
// What the scheduler reports to the console.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "types.hpp"

namespace orbatest {

// One step of a run, reported by the scheduler to the console callback.
struct TestEvent {
    // Filtering is done: `test_count` tests and benchmarks will run.
    struct Filtered {
        std::size_t test_count = 0;
        std::optional<std::uint64_t> shuffle_seed;
    };
    // A test or benchmark is about to start (or has just started). The description belongs to
    // the scheduler and lives until the callback returns.
    struct Wait {
        TestId id;
        const TestDesc& desc;
    };
    // A test or benchmark has finished. The description belongs to the scheduler and lives
    // until the callback returns. The finished test belongs to the scheduler, which gives it up
    // to the callback: the callback may move from it (it is not moved on its way there).
    struct Result {
        const TestDesc& desc;
        CompletedTest& completed;
    };
    // A test has been running for 60 seconds or more.
    struct Timeout {
        TestId id;
        TestDesc desc;
    };
    // How many tests the filters removed.
    struct FilteredOut {
        std::size_t count = 0;
    };
    using Variant = std::variant<Filtered, Wait, Result, Timeout, FilteredOut>;

    Variant value;

    // Takes the case over as it is given: a finished test's result is moved once, not twice.
    template <class Case>
    requires std::is_constructible_v<Variant, Case&&> TestEvent(Case&& c)
        : value(std::forward<Case>(c)) {}
};

} // namespace orbatest
