#pragma once
// The scheduler: selects, announces and orders the tests of a run and runs them through an
// executor, within the concurrency limit.

#include <chrono>
#include <functional>
#include <optional>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "event.hpp"
#include "io/io_error.hpp"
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
             std::is_invocable_r_v<io::IoResult<void>, F&, TestEvent&&>) EventCallback(F&& f)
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

// The tests of a run after selection. They stay where filtering left them for the whole run: the
// scheduler keeps their descriptions and moves only their bodies out. The run order lists their
// positions, which are also their ids.
struct SelectedTests {
    std::vector<TestDescAndFn> all;
    std::vector<std::size_t> tests;   // positions in `all`, in run order
    std::vector<std::size_t> benches; // positions in `all`

    std::size_t total_len() const { return tests.size() + benches.size(); }
    TestDesc& desc(TestId id) { return all[id.value].desc; }
};

// Runs the selected tests in the order of `selected.tests`, up to `concurrency` at once, then,
// when benchmarks are measured, the benchmarks; reports Wait, Result and Timeout events.
using RunSelected = io::IoResult<void> (*)(const TestOpts& opts, SelectedTests& selected,
                                           std::size_t concurrency, const EventCallback& notify,
                                           std::chrono::nanoseconds warn_timeout);

// RunSelected in this process: each test in a thread of its own.
io::IoResult<void> run_selected_in_process(const TestOpts& opts, SelectedTests& selected,
                                           std::size_t concurrency, const EventCallback& notify,
                                           std::chrono::nanoseconds warn_timeout);

// Called whenever the scheduler is about to wait for a test to finish (`may_hold` true) and
// before it measures a benchmark (false): a callback that holds events back to send several at
// once sends them now, or, when it may hold them, answers by when it wants to be called again
// (the scheduler then waits no longer than that for a test). Nothing: wait as long as it takes.
using BeforeWaiting =
    std::function<io::IoResult<std::optional<std::chrono::steady_clock::time_point>>(
        bool may_hold)>;
// The same, calling `before_waiting` as described.
io::IoResult<void> run_selected_in_process(const TestOpts& opts, SelectedTests& selected,
                                           std::size_t concurrency, const EventCallback& notify,
                                           std::chrono::nanoseconds warn_timeout,
                                           const BeforeWaiting& before_waiting);

// Selects, announces, runs and reports the tests and benchmarks of `list`; `run_selected` runs
// them (in this process when not given).
io::IoResult<void> run_tests(const TestOpts& opts, TestList list, const EventCallback& notify,
                             RunSelected run_selected = nullptr);

// run_tests with a different running-long warning time (tests use a short one).
io::IoResult<void> run_tests_with_warn_timeout(const TestOpts& opts, TestList list,
                                               const EventCallback& notify,
                                               std::chrono::nanoseconds warn_timeout,
                                               RunSelected run_selected = nullptr);

// The scheduler's wait for a running test, with an injectable deadline for tests.
struct TimeoutEntry {
    TestId id;
    std::chrono::steady_clock::time_point deadline;
};

// Removes every entry whose deadline is not later than `now` from the front of `queue`; returns
// the ids of those whose test is still running (`is_running(id)`).
template <class IsRunning>
std::vector<TestId> get_timed_out_tests(const IsRunning& is_running,
                                        std::deque<TimeoutEntry>& queue,
                                        std::chrono::steady_clock::time_point now) {
    std::vector<TestId> timed_out;
    while (!queue.empty() && queue.front().deadline <= now) {
        TimeoutEntry entry = queue.front();
        queue.pop_front();
        if (is_running(entry.id)) timed_out.push_back(entry.id);
    }
    return timed_out;
}

// How long a test may run before it is reported as running long.
inline constexpr std::chrono::seconds TEST_WARN_TIMEOUT{60};

} // namespace orbatest
