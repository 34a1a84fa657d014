// The scheduler: event order in serial and parallel mode, fail-fast, callback errors, the
// running-long warning, benchmarks after tests, and the concurrency setting.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "helpers/concurrency.hpp"
#include "executor/thread_executor.hpp"
#include "scheduler.hpp"
#include "orbatest/orbatest.hpp"
#include "runtime/capture.hpp"

namespace scheduler {

using namespace orbatest;
using namespace std::chrono_literals;

// Drives the scheduler with small made-up tests and compares the events it reports with expected
// text. The common path is `events_of`: it runs a list of tests, turns every event into a short
// string, hands that string to an optional observer and returns all of them once the run has
// ended. Where a test body must wait for the scheduler, a shared `SeenEvents` links that observer
// to the body, so the order rests on reported events and not on guessed sleeps. Further tests call
// the warning queue, the joining of a finished thread and the concurrency parsers directly,
// without an event stream.
TestDescAndFn dynamic_test(std::string name, std::function<Outcome()> body) {
    TestDescAndFn t;
    t.desc.name = TestName::owned_name(std::move(name));
    t.body = TestFn::DynamicTest{std::move(body)};
    return t;
}

// The body returns at once without using its Bencher, since only the benchmark's place in the
// event order matters here.
TestDescAndFn dynamic_bench(std::string name) {
    TestDescAndFn t;
    t.desc.name = TestName::owned_name(std::move(name));
    t.body = TestFn::DynamicBench{[](Bencher&) { return Outcome{}; }};
    return t;
}

// Only a FailedMsg result brings its message into the text. Any kind without a branch of its own
// ends as plain "failed", so a new result kind would read as a failure until it is added here.
std::string result_word(const TestResult& r) {
    if (r.is<TestResult::Ok>()) return "ok";
    if (r.is<TestResult::Ignored>()) return "ignored";
    if (r.is<TestResult::Bench>()) return "bench";
    if (auto* m = std::get_if<TestResult::FailedMsg>(&r.value)) return "failed: " + m->message;
    return "failed";
}

// Runs the scheduler and records every event as a short text, also handed to `seen` as it comes.
std::vector<std::string> events_of(const TestOpts& opts, std::vector<TestDescAndFn> tests,
                                   std::chrono::nanoseconds warn = TEST_WARN_TIMEOUT,
                                   const std::function<void(const std::string&)>& seen = {}) {
    // Filled by the callback through a reference and without a lock, so this relies on the
    // scheduler never making two callbacks at the same time.
    std::vector<std::string> events;
    auto result = run_tests_with_warn_timeout(
        opts, TestList{std::move(tests), false},
        [&](TestEvent e) -> io::IoResult<void> {
            // The final branch takes every event type not named before it and needs both `desc`
            // and `completed`. A new event type without these members stops compiling here instead
            // of being recorded wrongly.
            std::visit(
                [&](auto& ev) {
                    using E = std::decay_t<decltype(ev)>;
                    if constexpr (std::is_same_v<E, TestEvent::FilteredOut>) {
                        events.push_back("filtered_out " + std::to_string(ev.count));
                    } else if constexpr (std::is_same_v<E, TestEvent::Filtered>) {
                        events.push_back("filtered " + std::to_string(ev.test_count));
                    } else if constexpr (std::is_same_v<E, TestEvent::Wait>) {
                        events.push_back("wait " + std::string(ev.desc.name.as_slice()));
                    } else if constexpr (std::is_same_v<E, TestEvent::Timeout>) {
                        events.push_back("timeout " + std::string(ev.desc.name.as_slice()));
                    } else {
                        events.push_back("result " + std::string(ev.desc.name.as_slice()) + " " +
                                         result_word(ev.completed.result));
                    }
                },
                e.value);
            // Runs after the push, so back() is the text of the current event. The check is needed
            // because calling an empty std::function throws.
            if (seen) seen(events.back());
            return {};
        },
        warn);
    // A run that ends in an error fails the calling test here, which is why the callback error
    // test calls `run_tests` itself.
    ORBA_ASSERT(result.has_value());
    return events;
}

// The events reported so far, for test bodies that wait for the scheduler instead of sleeping
// against its clock.
class SeenEvents {
public:
    // The event is stored under the mutex, so it cannot slip in between a waiter's check and its
    // sleep. All waiters are woken because each may be waiting for a different set of events.
    void add(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Waits until every event of `wanted` has been reported. The minute is only a guard against a
    // scheduler that never reports one: the test's assertions then fail instead of hanging.
    void wait_for(const std::vector<std::string>& wanted) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first sleep, so events reported before this call
        // count as well. An empty `wanted` returns at once, and an event listed twice is satisfied
        // by a single report.
        changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
                return std::find(events_.begin(), events_.end(), w) != events_.end();
            });
        });
    }
    // The returned function holds a bare `this`, so the object must outlive the run. The tests
    // keep it in a shared_ptr that the waiting body also holds.
    std::function<void(const std::string&)> recorder() {
        return [this](const std::string& event) { add(event); };
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

TestOpts with_threads(std::size_t n) {
    TestOpts opts;
    opts.test_threads = n;
    return opts;
}

ORBA_TEST(an_empty_list_announces_zero) {
    auto events = events_of(with_threads(1), {});
    // Both opening events come even when there is nothing to run. They take positions 0 and 1,
    // which is why the tests below look for the first wait at index 2.
    ORBA_ASSERT_EQ(events, (std::vector<std::string>{"filtered_out 0", "filtered 0"}));
}

ORBA_TEST(serial_mode_runs_in_order_with_each_result_after_its_wait) {
    std::vector<TestDescAndFn> tests;
    tests.push_back(dynamic_test("a", [] { return Outcome{}; }));
    tests.push_back(dynamic_test("b", [] { return failure("no"); }));
    tests.push_back(dynamic_test("c", [] { return Outcome{}; }));
    auto events = events_of(with_threads(1), std::move(tests));
    // The failure of b does not keep c from running, as fail_fast is not set here. The text given
    // to `failure` does not show, since its result is not a FailedMsg.
    ORBA_ASSERT_EQ(events, (std::vector<std::string>{"filtered_out 0", "filtered 3", "wait a",
                                                     "result a ok", "wait b", "result b failed",
                                                     "wait c", "result c ok"}));
}

ORBA_TEST(parallel_mode_starts_up_to_the_limit_then_one_per_result) {
    std::vector<TestDescAndFn> tests;
    for (int i = 0; i < 10; ++i) {
        tests.push_back(dynamic_test("t" + std::to_string(i), [] { return Outcome{}; }));
    }
    auto events = events_of(with_threads(4), std::move(tests));
    // Two opening events, ten waits and ten results make 22.
    ORBA_ASSERT_EQ(events.size(), std::size_t{22});
    // All four slots are filled before the first result is reported, even though the bodies return
    // immediately. Events 2 to 5 must therefore be waits.
    for (int i = 2; i < 6; ++i) ORBA_ASSERT(events[i].starts_with("wait "), events[i]);
    int running = 0;
    for (std::size_t i = 2; i < events.size(); ++i) {
        // Everything that is not a wait counts as a finished test. After the first four waits
        // `running` is 4, so the next event has to be a result, which takes it to 3 and makes room
        // for one more wait.
        running += events[i].starts_with("wait ") ? 1 : -1;
        ORBA_ASSERT(running >= 0 && running <= 4);
    }
}

ORBA_TEST(fail_fast_stops_after_the_first_failure_in_both_modes) {
    for (std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
        auto release = std::make_shared<std::promise<void>>();
        // Shared because std::function needs a copyable body, and a plain future can only be
        // moved.
        auto released = release->get_future().share();
        std::vector<TestDescAndFn> tests;
        tests.push_back(dynamic_test("a_blocks", [released] {
            released.wait();
            return Outcome{};
        }));
        tests.push_back(dynamic_test("b_fails", [] { return failure("boom"); }));
        tests.push_back(dynamic_test("c_never", [] { return Outcome{}; }));
        TestOpts opts = with_threads(threads);
        opts.fail_fast = true;
        if (threads == 1) {
            // Serial mode waits for each test, so let the first one finish.
            release->set_value();
            auto events = events_of(opts, std::move(tests));
            ORBA_ASSERT_EQ(events.back(), "result b_fails failed");
            // Two opening events and a wait and a result for each of the first two tests make six,
            // so nothing was reported for c_never.
            ORBA_ASSERT_EQ(events.size(), std::size_t{6});
        } else {
            // This call has to return while a_blocks still waits on its future. If the scheduler
            // waited for running tests after the failure, it would hang here, because the promise
            // is only fulfilled afterwards.
            auto events = events_of(opts, std::move(tests));
            // a_blocks is still running: it is neither waited for nor reported.
            ORBA_ASSERT_EQ(events, (std::vector<std::string>{"filtered_out 0", "filtered 3",
                                                             "wait a_blocks", "wait b_fails",
                                                             "result b_fails failed"}));
            // Lets the body left behind return. It has its own copy of the shared future, so it
            // may wake after this iteration has dropped `release`.
            release->set_value();
        }
    }
}

ORBA_TEST(a_callback_error_ends_the_run_at_once) {
    std::vector<TestDescAndFn> tests;
    std::atomic<int> ran{0};
    tests.push_back(dynamic_test("a", [&] { ++ran; return Outcome{}; }));
    tests.push_back(dynamic_test("b", [&] { ++ran; return Outcome{}; }));
    int calls = 0;
    auto result = run_tests(with_threads(1), TestList{std::move(tests), false},
                            [&](TestEvent e) -> io::IoResult<void> {
                                ++calls;
                                // Fails on the first wait event, after both opening events have
                                // been accepted.
                                if (std::holds_alternative<TestEvent::Wait>(e.value)) {
                                    return unexpected(io::IoError::from_errno(EPIPE));
                                }
                                return {};
                            });
    ORBA_ASSERT(!result.has_value());
    ORBA_ASSERT(result.error().kind == io::ErrorKind::BrokenPipe);
    // The calls are filtered_out, filtered and the wait of a. None follows the error.
    ORBA_ASSERT_EQ(calls, 3);
    // The wait is reported before the body starts, so an error returned from it keeps even the
    // first test from running.
    ORBA_ASSERT_EQ(ran.load(), 0);
}

ORBA_TEST(a_test_running_past_the_warning_time_is_reported_once) {
    // The slow test ends only after its warning and the quick test's result have been reported,
    // and then runs three more warning periods, in which a repeated warning would show.
    auto seen = std::make_shared<SeenEvents>();
    std::vector<TestDescAndFn> tests;
    tests.push_back(dynamic_test("slow", [seen] {
        seen->wait_for({"timeout slow", "result quick ok"});
        std::this_thread::sleep_for(3 * 200ms);
        return Outcome{};
    }));
    tests.push_back(dynamic_test("quick", [] { return Outcome{}; }));
    // Two threads are needed: in serial mode quick could not start while slow is waiting for its
    // result.
    auto events = events_of(with_threads(2), std::move(tests), 200ms, seen->recorder());
    // An event that was never reported gets the position events.size(), so it fails as the left
    // side of a comparison. As the right side it would pass, which is why the count and the last
    // event are checked too.
    auto at = [&](std::string_view e) {
        return std::find(events.begin(), events.end(), e) - events.begin();
    };
    ORBA_ASSERT_EQ(std::count(events.begin(), events.end(), "timeout slow"), 1);
    ORBA_ASSERT(at("wait slow") < at("timeout slow"));
    ORBA_ASSERT(at("timeout slow") < at("result slow ok"));
    ORBA_ASSERT(at("result quick ok") < at("result slow ok"));
    ORBA_ASSERT_EQ(events.back(), "result slow ok");
}

ORBA_TEST(serial_mode_never_warns_about_long_tests) {
    std::vector<TestDescAndFn> tests;
    tests.push_back(dynamic_test("slow", [] {
        std::this_thread::sleep_for(100ms);
        return Outcome{};
    }));
    // The body sleeps a hundred times the warning period, so a warning would have had ample time
    // to appear.
    auto events = events_of(with_threads(1), std::move(tests), 1ms);
    for (const auto& e : events) ORBA_ASSERT(!e.starts_with("timeout"), e);
}

ORBA_TEST(a_long_test_behind_finished_ones_is_still_reported_once) {
    // Quick tests before and after the slow one finish (and leave the queue of warning times)
    // while it runs; its own warning time stays. The slow test waits for every other result and
    // its own warning, then runs three more warning periods, in which a repeated warning would
    // show.
    auto seen = std::make_shared<SeenEvents>();
    // These strings must match the texts built by `events_of` exactly. Otherwise the slow body
    // waits until its guard runs out.
    std::vector<std::string> before_the_end = {"result a_quick ok", "timeout b_slow"};
    for (int i = 0; i < 5; ++i)
        before_the_end.push_back("result c_quick" + std::to_string(i) + " ok");
    std::vector<TestDescAndFn> tests;
    tests.push_back(dynamic_test("a_quick", [] { return Outcome{}; }));
    tests.push_back(dynamic_test("b_slow", [seen, before_the_end] {
        seen->wait_for(before_the_end);
        std::this_thread::sleep_for(3 * 300ms);
        return Outcome{};
    }));
    for (int i = 0; i < 5; ++i) {
        tests.push_back(dynamic_test("c_quick" + std::to_string(i), [] { return Outcome{}; }));
    }
    // b_slow keeps one of the two slots for the whole run, so the c_quick tests pass one by one
    // through the other.
    auto events = events_of(with_threads(2), std::move(tests), 300ms, seen->recorder());
    auto at = [&](std::string_view e) {
        return std::find(events.begin(), events.end(), e) - events.begin();
    };
    ORBA_ASSERT_EQ(std::count(events.begin(), events.end(), "timeout b_slow"), 1);
    ORBA_ASSERT(at("timeout b_slow") < at("result b_slow ok"));
    // The slow body returns only after every other result has been seen, so its own result must
    // come last.
    ORBA_ASSERT_EQ(events.back(), "result b_slow ok");
}

ORBA_TEST(timed_out_entries_are_dropped_once_their_test_has_finished) {
    auto now = std::chrono::steady_clock::now();
    std::deque<TimeoutEntry> queue;
    queue.push_back({TestId{0}, now - 2s});
    queue.push_back({TestId{1}, now});
    queue.push_back({TestId{2}, now + 1s});
    // Test 0 counts as finished, while 1 and 2 are still running.
    auto running = [](TestId id) { return id.value != 0; };
    auto timed_out = get_timed_out_tests(running, queue, now);
    // Entry 0 is two seconds overdue but its test has finished, so it is dropped without a report.
    // Entry 1 is due exactly at `now`, which already counts as timed out. Entry 2 is due a second
    // later and stays as the only one in the queue.
    ORBA_ASSERT_EQ(timed_out.size(), std::size_t{1});
    ORBA_ASSERT(timed_out[0] == TestId{1});
    ORBA_ASSERT_EQ(queue.size(), std::size_t{1});
}

ORBA_TEST(benchmarks_run_after_every_test_and_keep_their_ids) {
    std::vector<TestDescAndFn> tests;
    tests.push_back(dynamic_bench("bench_a"));
    tests.push_back(dynamic_test("test_b", [] { return Outcome{}; }));
    tests.push_back(dynamic_test("test_c", [] { return Outcome{}; }));
    TestOpts opts = with_threads(2);
    opts.bench_benchmarks = true;
    opts.run_tests = true;
    auto events = events_of(opts, std::move(tests));
    // Two opening events and two for each of the three entries make eight. Positions 2 to 5 belong
    // to the two tests, whose events may interleave, so only the last two are compared.
    ORBA_ASSERT_EQ(events.size(), std::size_t{8});
    ORBA_ASSERT_EQ(events[6], "wait bench_a");
    ORBA_ASSERT(events[7].starts_with("result bench_a "));
}

ORBA_TEST(not_running_tests_reports_them_ignored) {
    std::vector<TestDescAndFn> tests;
    // The body would fail if it ran, so an ignored result also shows that it was not called.
    tests.push_back(dynamic_test("a", [] { return failure("ran"); }));
    TestOpts opts = with_threads(1);
    opts.run_tests = false;
    auto events = events_of(opts, std::move(tests));
    ORBA_ASSERT_EQ(events.back(), "result a ignored");
}

ORBA_TEST(a_thread_that_panics_after_reporting_success_fails_the_test) {
    auto handle = runtime::spawn_named("late", [] {
        runtime::set_output_capture(std::make_shared<runtime::CaptureBuffer>());
        orbatest::panic("after the result was sent");
    });
    RunningTest running{std::move(*handle)};
    CompletedTest completed{TestId{0}, TestResult::Ok{}, std::nullopt, {}, std::nullopt};
    // Joining finds the panic and turns the Ok recorded beforehand into a failure with its own
    // message.
    running.join(completed);
    ORBA_ASSERT_EQ(result_word(completed.result), "failed: panicked after reporting success");

    auto failed_handle = runtime::spawn_named("late2", [] {
        runtime::set_output_capture(std::make_shared<runtime::CaptureBuffer>());
        orbatest::panic("again");
    });
    RunningTest failed_running{std::move(*failed_handle)};
    CompletedTest failed{TestId{0}, TestResult::Failed{}, std::nullopt, {}, std::nullopt};
    failed_running.join(failed);
    // A result that is already a failure stays as it was, without the message about a late panic,
    // so the first cause is not overwritten.
    ORBA_ASSERT_EQ(result_word(failed.result), "failed");
}

ORBA_TEST(thread_count_text_follows_the_number_rule) {
    struct Case {
        const char* text;
        std::optional<std::size_t> expected;
    };
    // A leading plus and leading zeros are accepted, while zero, a minus sign, spaces and a plus
    // without digits give no value. The two long numbers are the largest 64-bit value and one
    // more, which must be refused and not wrap to 0.
    for (auto c : std::vector<Case>{{"+3", 3}, {"12", 12}, {"007", 7}, {"0", {}}, {"-1", {}},
                                    {" 4", {}}, {"four", {}}, {"", {}}, {"+", {}},
                                    {"18446744073709551615", 18446744073709551615u},
                                    {"18446744073709551616", {}}}) {
        ORBA_ASSERT(helpers::parse_thread_count(c.text) == c.expected, "for `", c.text, "`");
    }
}

ORBA_TEST(cgroup_quotas_limit_whole_processors) {
    // A quota is divided by its period and rounded down, but never below one: 150000 / 100000
    // gives 1, and 50000 / 100000 gives 1 instead of 0. "max" and -1 stand for no limit and give
    // no value.
    ORBA_ASSERT(!helpers::cgroup_v2_limit("max 100000").has_value());
    ORBA_ASSERT(helpers::cgroup_v2_limit("200000 100000") == std::optional<std::size_t>(2));
    ORBA_ASSERT(helpers::cgroup_v2_limit("150000 100000") == std::optional<std::size_t>(1));
    ORBA_ASSERT(helpers::cgroup_v2_limit("50000 100000") == std::optional<std::size_t>(1));
    ORBA_ASSERT(!helpers::cgroup_v1_limit(-1, 100000).has_value());
    ORBA_ASSERT(helpers::cgroup_v1_limit(400000, 100000) == std::optional<std::size_t>(4));
    // The real count depends on the machine, so only the lower bound can be checked.
    ORBA_ASSERT(helpers::available_parallelism() >= 1);
}

} // namespace scheduler
