#include "break_on_failure.hpp"

#include <atomic>
#include <csignal>

#include "skip.hpp"

namespace orbatest {
namespace {

std::atomic<bool> enabled{false};

} // namespace

void enable_break_on_failure() { enabled.store(true, std::memory_order_relaxed); }

void break_on_failure() {
    if (!enabled.load(std::memory_order_relaxed)) return;
    const TestDesc* test = detail::running_test();
    if (test != nullptr && test->should_panic.kind != ShouldPanic::Kind::No) return;
    std::raise(SIGTRAP);
}

} // namespace orbatest
