#pragma once
// Running one test body on the calling thread: capture, failure catching and judging.

#include <functional>
#include <optional>
#include <variant>

#include "runtime/channel.hpp"
#include "runtime/test_context.hpp"
#include "time.hpp"
#include "types.hpp"

namespace orbatest {

// A test body in runnable form.
struct RunnableTest {
    struct PlainFn {
        TestFnPtr fn;
    };
    struct PlainBenchOnce {
        BenchFnPtr fn;
    };
    struct OwnedFn {
        std::function<Outcome()> fn;
    };
    struct OwnedBenchOnce {
        std::function<Outcome(Bencher&)> fn;
    };
    std::variant<PlainFn, PlainBenchOnce, OwnedFn, OwnedBenchOnce> value;

    // Calls the body once; its failure text, if it returned one.
    Outcome run() &&;
};

// Everything one test's run needs. The scheduler's thread makes it before it starts the test's
// thread and releases it after the join, so the test's thread allocates and frees nothing for it.
struct TestRun {
    TestId id;
    TestDesc desc; // the scheduler's copy stays with the scheduler
    bool nocapture = false;
    std::optional<TestTimeOptions> time_options;
    RunnableTest body;
    runtime::Sender<CompletedTest> result_tx;
    // The test's context and its capture buffer (one allocation); lent to the test's thread.
    runtime::TestContextRef context;
    runtime::CaptureRef capture;
    // When set, the result goes here instead of to result_tx, to be read once the thread that
    // ran the test has been joined (a serial run: no queue, no lock).
    std::optional<CompletedTest>* delivered = nullptr;
};

// Runs a test body in the calling thread with output captured unless `nocapture`, judges it and
// sends (or leaves) its CompletedTest.
void run_test_in_process(TestRun& run);

// Makes every test's thread call `gate` (null: nothing) before anything of its test runs: the
// process that shows a serial run's output lets the test go once it has shown the test's start,
// while the thread was being created.
void set_test_start_gate(void (*gate)());

// Hands a finished test's result over: into `*delivered` when given, else on the channel.
void hand_over(CompletedTest&& completed, std::optional<CompletedTest>* delivered,
               const runtime::Sender<CompletedTest>& result_tx);

} // namespace orbatest
