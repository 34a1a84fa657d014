// The scheduler: selects, announces and orders the tests of a run and runs them through an
// executor, within the concurrency limit.
#include "scheduler.hpp"

#include <optional>
#include <unordered_map>

#include "executor/executor.hpp"
#include "executor/thread_executor.hpp"
#include "filter.hpp"
#include "helpers/concurrency.hpp"
#include "helpers/shuffle.hpp"
#include "property/settings.hpp"
#include "runtime/signals.hpp"

namespace orbatest {
namespace {

// Filters, shards and converts the list; names get their padding.
SelectedTests select_tests(const TestOpts& opts, TestList list) {
    std::vector<TestDescAndFn> selected = filter_tests(opts, std::move(list));
    if (opts.shard) selected = shard_tests(*opts.shard, std::move(selected));
    if (!opts.bench_benchmarks) selected = convert_benchmarks_to_tests(std::move(selected));

    SelectedTests filtered;
    filtered.all = std::move(selected);
    filtered.tests.reserve(filtered.all.size());
    for (std::size_t pos = 0; pos < filtered.all.size(); ++pos) {
        TestDescAndFn& test = filtered.all[pos];
        test.desc.name = std::move(test.desc.name).with_padding(test.body.padding());
        (test.body.is_benchmark() ? filtered.benches : filtered.tests).push_back(pos);
    }
    return filtered;
}

// One run of the scheduler: the selected tests, the executor and the callback.
class Run {
public:
    Run(const TestOpts& opts, SelectedTests& filtered, Executor& executor,
        const EventCallback& notify, const BeforeWaiting& before_waiting)
        : opts_(opts), filtered_(filtered), executor_(executor), notify_(notify),
          before_waiting_(before_waiting) {}

    // Runs the tests one at a time; true when the run stopped early.
    io::IoResult<bool> run_serial();
    // Runs up to `concurrency` tests at once; true when the run stopped early.
    io::IoResult<bool> run_parallel(std::size_t concurrency, std::chrono::nanoseconds warn_timeout);
    // Measures the benchmarks one after the other.
    io::IoResult<void> run_benches();

private:
    // Announces and starts the test at `pos`.
    io::IoResult<void> start(std::size_t pos);
    // Reports a finished test; true when the run stops at it (fail-fast).
    io::IoResult<bool> report(CompletedTest& completed);
    // Waits for the next finished test as Executor::next_finished does, after before_waiting_
    // (which may hold events back in a parallel run: it is called again by the time it asks
    // for); the test (nothing when the deadline came first) goes to `completed`.
    io::IoResult<void> wait_finished(std::optional<Executor::Deadline> deadline,
                                     std::optional<CompletedTest>& completed, bool parallel);

    const TestOpts& opts_;
    SelectedTests& filtered_;
    Executor& executor_;
    const EventCallback& notify_;
    const BeforeWaiting& before_waiting_;
};

io::IoResult<void> Run::wait_finished(std::optional<Executor::Deadline> deadline,
                                      std::optional<CompletedTest>& completed, bool parallel) {
    if (!before_waiting_) {
        completed = executor_.next_finished(deadline);
        return {};
    }
    for (;;) {
        auto again = before_waiting_(parallel);
        if (!again) return unexpected(std::move(again).error());
        if (!*again) break;
        // Held events: back to the callback by the time it asked for, unless a test finishes.
        Executor::Deadline until = deadline ? std::min(*deadline, **again) : **again;
        completed = executor_.next_finished(until);
        if (completed || (deadline && until == *deadline)) return {};
    }
    completed = executor_.next_finished(deadline);
    return {};
}

io::IoResult<void> Run::start(std::size_t pos) {
    TestDescAndFn& test = filtered_.all[pos];
    ORBA_TRY(notify_(TestEvent::Wait{TestId{pos}, test.desc}));
    executor_.start(TestId{pos}, test.desc, std::move(test.body), !opts_.run_tests);
    return {};
}

io::IoResult<bool> Run::report(CompletedTest& completed) {
    TestDesc& desc = filtered_.desc(completed.id);
    if (completed.skip_reason) {
        // Reported exactly like a test ignored by its attribute, with the reason given.
        desc.ignore_message = completed.skip_reason->empty()
                                  ? std::nullopt
                                  : std::optional<std::string_view>(*completed.skip_reason);
    }
    // A crash later in the run still shows this failure (the failures section comes at the end).
    if (completed.result.is_failing()) {
        runtime::remember_failed_test(desc.name.as_slice(), completed.stdout_bytes);
    }
    bool stop = completed.result.is_failing() && opts_.fail_fast;
    ORBA_TRY(notify_(TestEvent::Result{desc, completed}));
    return stop;
}

io::IoResult<bool> Run::run_serial() {
    for (std::size_t pos : filtered_.tests) {
        ORBA_TRY(start(pos));
        std::optional<CompletedTest> completed;
        ORBA_TRY(wait_finished(std::nullopt, completed, false));
        auto stop = report(*completed);
        if (!stop || *stop) return stop;
    }
    return false;
}

io::IoResult<bool> Run::run_parallel(std::size_t concurrency,
                                     std::chrono::nanoseconds warn_timeout) {
    const std::vector<std::size_t>& queue = filtered_.tests;
    // The tests running and the times at which each is reported as running long, in start order.
    std::unordered_map<TestId, bool> running;
    running.reserve(std::min(concurrency, queue.size()));
    std::deque<TimeoutEntry> timeout_queue;
    std::size_t next = 0;
    auto fill_slots = [&]() -> io::IoResult<void> {
        while (running.size() < concurrency && next < queue.size()) {
            const TestId id{queue[next]};
            ORBA_TRY(start(queue[next++]));
            timeout_queue.push_back(
                TimeoutEntry{id, std::chrono::steady_clock::now() + warn_timeout});
            running.emplace(id, true);
        }
        return {};
    };
    auto is_running = [&](TestId id) { return running.contains(id); };

    ORBA_TRY(fill_slots());
    while (!running.empty()) {
        std::optional<CompletedTest> completed;
        while (!completed) {
            if (timeout_queue.empty()) {
                ORBA_TRY(wait_finished(std::nullopt, completed, true));
                break;
            }
            ORBA_TRY(wait_finished(timeout_queue.front().deadline, completed, true));
            for (TestId id :
                 get_timed_out_tests(is_running, timeout_queue, std::chrono::steady_clock::now())) {
                ORBA_TRY(notify_(TestEvent::Timeout{id, filtered_.desc(id)}));
            }
        }
        running.erase(completed->id);
        // Entries of finished tests leave the front, so the queue holds no more than the
        // running tests and the next deadline is that of one of them.
        while (!timeout_queue.empty() && !is_running(timeout_queue.front().id)) {
            timeout_queue.pop_front();
        }
        // The result is reported before the freed slot is filled: starting the next test first
        // measured slower (its thread competes with the report and with the end of the finished
        // thread), and the events keep their order.
        auto stop = report(*completed);
        if (!stop || *stop) return stop;
        ORBA_TRY(fill_slots());
    }
    return false;
}

io::IoResult<void> Run::run_benches() {
    for (std::size_t pos : filtered_.benches) {
        TestDescAndFn& bench = filtered_.all[pos];
        ORBA_TRY(notify_(TestEvent::Wait{TestId{pos}, bench.desc}));
        if (before_waiting_) ORBA_TRY(before_waiting_(false));
        CompletedTest completed =
            executor_.run_bench(TestId{pos}, bench.desc, std::move(bench.body));
        ORBA_TRY(notify_(TestEvent::Result{bench.desc, completed}));
    }
    return {};
}

} // namespace

io::IoResult<void> run_selected_in_process(const TestOpts& opts, SelectedTests& selected,
                                           std::size_t concurrency, const EventCallback& notify,
                                           std::chrono::nanoseconds warn_timeout) {
    return run_selected_in_process(opts, selected, concurrency, notify, warn_timeout,
                                   BeforeWaiting());
}

io::IoResult<void> run_selected_in_process(const TestOpts& opts, SelectedTests& selected,
                                           std::size_t concurrency, const EventCallback& notify,
                                           std::chrono::nanoseconds warn_timeout,
                                           const BeforeWaiting& before_waiting) {
    ThreadExecutor executor(opts, concurrency);
    Run run(opts, selected, executor, notify, before_waiting);
    auto stopped =
        concurrency == 1 ? run.run_serial() : run.run_parallel(concurrency, warn_timeout);
    if (!stopped || *stopped) {
        // Tests may still be running: they finish unseen.
        executor.abandon();
        if (!stopped) return unexpected(std::move(stopped).error());
        return {};
    }
    if (opts.bench_benchmarks) ORBA_TRY(run.run_benches());
    return {};
}

io::IoResult<void> run_tests(const TestOpts& opts, TestList list, const EventCallback& notify,
                             RunSelected run_selected) {
    return run_tests_with_warn_timeout(opts, std::move(list), notify, TEST_WARN_TIMEOUT,
                                       run_selected);
}

io::IoResult<void> run_tests_with_warn_timeout(const TestOpts& opts, TestList list,
                                               const EventCallback& notify,
                                               std::chrono::nanoseconds warn_timeout,
                                               RunSelected run_selected) {
    std::size_t tests_len = list.tests.size();
    SelectedTests filtered = select_tests(opts, std::move(list));

    ORBA_TRY(notify(TestEvent::FilteredOut{tests_len - filtered.total_len()}));
    std::optional<std::uint64_t> seed = helpers::get_shuffle_seed(opts);
    ORBA_TRY(notify(TestEvent::Filtered{filtered.total_len(), seed}));

    // With nothing to run the processor count is never used; the variable is still checked.
    std::size_t concurrency = opts.test_threads ? *opts.test_threads
                              : filtered.total_len() > 0
                                  ? helpers::get_concurrency()
                                  : helpers::configured_concurrency().value_or(1);
    if (seed) helpers::shuffle_tests(*seed, filtered.tests, filtered.all);
    // Property tests derive their seeds from it, so that a shuffle seed replays them too.
    property::set_run_shuffle_seed(seed);

    return (run_selected != nullptr ? run_selected
                                    : static_cast<RunSelected>(&run_selected_in_process))(
        opts, filtered, concurrency, notify, warn_timeout);
}

} // namespace orbatest
