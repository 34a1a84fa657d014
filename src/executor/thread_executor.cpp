// Runs each test in a named thread of this process.
#include "executor/thread_executor.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench.hpp"
#include "executor/run_test.hpp"
#include "overloaded.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"

namespace orbatest {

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

// A test's body in runnable form, or the benchmark body to measure.
std::variant<RunnableTest, BenchBody> into_runnable(TestFn&& body) {
    using R = std::variant<RunnableTest, BenchBody>;
    return std::visit(
        overloaded{
            [](TestFn::StaticTest& f) -> R { return RunnableTest{RunnableTest::PlainFn{f.fn}}; },
            [](TestFn::StaticBenchAsTest& f) -> R {
                return RunnableTest{RunnableTest::PlainBenchOnce{f.fn}};
            },
            [](TestFn::DynamicTest& f) -> R {
                return RunnableTest{RunnableTest::OwnedFn{std::move(f.fn)}};
            },
            [](TestFn::DynamicBenchAsTest& f) -> R {
                return RunnableTest{RunnableTest::OwnedBenchOnce{std::move(f.fn)}};
            },
            [](TestFn::StaticBench& f) -> R { return BenchBody(f.fn); },
            [](TestFn::DynamicBench& f) -> R { return std::move(f.fn); },
        },
        body.value());
}

} // namespace

std::optional<runtime::JoinHandle> run_test(const TestOpts& opts, bool force_ignore, TestId id,
                                            const TestDesc& desc, TestFn&& body,
                                            const runtime::Sender<CompletedTest>& result_tx,
                                            std::optional<CompletedTest>* delivered) {
    if (force_ignore || desc.ignore) {
        hand_over(CompletedTest{id, TestResult::Ignored{}, std::nullopt, {}, std::nullopt},
                  delivered, result_tx);
        return std::nullopt;
    }

    // Benchmarks are measured here, in the calling thread.
    auto runnable = into_runnable(std::move(body));
    if (auto* bench_body = std::get_if<BenchBody>(&runnable)) {
        benchmark(id, desc, result_tx, opts.nocapture, *bench_body);
        return std::nullopt;
    }

    // One allocation holds the test's context and its capture buffer. Without capture the buffer
    // still records the output, for orbatest::captured_output().
    auto context = runtime::make_test_context(desc.name.as_slice(), opts.nocapture);
    auto capture = runtime::capture_of(context);
    struct Runner {
        TestRun run;
        void operator()() { run_test_in_process(run); }
    };
    std::optional<Runner> refused;
    auto handle = runtime::spawn_made(
        [&] {
            return Runner{TestRun{id, desc, opts.nocapture, opts.time_options,
                                  std::move(std::get<RunnableTest>(runnable)), result_tx,
                                  std::move(context), std::move(capture), delivered}};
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

ThreadExecutor::ThreadExecutor(const TestOpts& opts, std::size_t concurrency)
    : ThreadExecutor(opts, concurrency, runtime::channel<CompletedTest>()) {}

ThreadExecutor::ThreadExecutor(const TestOpts& opts, std::size_t concurrency, Channel channel)
    : opts_(opts), serial_(concurrency == 1), tx_(std::move(channel.first)),
      rx_(std::make_unique<runtime::Receiver<CompletedTest>>(std::move(channel.second))) {
    if (!serial_) running_.reserve(concurrency);
}

ThreadExecutor::~ThreadExecutor() = default;

void ThreadExecutor::start(TestId id, const TestDesc& desc, TestFn&& body, bool force_ignore) {
    if (serial_) {
        // The test's thread leaves its result in `delivered_` just before it ends; it is read
        // after the join (one wake-up, no queue, no lock).
        current_ =
            RunningTest{run_test(opts_, force_ignore, id, desc, std::move(body), tx_, &delivered_)};
        finished_.thread.reset();
        return;
    }
    running_.emplace(id,
                     RunningTest{run_test(opts_, force_ignore, id, desc, std::move(body), tx_)});
}

std::optional<CompletedTest> ThreadExecutor::next_finished(std::optional<Deadline> deadline) {
    if (serial_) {
        current_.wait_for_thread();
        if (!delivered_) runtime::fatal_error("a test's thread ended without its result");
        CompletedTest completed = std::move(*delivered_);
        delivered_.reset();
        current_.join(completed);
        finished_ = std::move(current_);
        current_ = RunningTest{};
        return completed;
    }
    std::optional<CompletedTest> completed;
    if (deadline) {
        auto message = rx_->recv_deadline(*deadline);
        if (auto* c = std::get_if<CompletedTest>(&message)) completed = std::move(*c);
    } else {
        // The executor holds a sender for the whole run, so the channel cannot be disconnected.
        completed = std::move(std::get<CompletedTest>(rx_->recv()));
    }
    if (completed) {
        auto it = running_.find(completed->id);
        it->second.join(*completed);
        running_.erase(it);
    }
    return completed;
}

CompletedTest ThreadExecutor::run_bench(TestId id, const TestDesc& desc, TestFn&& body) {
    RunningTest running{run_test(opts_, false, id, desc, std::move(body), tx_)};
    CompletedTest completed = std::move(std::get<CompletedTest>(rx_->recv()));
    running.join(completed);
    return completed;
}

void ThreadExecutor::abandon() {
    // The receiver is kept open for the rest of the process, so tests still running can deliver
    // their messages without failing; never closed, never reported as a leak. Runs stopped
    // early on several threads at once add theirs under the lock.
    static std::mutex kept_lock;
    static auto* kept = new std::vector<std::unique_ptr<runtime::Receiver<CompletedTest>>>;
    std::lock_guard lock(kept_lock);
    kept->push_back(std::move(rx_));
    // Threads still running are detached by their handles going away.
    running_.clear();
    current_ = RunningTest{};
    finished_ = RunningTest{};
}

} // namespace orbatest
