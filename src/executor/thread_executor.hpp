#pragma once
// Runs each test in a named thread of this process.

#include <memory>
#include <optional>
#include <unordered_map>

#include "cli.hpp"
#include "executor/executor.hpp"
#include "runtime/channel.hpp"
#include "runtime/thread.hpp"

namespace orbatest {

// A test started by the executor: the thread that runs it, if one was started.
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
// it has been joined. Returns the handle of the thread that runs the test, when one was started.
std::optional<runtime::JoinHandle> run_test(const TestOpts& opts, bool force_ignore, TestId id,
                                            const TestDesc& desc, TestFn&& body,
                                            const runtime::Sender<CompletedTest>& result_tx,
                                            std::optional<CompletedTest>* delivered = nullptr);

// The executor of an in-process run: one named thread per test. With a concurrency of one, the
// scheduler waits for each test right after starting it, so the result is handed over without a
// queue and the test's thread starts beside the scheduler.
class ThreadExecutor final : public Executor {
public:
    ThreadExecutor(const TestOpts& opts, std::size_t concurrency);
    ~ThreadExecutor() override;

    void start(TestId id, const TestDesc& desc, TestFn&& body, bool force_ignore) override;
    std::optional<CompletedTest> next_finished(std::optional<Deadline> deadline) override;
    CompletedTest run_bench(TestId id, const TestDesc& desc, TestFn&& body) override;
    void abandon() override;

private:
    using Channel = std::pair<runtime::Sender<CompletedTest>, runtime::Receiver<CompletedTest>>;
    ThreadExecutor(const TestOpts& opts, std::size_t concurrency, Channel channel);

    const TestOpts& opts_;
    bool serial_;
    runtime::Sender<CompletedTest> tx_;
    std::unique_ptr<runtime::Receiver<CompletedTest>> rx_;
    // A serial run: the test that runs, its result slot, and the test before it, whose thread
    // block is freed once the next test's thread is on its way.
    RunningTest current_;
    RunningTest finished_;
    std::optional<CompletedTest> delivered_;
    // A parallel run: the tests that run.
    std::unordered_map<TestId, RunningTest> running_;
};

} // namespace orbatest
