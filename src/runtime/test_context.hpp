#pragma once
// What the harness knows about the test a thread works for: its name, its capture buffer and the
// failures that do not end its body (failed non-fatal checks, failures of threads it started).
// A test thread installs its test's context; threads it starts inherit it through the
// thread-creation hook, so a failure anywhere below the test is counted against that test.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <string_view>

#include "runtime/capture.hpp"

namespace orbatest::runtime {

class TestContext {
public:
    // With `pass_through`, the capture buffer records output and also prints it (capture off).
    // `key` tells the test's output tail apart from other tests' (0: the test keeps none).
    TestContext(std::string_view name, bool pass_through, std::uint64_t key = 0);
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    // The test's name, cut to the first kMaxName bytes (kept in place: no allocation per test).
    std::string_view name() const { return {name_, name_len_}; }

    // The test's own key, nonzero when its captured output is also kept in an output tail.
    std::uint64_t key() const { return key_; }
    // The thread that runs the test's body, while the test is listed as running.
    pthread_t thread() const { return thread_; }

    // The buffer the test's output is captured into (a recording pass-through when capture is
    // off, for orbatest::captured_output()).
    CaptureBuffer& capture() { return capture_; }

    void add_failed_check() { failed_checks_.fetch_add(1, std::memory_order_relaxed); }
    void add_failed_thread() { failed_threads_.fetch_add(1, std::memory_order_relaxed); }
    std::uint32_t failed_checks() const { return failed_checks_.load(std::memory_order_relaxed); }
    std::uint32_t failed_threads() const { return failed_threads_.load(std::memory_order_relaxed); }
    // Puts the counts back to earlier values: the trial runs of a property test fail on purpose.
    void rewind_failures(std::uint32_t checks, std::uint32_t threads) {
        failed_checks_.store(checks, std::memory_order_relaxed);
        failed_threads_.store(threads, std::memory_order_relaxed);
    }

    // Set once the captured output has been written out by a crash path, so that a later crash
    // report does not repeat it.
    std::atomic<bool> output_written{false};

    static constexpr std::size_t kMaxName = 240;

private:
    friend void list_running_test(TestContext* ctx);
    friend void unlist_running_test(TestContext* ctx);
    std::size_t slot_ = static_cast<std::size_t>(-1);
    std::uint64_t key_ = 0;
    pthread_t thread_{};
    CaptureBuffer capture_;
    std::atomic<std::uint32_t> failed_checks_{0};
    std::atomic<std::uint32_t> failed_threads_{0};
    std::size_t name_len_ = 0;
    char name_[kMaxName];
};

using TestContextRef = std::shared_ptr<TestContext>;

// A new context for the test `name`, in one allocation with its capture buffer.
TestContextRef make_test_context(std::string_view name, bool pass_through, std::uint64_t key = 0);
// The capture buffer of `ctx` as a shared reference that keeps the context alive.
CaptureRef capture_of(const TestContextRef& ctx);

// The context of the test this thread works for, if any.
TestContext* current_test_context();
// A shared reference to it (for threads this thread starts).
TestContextRef current_test_context_ref();
// Installs `ctx` (possibly null) for this thread; returns the previous one.
TestContextRef set_current_test_context(TestContextRef ctx);
// Installs `*ctx` (or nothing, for null) without taking a reference: the caller keeps `*ctx`
// alive until another context is installed (see lend_output_capture).
void lend_test_context(const TestContextRef* ctx);

// The table of tests running right now, read by the crash reports. A test is listed from
// list_running_test until unlist_running_test (both called on the test's thread); a full table
// simply leaves a test out. A captured test with a key holds an output tail while listed.
void list_running_test(TestContext* ctx);
void unlist_running_test(TestContext* ctx);
// Calls `visit` for every listed test (async-signal-safe as long as `visit` is).
template <class F> void for_each_running_test(F&& visit);

namespace detail {
inline constexpr std::size_t kRunningSlots = 1024;
extern std::atomic<TestContext*> running_slots[kRunningSlots];
} // namespace detail

template <class F> void for_each_running_test(F&& visit) {
    for (std::size_t slot = 0; slot < detail::kRunningSlots; ++slot) {
        if (TestContext* ctx = detail::running_slots[slot].load(std::memory_order_acquire)) {
            visit(slot, *ctx);
        }
    }
}

// True in a process made by fork() from a process of the harness: such a process must not touch
// the harness's state (locks held by threads that do not exist in it).
bool in_forked_child();
// Registers the fork handler behind in_forked_child(); called once at start-up.
void watch_forks();

} // namespace orbatest::runtime
