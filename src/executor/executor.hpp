#pragma once
// What the scheduler runs tests through: it starts tests by id and takes finished ones back.

#include <chrono>
#include <optional>

#include "types.hpp"

namespace orbatest {

// Runs the tests the scheduler starts and hands back their results. Only plain values cross it:
// a test's id going in, its CompletedTest (result, time, captured bytes) coming out. The
// scheduler keeps every test's description for the whole run; `start` and `run_bench` may read
// the description only until they return.
class Executor {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~Executor() = default;

    // Starts test `id` (a test, or a benchmark run once as a test). With `force_ignore` or an
    // ignored description, the test is not run and finishes as Ignored.
    virtual void start(TestId id, const TestDesc& desc, TestFn&& body, bool force_ignore) = 0;

    // The next finished test, waiting for it no later than `deadline` (nothing when the deadline
    // came first) or for as long as it takes without one. Called only while a started test has
    // not been handed back.
    virtual std::optional<CompletedTest> next_finished(std::optional<Deadline> deadline) = 0;

    // Measures benchmark `id` to its end and hands back its result; no test is running.
    virtual CompletedTest run_bench(TestId id, const TestDesc& desc, TestFn&& body) = 0;

    // The run stops early: tests still running may go on and finish unseen.
    virtual void abandon() = 0;
};

} // namespace orbatest
