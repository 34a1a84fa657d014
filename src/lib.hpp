#pragma once
// The scheduler and the running of one test.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <utility>
#include <vector>

#include "bench.hpp"
#include "cli.hpp"
#include "event.hpp"
#include "io/io_error.hpp"
#include "runtime/channel.hpp"
#include "runtime/test_context.hpp"
#include "runtime/thread.hpp"
#include "types.hpp"

namespace orbatest {

// The scheduler's callback: reports one event, or fails with the first I/O error. The event is
// passed on, not copied: a callback may move its result out. Refers to the callable it is made
// from (no copy, no allocation, one indirect call per event), which must outlive it: pass a
// lambda straight to the run.
class EventCallback {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, EventCallback> &&
             std::is_invocable_r_v<io::IoResult<void>, F&, TestEvent&&>)
        EventCallback(F&& f)
        : callable_(static_cast<void*>(std::addressof(f))),
          call_([](void* callable, TestEvent&& event) -> io::IoResult<void> {
              return (*static_cast<std::remove_reference_t<F>*>(callable))(std::move(event));
          }) {}

    io::IoResult<void> operator()(TestEvent&& event) const {
        return call_(callable_, std::move(event));
    }

private:
    void* callable_;
    io::IoResult<void> (*call_)(void*, TestEvent&&);
};

// Selects, announces, runs and reports the tests and benchmarks of `list`.
io::IoResult<void> run_tests(const TestOpts& opts, TestList list, const EventCallback& notify);

// run_tests with a different running-long warning time (tests use a short one).
io::IoResult<void> run_tests_with_warn_timeout(const TestOpts& opts, TestList list,
                                               const EventCallback& notify,
                                               std::chrono::nanoseconds warn_timeout);

// A test started by the scheduler: the thread that runs it, if one was started.
struct RunningTest {
    std::optional<runtime::JoinHandle> thread;

    // Waits for the thread to end, if there is one (a later join does not wait again).
    void wait_for_thread();
    // Waits for the thread; a thread that ended by a panic after reporting Ok turns the result
    // into FailedMsg "panicked after reporting success".
    void join(CompletedTest& completed);
};

// Starts one test or benchmark. Exactly one CompletedTest with `id` is sent on `result_tx`, or,
// for a test when `delivered` is given, put in `*delivered`, to be read once the thread that runs
// it has been joined (a serial run: no queue, no lock). Returns the handle of the thread that runs
// the test, when one was started.
std::optional<runtime::JoinHandle> run_test(const TestOpts& opts, bool force_ignore, TestId id,
                                            TestDescAndFn&& test,
                                            const runtime::Sender<CompletedTest>& result_tx,
                                            std::optional<CompletedTest>* delivered = nullptr);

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
    TestDesc desc; // moved into the CompletedTest
    bool nocapture = false;
    std::optional<TestTimeOptions> time_options;
    RunnableTest body;
    runtime::Sender<CompletedTest> result_tx;
    // The test's context and its capture buffer (one allocation); lent to the test's thread.
    runtime::TestContextRef context;
    runtime::CaptureRef capture;
    // When set, the result goes here instead of to result_tx (see run_test).
    std::optional<CompletedTest>* delivered = nullptr;
};

// Runs a test body in the calling thread with output captured unless `nocapture`, judges it and
// sends (or leaves) its CompletedTest.
void run_test_in_process(TestRun& run);

// The scheduler's wait for a running test, with an injectable deadline for tests.
struct TimeoutEntry {
    TestId id;
    TestDesc desc;
    std::chrono::steady_clock::time_point deadline;
};

// Removes every entry whose deadline is not later than `now` from the front of `queue`; returns
// the descriptions of those whose test is still in `running`.
template <class RunningMap>
std::vector<TestDesc> get_timed_out_tests(const RunningMap& running,
                                          std::deque<TimeoutEntry>& queue,
                                          std::chrono::steady_clock::time_point now) {
    std::vector<TestDesc> timed_out;
    while (!queue.empty() && queue.front().deadline <= now) {
        TimeoutEntry entry = std::move(queue.front());
        queue.pop_front();
        if (running.contains(entry.id)) timed_out.push_back(std::move(entry.desc));
    }
    return timed_out;
}

// How long a test may run before it is reported as running long.
inline constexpr std::chrono::seconds TEST_WARN_TIMEOUT{60};

} // namespace orbatest
