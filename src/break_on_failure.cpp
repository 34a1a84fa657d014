/*
 * Raises SIGTRAP at a failing test once a process-wide flag is set, through a panic hook that runs
 * ahead of the earlier hook.
 */
#include "break_on_failure.hpp"

#include <atomic>
#include <csignal>

#include "runtime/panic.hpp"
#include "skip.hpp"

namespace orbatest {
namespace {

std::atomic<bool> enabled{false};

} // namespace

void install_break_on_failure() {
    enabled.store(true, std::memory_order_relaxed);
    runtime::PanicHook previous = runtime::take_panic_hook();
    runtime::set_panic_hook([previous = std::move(previous)](const runtime::PanicInfo& info) {
        break_on_failure();
        // An empty previous hook means the default one, called here so that the failure is still
        // reported.
        if (previous) {
            previous(info);
        } else {
            runtime::default_panic_hook(info);
        }
    });
}

void break_on_failure() {
    if (!enabled.load(std::memory_order_relaxed)) return;
    const TestDesc* test = detail::running_test();
    if (test != nullptr && test->should_panic.kind != ShouldPanic::Kind::No) return;
    std::raise(SIGTRAP);
}

} // namespace orbatest
