#include "overloaded.hpp"
#include "lib.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include "console.hpp"
#include "env.hpp"
#include "filter.hpp"
#include "helpers/concurrency.hpp"
#include "helpers/shuffle.hpp"
#include "orbatest/assert.hpp"
#include "orbatest/main.hpp"
#include "orbatest/registration.hpp"
#include "runner_env.hpp"
#include "runtime/capture.hpp"
#include "runtime/forced_unwind.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "runtime/test_context.hpp"
#include "skip.hpp"

// The frame under which a test body runs; short backtraces leave out everything that called it.
// Found by its address, so the optimiser must keep exactly one copy of it (no specialised clone).
#if defined(__clang__)
#define ORBA_MARKER_FUNCTION __attribute__((noinline))
#else
#define ORBA_MARKER_FUNCTION __attribute__((noinline, noipa))
#endif
extern "C" ORBA_MARKER_FUNCTION void __orba_begin_short_backtrace(void (*call)(void*),
                                                                  void* context) {
    call(context);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
}

namespace orbatest {
namespace {

constexpr int ERROR_EXIT_CODE = 101;

// Runs `body` through the short-backtrace marker frame.
template <class F> auto call_marked(F&& body) {
    using R = decltype(body());
    std::optional<R> result;
    auto thunk = [&] { result.emplace(body()); };
    __orba_begin_short_backtrace([](void* ctx) { (*static_cast<decltype(thunk)*>(ctx))(); },
                                 &thunk);
    return std::move(*result);
}

// The process-wide hook installed for captured runs: when a failure cannot unwind, the test's
// captured output is rescued to standard output before the report and the abort.
void install_capture_panic_hook() {
    auto previous = std::make_shared<runtime::PanicHook>(runtime::take_panic_hook());
    runtime::set_panic_hook([previous](const runtime::PanicInfo& info) {
        if (!info.can_unwind) {
            // Never released: nothing else may write to the streams until the abort.
            runtime::stderr_lock().lock();
            runtime::stdout_lock().lock();
            runtime::release_held_stdout();
            // The crash report that follows the abort leaves this output out.
            if (auto* ctx = runtime::current_test_context()) ctx->output_written.store(true);
            if (auto buffer = runtime::set_output_capture(nullptr)) {
                std::string bytes = buffer->contents();
                runtime::write_fd_ignoring_errors(runtime::harness_fd(1), bytes);
            }
        }
        (*previous)(info);
    });
}

[[noreturn]] void exit_with_error() {
    runtime::release_held_stdout();
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(ERROR_EXIT_CODE);
}

void report_error(const std::string& line) {
    std::lock_guard lock(runtime::stderr_lock());
    {
        std::lock_guard out_lock(runtime::stdout_lock());
        runtime::release_held_stdout();
    }
    runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
}

// Ends the process with the error status for a verdict of the harness itself (a failing run, an
// option or I/O error), which a test runner must not take for an exit from inside a test.
[[noreturn]] void exit_with_verdict_error() {
    remove_premature_exit_file();
    exit_with_error();
}

// The selected tests and benchmarks stay where filtering left them; the run order lists their
// positions, which are also their ids. No entry is copied for the run.
struct FilteredTests {
    std::vector<TestDescAndFn> all;
    std::vector<std::size_t> tests;   // positions in `all`, in run order
    std::vector<std::size_t> benches; // positions in `all`

    std::size_t total_len() const { return tests.size() + benches.size(); }
};

// Hands a finished test's result to the scheduler: into `delivered` when the scheduler reads it
// after the join (a serial run), else on the channel.
void hand_over(CompletedTest&& completed, std::optional<CompletedTest>* delivered,
               const runtime::Sender<CompletedTest>& result_tx) {
    if (delivered != nullptr) {
        delivered->emplace(std::move(completed));
    } else {
        result_tx.send(std::move(completed));
    }
}

// A crash later in the run still shows this failure (the failures section comes at the end).
void remember_if_failed(const CompletedTest& completed) {
    if (completed.result.is_failing()) {
        runtime::remember_failed_test(completed.desc.name.as_slice(), completed.stdout_bytes);
    }
}

// The received message, which holds a CompletedTest: the scheduler holds a sender for the whole
// run, so the channel cannot be disconnected. Used in place, the test is not moved once more.
std::variant<CompletedTest, runtime::RecvError> receive(runtime::Receiver<CompletedTest>& rx) {
    return rx.recv();
}

} // namespace

Outcome RunnableTest::run() && {
    return std::visit(
        overloaded{
            [](PlainFn& f) { return call_marked([&] { return f.fn(); }); },
            [](OwnedFn& f) {
                auto fn = std::move(f.fn);
                return call_marked([&] { return fn(); });
            },
            [](PlainBenchOnce& f) {
                return run_once([&](Bencher& b) { return call_marked([&] { return f.fn(b); }); });
            },
            [](OwnedBenchOnce& f) {
                auto fn = std::move(f.fn);
                return run_once([&](Bencher& b) { return call_marked([&] { return fn(b); }); });
            },
        },
        value);
}

void RunningTest::wait_for_thread() {
    if (thread) (void)thread->join();
}

void RunningTest::join(CompletedTest& completed) {
    if (!thread) return;
    bool panicked = thread->join();
    if (panicked && completed.result.is<TestResult::Ok>()) {
        completed.result = TestResult::FailedMsg{"panicked after reporting success"};
    }
}

namespace {

// What a test that otherwise passed failed of: non-fatal checks and threads it started.
std::string quiet_failures_message(const runtime::TestContext& ctx) {
    std::string message;
    if (std::uint32_t checks = ctx.failed_checks()) {
        message = std::to_string(checks) + (checks == 1 ? " check failed" : " checks failed");
    }
    if (std::uint32_t threads = ctx.failed_threads()) {
        if (!message.empty()) message += "; ";
        message += threads == 1 ? std::string("a thread started by the test failed")
                                : std::to_string(threads) + " threads started by the test failed";
    }
    return message;
}

} // namespace

ORBA_CATCHES_FORCED_UNWIND void run_test_in_process(TestRun& run) {
    TestDesc& desc = run.desc;
    const bool nocapture = run.nocapture;
    const bool timed = run.time_options.has_value();
    const std::optional<TestTimeOptions>& time_options = run.time_options;
    runtime::TestContext* context = run.context.get();
    // Lent, not shared: `run` outlives the test's use of them.
    runtime::lend_output_capture(&run.capture);
    runtime::lend_test_context(&run.context);
    runtime::list_running_test(context);
    // Read only for a timed run: the clock is not free in a virtual machine.
    const auto start =
        timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};

    std::optional<detail::SkipTest> skipped; // set when the body ended by ORBA_SKIP

    // Delivers the test's one result; `ended_early` is set when the thread is ending without the
    // body having returned or failed.
    auto deliver = [&](std::optional<runtime::Payload> failure, const char* ended_early) {
        std::optional<TestExecTime> exec_time;
        if (timed) {
            auto elapsed = std::chrono::steady_clock::now() - start;
            exec_time = TestExecTime{Duration::from_nanos(static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()))};
        }
        runtime::lend_output_capture(nullptr);
        runtime::reclaim_stdio();
        runtime::unlist_running_test(context);
        runtime::lend_test_context(nullptr);

        TestResult result =
            ended_early ? TestResult(TestResult::FailedMsg{ended_early})
                        : calc_result(desc, failure ? &*failure : nullptr, time_options, exec_time);
        failure.reset();
        if (skipped && !ended_early) result = TestResult::Ignored{};
        // A skip does not hide checks or threads that failed before it.
        if (result.is<TestResult::Ok>() || result.is<TestResult::Ignored>()) {
            std::string quiet = quiet_failures_message(*context);
            if (!quiet.empty()) result = TestResult::FailedMsg{std::move(quiet)};
        }
        // Moved out when nothing else holds the buffer any more (no thread the test started is
        // still running), else copied: such a thread may still print into it.
        std::string output;
        if (!nocapture) {
            output = run.context.use_count() == 2 ? context->capture().take_contents()
                                                  : context->capture().contents();
        }
        if (result.is<TestResult::Ignored>()) {
            // Reported exactly like a test ignored by its attribute, with the reason given.
            desc.ignore_message =
                skipped->reason.empty() ? std::nullopt : std::optional(skipped->reason);
            exec_time.reset();
            output.clear();
        }
        hand_over(
            CompletedTest{run.id, std::move(desc), std::move(result), exec_time, std::move(output)},
            run.delivered, run.result_tx);
    };

    std::optional<runtime::Payload> failure;
    try {
        std::optional<runtime::Payload> raised = runtime::catch_unwind(
            [&] {
                detail::RunningTestScope running(desc);
                try {
                    Outcome outcome = std::move(run.body).run();
                    // A returned failure text is judged like a raised failure carrying that text.
                    if (!outcome)
                        failure = runtime::Payload(std::move(outcome).take_failure_text());
                } catch (const detail::SkipTest& skip) {
                    skipped = skip;
                }
            },
            runtime::Location{desc.source_path, static_cast<std::uint32_t>(desc.start_line),
                              static_cast<std::uint32_t>(desc.start_col)});
        if (raised) failure = std::move(raised);
    } catch (abi::__forced_unwind&) {
        // pthread_exit or cancellation of the test's thread: the body will never finish, but
        // the test still delivers its one result before the thread goes.
        if (!runtime::in_forked_child()) {
            deliver(std::nullopt, "the test's thread ended before the test finished "
                                  "(pthread_exit or cancellation)");
        }
        throw;
    }
    // A process forked by the body that returned here must not touch the harness's state: locks
    // in it may be held by threads that exist only in the parent.
    if (runtime::in_forked_child()) std::_Exit(failure ? ERROR_EXIT_CODE : 0);
    deliver(std::move(failure), nullptr);
}

std::optional<runtime::JoinHandle> run_test(const TestOpts& opts, bool force_ignore, TestId id,
                                            TestDescAndFn&& test,
                                            const runtime::Sender<CompletedTest>& result_tx,
                                            std::optional<CompletedTest>* delivered) {
    if (force_ignore || test.desc.ignore) {
        hand_over(CompletedTest{id, std::move(test.desc), TestResult::Ignored{}, std::nullopt, {}},
                  delivered, result_tx);
        return std::nullopt;
    }

    // into_runnable: benchmarks are measured here, in the calling thread.
    std::optional<RunnableTest> runnable;
    std::optional<BenchBody> bench_body;
    std::visit(
        overloaded{
            [&](TestFn::StaticTest& f) { runnable = RunnableTest{RunnableTest::PlainFn{f.fn}}; },
            [&](TestFn::StaticBenchAsTest& f) {
                runnable = RunnableTest{RunnableTest::PlainBenchOnce{f.fn}};
            },
            [&](TestFn::DynamicTest& f) {
                runnable = RunnableTest{RunnableTest::OwnedFn{std::move(f.fn)}};
            },
            [&](TestFn::DynamicBenchAsTest& f) {
                runnable = RunnableTest{RunnableTest::OwnedBenchOnce{std::move(f.fn)}};
            },
            [&](TestFn::StaticBench& f) { bench_body = BenchBody(f.fn); },
            [&](TestFn::DynamicBench& f) { bench_body = std::move(f.fn); },
        },
        test.body.value());

    if (bench_body) {
        benchmark(id, test.desc, result_tx, opts.nocapture, *bench_body);
        return std::nullopt;
    }

    // One allocation holds the test's context and its capture buffer. Without capture the buffer
    // still records the output, for orbatest::captured_output().
    auto context = runtime::make_test_context(test.desc.name.as_slice(), opts.nocapture);
    auto capture = runtime::capture_of(context);
    struct Runner {
        TestRun run;
        void operator()() { run_test_in_process(run); }
    };
    std::optional<Runner> refused;
    auto handle = runtime::spawn_made(
        [&] {
            return Runner{TestRun{id, std::move(test.desc), opts.nocapture, opts.time_options,
                                  std::move(*runnable), result_tx, std::move(context),
                                  std::move(capture), delivered}};
        },
        [](const Runner& r) { return r.run.desc.name.as_slice(); }, &refused,
        // A serial run waits for the test right away: its thread starts beside the scheduler.
        delivered != nullptr ? runtime::Placement::BesideCreator : runtime::Placement::Anywhere);
    if (handle) return std::move(*handle);
    if (handle.error() == EAGAIN) {
        // No thread to spare right now: the scheduler's thread runs the test itself.
        (*refused)();
        return std::nullopt;
    }
    runtime::fatal_error(std::string("failed to spawn thread to run test: ") +
                         std::strerror(handle.error()) + " (os error " +
                         std::to_string(handle.error()) + ")");
}

io::IoResult<void> run_tests(const TestOpts& opts, TestList list, const EventCallback& notify) {
    return run_tests_with_warn_timeout(opts, std::move(list), notify, TEST_WARN_TIMEOUT);
}

io::IoResult<void> run_tests_with_warn_timeout(const TestOpts& opts, TestList list,
                                               const EventCallback& notify,
                                               std::chrono::nanoseconds warn_timeout) {
    std::size_t tests_len = list.tests.size();

    std::vector<TestDescAndFn> selected = filter_tests(opts, std::move(list));
    if (opts.shard) selected = shard_tests(*opts.shard, std::move(selected));
    if (!opts.bench_benchmarks) selected = convert_benchmarks_to_tests(std::move(selected));

    FilteredTests filtered;
    filtered.all = std::move(selected);
    filtered.tests.reserve(filtered.all.size());
    for (std::size_t pos = 0; pos < filtered.all.size(); ++pos) {
        TestDescAndFn& test = filtered.all[pos];
        test.desc.name = std::move(test.desc.name).with_padding(test.body.padding());
        (test.body.is_benchmark() ? filtered.benches : filtered.tests).push_back(pos);
    }

    ORBA_TRY(notify(TestEvent::FilteredOut{tests_len - filtered.total_len()}));
    std::optional<std::uint64_t> seed = helpers::get_shuffle_seed(opts);
    ORBA_TRY(notify(TestEvent::Filtered{filtered.total_len(), seed}));

    // With nothing to run the processor count is never used; the variable is still checked.
    std::size_t concurrency = opts.test_threads ? *opts.test_threads
                              : filtered.total_len() > 0
                                  ? helpers::get_concurrency()
                                  : helpers::configured_concurrency().value_or(1);
    if (seed) helpers::shuffle_tests(*seed, filtered.tests, filtered.all);

    // The tests run in this order; each is moved out of its slot when it starts.
    const std::vector<std::size_t>& queue = filtered.tests;

    // The receiver is kept open for the rest of the process when the run stops early, so tests
    // still running can deliver their messages without failing.
    // Named variables rather than a structured binding: lambdas below capture the sender, and
    // clang before 16 cannot capture a binding.
    auto channel = runtime::channel<CompletedTest>();
    runtime::Sender<CompletedTest> tx = std::move(channel.first);
    auto rx = std::make_unique<runtime::Receiver<CompletedTest>>(std::move(channel.second));
    auto keep_open = [&rx] {
        // Kept reachable for the rest of the process (never closed, never reported as a leak);
        // runs stopped early on several threads at once add theirs under the lock.
        static std::mutex kept_lock;
        static auto* kept = new std::vector<std::unique_ptr<runtime::Receiver<CompletedTest>>>;
        std::lock_guard lock(kept_lock);
        kept->push_back(std::move(rx));
    };
    bool force_ignore = !opts.run_tests;

    if (concurrency == 1) {
        // The finished test's thread block (its body, context and capture buffer) is freed once
        // the next test's thread is on its way, beside it rather than before it.
        RunningTest finished;
        for (std::size_t pos : queue) {
            TestDescAndFn& test = filtered.all[pos];
            ORBA_TRY(notify(TestEvent::Wait{test.desc}));
            // The test's thread leaves its result here just before it ends; it is read after the
            // join (one wake-up, no queue, no lock).
            std::optional<CompletedTest> delivered;
            RunningTest running{
                run_test(opts, force_ignore, TestId{pos}, std::move(test), tx, &delivered)};
            finished.thread.reset();
            running.wait_for_thread();
            if (!delivered) runtime::fatal_error("a test's thread ended without its result");
            CompletedTest& completed = *delivered;
            running.join(completed);
            remember_if_failed(completed);
            bool stop = completed.result.is_failing() && opts.fail_fast;
            ORBA_TRY(notify(TestEvent::Result{completed}));
            if (stop) {
                keep_open();
                return {};
            }
            finished = std::move(running);
        }
    } else {
        std::unordered_map<TestId, RunningTest> running;
        running.reserve(std::min(concurrency, queue.size()));
        std::deque<TimeoutEntry> timeout_queue;
        std::size_t next = 0;
        // Starts the next test of the queue, announced already.
        auto start_next = [&] {
            const TestId id{queue[next]};
            TestDescAndFn& test = filtered.all[queue[next++]];
            auto deadline = std::chrono::steady_clock::now() + warn_timeout;
            timeout_queue.push_back(TimeoutEntry{id, test.desc, deadline});
            running.emplace(id, RunningTest{run_test(opts, force_ignore, id, std::move(test), tx)});
        };
        while (running.size() < concurrency && next < queue.size()) {
            ORBA_TRY(notify(TestEvent::Wait{filtered.all[queue[next]].desc}));
            start_next();
        }
        while (!running.empty()) {
            std::optional<CompletedTest> completed;
            while (!completed) {
                if (timeout_queue.empty()) {
                    completed = std::move(std::get<CompletedTest>(receive(*rx)));
                    break;
                }
                auto message = rx->recv_deadline(timeout_queue.front().deadline);
                for (auto& desc : get_timed_out_tests(running, timeout_queue,
                                                      std::chrono::steady_clock::now())) {
                    ORBA_TRY(notify(TestEvent::Timeout{std::move(desc)}));
                }
                if (auto* c = std::get_if<CompletedTest>(&message)) completed = std::move(*c);
            }

            auto it = running.find(completed->id);
            it->second.join(*completed);
            running.erase(it);
            remember_if_failed(*completed);
            bool stop = completed->result.is_failing() && opts.fail_fast;
            // Entries of finished tests leave the front, so the queue holds no more than the
            // running tests and the next deadline is that of one of them.
            while (!timeout_queue.empty() && !running.contains(timeout_queue.front().id)) {
                timeout_queue.pop_front();
            }
            // The result is reported before the freed slot is filled: starting the next test
            // first measured slower (its thread competes with the report and with the end of
            // the finished thread), and the events keep their order.
            ORBA_TRY(notify(TestEvent::Result{*completed}));
            if (stop) {
                keep_open();
                return {};
            }
            while (running.size() < concurrency && next < queue.size()) {
                ORBA_TRY(notify(TestEvent::Wait{filtered.all[queue[next]].desc}));
                start_next();
            }
        }
    }

    if (opts.bench_benchmarks) {
        for (std::size_t pos : filtered.benches) {
            TestDescAndFn& bench = filtered.all[pos];
            ORBA_TRY(notify(TestEvent::Wait{bench.desc}));
            RunningTest running{run_test(opts, false, TestId{pos}, std::move(bench), tx)};
            auto message = receive(*rx);
            CompletedTest& completed = std::get<CompletedTest>(message);
            running.join(completed);
            ORBA_TRY(notify(TestEvent::Result{completed}));
        }
    }
    return {};
}

namespace {

// What tests run under, set up once the run is known to start one: a run that selects nothing
// does without it.
void prepare_test_runtime(const TestOpts& opts) {
    // The routing streams are unbuffered, so without capture what tests print still reaches
    // the terminal in the order it was printed, between the harness's own lines.
    runtime::install_stdio_capture();
    if (!opts.nocapture) install_capture_panic_hook();
    // Installed with capture off too: threads a test starts report their failures to it.
    runtime::install_thread_hook();
    runtime::watch_forks();
    runtime::install_crash_handlers(opts.format == OutputFormat::Json ||
                                    opts.format == OutputFormat::Junit);
}

// test_main_static on a thread already named "main".
void run_main_thread(std::span<const TestDescAndFn* const> registry, int argc, char** argv) {
    runtime::install_terminate_handler();
    // A closed pipe on standard output must be an I/O error of the sink, not a signal; a handler
    // rather than SIG_IGN, so that commands the tests run get the default back.
    runtime::install_sigpipe_handler();
    try {
        std::vector<std::string> args;
        args.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            if (!is_valid_utf8(argv[i])) {
                runtime::fatal_error("argument " + std::to_string(i) +
                                     " is not valid Unicode: " + detail::quote_text(argv[i]));
            }
            args.emplace_back(argv[i]);
        }
        TestList list = make_test_list(registry);
        if (auto created = create_premature_exit_file(); !created) {
            report_error("error: io error when listing tests: " + created.error().to_string() +
                         "\n");
            exit_with_error();
        }

        ParseOptsResult parsed = parse_opts(args);
        if (auto* help = std::get_if<HelpPrinted>(&parsed)) {
            if (!help->write_error) {
                remove_premature_exit_file();
                return;
            }
            report_error("error: io error when listing tests: " + help->write_error->to_string() +
                         "\n");
            exit_with_verdict_error();
        }
        if (auto* err = std::get_if<OptError>(&parsed)) {
            report_error("error: " + err->message + "\n");
            exit_with_verdict_error();
        }
        TestOpts& opts = std::get<TestOpts>(parsed);

        if (opts.list) {
            auto listed = list_tests_console(opts, std::move(list));
            if (!listed) {
                report_error("error: io error when listing tests: " + listed.error().to_string() +
                             "\n");
                exit_with_verdict_error();
            }
            remove_premature_exit_file();
            return;
        }

        // A test runner's sharding and report file, checked before any test runs.
        auto shard = shard_from_env();
        if (!shard) {
            report_error("error: " + shard.error() + "\n");
            exit_with_verdict_error();
        }
        opts.shard = *shard;
        opts.xml_output_file = xml_output_file();
        auto env_selection = env_selection_from_env();
        if (!env_selection) {
            report_error("error: " + env_selection.error() + "\n");
            exit_with_verdict_error();
        }
        opts.env_selection = std::move(*env_selection);
        auto repeat = repeat_options_from_env();
        if (!repeat) {
            report_error("error: " + repeat.error() + "\n");
            exit_with_verdict_error();
        }
        opts.repeat = *repeat;
        if (auto touched = touch_shard_status_file(); !touched) {
            report_error("error: io error when listing tests: " + touched.error().to_string() +
                         "\n");
            exit_with_verdict_error();
        }

        runtime::keep_harness_streams();
        runtime::begin_guarded_run();
        auto outcome = run_tests_console(opts, std::move(list), &prepare_test_runtime);
        runtime::end_guarded_run();
        (void)runtime::take_panic_hook();
        if (!outcome) {
            report_error("error: io error when listing tests: " + outcome.error().to_string() +
                         "\n");
            exit_with_verdict_error();
        }
        if (!*outcome) exit_with_verdict_error();
        remove_premature_exit_file();
    } catch (const runtime::PanicException&) {
        // A fatal error: its report is already on standard error.
        exit_with_error();
    }
}

} // namespace

void test_main_static(std::span<const TestDescAndFn* const> registry, int argc, char** argv) {
    runtime::set_current_thread_name("main");
    run_main_thread(registry, argc, argv);
}

void test_main(int argc, char** argv) {
    std::span<const TestDescAndFn* const> registry;
    try {
        runtime::set_current_thread_name("main");
        registry = detail::registered_tests();
    } catch (const runtime::PanicException&) {
        exit_with_error();
    }
    run_main_thread(registry, argc, argv);
}

} // namespace orbatest
