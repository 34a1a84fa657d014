// Running one test body on the calling thread: capture, failure catching and judging.
#include "executor/run_test.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <string>

#include "exit_code.hpp"
#include "overloaded.hpp"
#include "bench.hpp"
#include "runtime/capture.hpp"
#include "runtime/forced_unwind.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "runtime/thread.hpp"
#include "skip.hpp"
#include "test_result.hpp"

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

std::atomic<void (*)()> test_start_gate{nullptr};

// Runs `body` through the short-backtrace marker frame.
template <class F> auto call_marked(F&& body) {
    using R = decltype(body());
    std::optional<R> result;
    // Without AddressSanitizer's guards around the value on its stack: a cancellation unwinds
    // past this frame without running any code of it, and stale guards left below would be
    // taken for an overflow by the sanitizer's own cleanup (__asan_handle_no_return).
    auto thunk = [&]() __attribute__((no_sanitize_address)) { result.emplace(body()); };
    __orba_begin_short_backtrace([](void* ctx) { (*static_cast<decltype(thunk)*>(ctx))(); },
                                 &thunk);
    return std::move(*result);
}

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

// How a test's body ended, as the judging of its result needs it.
struct BodyEnd {
    std::optional<runtime::Payload> failure; // the failure it raised or returned
    std::optional<detail::SkipTest> skipped; // set when it ended by ORBA_SKIP
    const char* ended_early = nullptr;       // set when the thread ends without the body ending
};

// The time since `start`, for a timed run.
std::optional<TestExecTime> exec_time_since(const TestRun& run,
                                            std::chrono::steady_clock::time_point start) {
    if (!run.time_options) return std::nullopt;
    auto elapsed = std::chrono::steady_clock::now() - start;
    return TestExecTime{Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()))};
}

// The judged result of a body that ended as `end`.
TestResult judge(const TestRun& run, BodyEnd& end, const std::optional<TestExecTime>& exec_time) {
    TestResult result = end.ended_early
                            ? TestResult(TestResult::FailedMsg{end.ended_early})
                            : calc_result(run.desc, end.failure ? &*end.failure : nullptr,
                                          run.time_options, exec_time);
    end.failure.reset();
    if (end.skipped && !end.ended_early) result = TestResult::Ignored{};
    // A skip does not hide checks or threads that failed before it.
    if (result.is<TestResult::Ok>() || result.is<TestResult::Ignored>()) {
        std::string quiet = quiet_failures_message(*run.context);
        if (!quiet.empty()) result = TestResult::FailedMsg{std::move(quiet)};
    }
    return result;
}

// Takes the test's output and context back from the thread, judges the body's end and delivers
// the test's one result.
void deliver(TestRun& run, BodyEnd& end, std::chrono::steady_clock::time_point start) {
    // What the test's thread_local objects print as they go is part of its output.
    runtime::end_thread_locals();
    std::optional<TestExecTime> exec_time = exec_time_since(run, start);
    runtime::TestContext* context = run.context.get();
    runtime::lend_output_capture(nullptr);
    runtime::reclaim_stdio();
    runtime::unlist_running_test(context);
    runtime::lend_test_context(nullptr);

    TestResult result = judge(run, end, exec_time);
    // Moved out when nothing else holds the buffer any more (no thread the test started is
    // still running), else copied: such a thread may still print into it.
    std::string output;
    if (!run.nocapture) {
        output = run.context.use_count() == 2 ? context->capture().take_contents()
                                              : context->capture().contents();
    }
    std::optional<std::string_view> skip_reason;
    if (result.is<TestResult::Ignored>()) {
        // Reported exactly like a test ignored by its attribute, with the reason given.
        skip_reason = end.skipped->reason;
        exec_time.reset();
        output.clear();
    }
    hand_over(CompletedTest{run.id, std::move(result), exec_time, std::move(output), skip_reason},
              run.delivered, run.result_tx);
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

void hand_over(CompletedTest&& completed, std::optional<CompletedTest>* delivered,
               const runtime::Sender<CompletedTest>& result_tx) {
    if (delivered != nullptr) {
        delivered->emplace(std::move(completed));
    } else {
        result_tx.send(std::move(completed));
    }
}

void set_test_start_gate(void (*gate)()) { test_start_gate.store(gate); }

ORBA_CATCHES_FORCED_UNWIND void run_test_in_process(TestRun& run) {
    if (auto gate = test_start_gate.load(std::memory_order_relaxed)) gate();
    // Lent, not shared: `run` outlives the test's use of them.
    runtime::lend_output_capture(&run.capture);
    runtime::lend_test_context(&run.context);
    runtime::list_running_test(run.context.get());
    // Read only for a timed run: the clock is not free in a virtual machine.
    const auto start = run.time_options ? std::chrono::steady_clock::now()
                                        : std::chrono::steady_clock::time_point{};

    BodyEnd end;
    try {
        std::optional<runtime::Payload> raised = runtime::catch_unwind(
            [&] {
                detail::RunningTestScope running(run.desc);
                try {
                    Outcome outcome = std::move(run.body).run();
                    // A returned failure text is judged like a raised failure carrying that text.
                    if (!outcome)
                        end.failure = runtime::Payload(std::move(outcome).take_failure_text());
                } catch (const detail::SkipTest& skip) {
                    end.skipped = skip;
                }
            },
            runtime::Location{run.desc.source_path, static_cast<std::uint32_t>(run.desc.start_line),
                              static_cast<std::uint32_t>(run.desc.start_col)});
        if (raised) end.failure = std::move(raised);
    } catch (abi::__forced_unwind&) {
        // pthread_exit or cancellation of the test's thread: the body will never finish, but
        // the test still delivers its one result before the thread goes.
        if (!runtime::in_forked_child()) {
            BodyEnd early{std::nullopt, std::nullopt,
                          "the test's thread ended before the test finished "
                          "(pthread_exit or cancellation)"};
            deliver(run, early, start);
        }
        throw;
    }
    // A process forked by the body that returned here must not touch the harness's state: locks
    // in it may be held by threads that exist only in the parent.
    if (runtime::in_forked_child()) std::_Exit(end.failure ? ERROR_EXIT_CODE : 0);
    deliver(run, end, start);
}

} // namespace orbatest
