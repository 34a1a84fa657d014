#include "runtime/test_context.hpp"

#include <algorithm>
#include <cstring>
#include <pthread.h>

#include "orbatest/detail/check_failure.hpp"
#include "runtime/output_tail.hpp"

namespace orbatest::runtime {
namespace {

// As for the capture buffer: plain pointers, and an owning slot only set_current_test_context
// touches.
thread_local const TestContextRef* tls_context_ref = nullptr;
thread_local TestContext* tls_context = nullptr;

TestContextRef& tls_owned_context() {
    thread_local TestContextRef owned;
    return owned;
}

// Where the next free slot is probably found; tests come and go roughly in order.
std::atomic<std::size_t> slot_hint{0};

std::atomic<bool> forked_child{false};

} // namespace

namespace detail {
std::atomic<TestContext*> running_slots[kRunningSlots];
}

TestContext::TestContext(std::string_view name, bool pass_through, std::uint64_t key)
    : key_(key), capture_(pass_through) {
    name_len_ = std::min(name.size(), kMaxName);
    std::memcpy(name_, name.data(), name_len_);
}

TestContextRef make_test_context(std::string_view name, bool pass_through, std::uint64_t key) {
    return std::make_shared<TestContext>(name, pass_through, key);
}

CaptureRef capture_of(const TestContextRef& ctx) { return CaptureRef(ctx, &ctx->capture()); }

TestContext* current_test_context() { return tls_context; }

TestContextRef current_test_context_ref() {
    return tls_context != nullptr ? *tls_context_ref : TestContextRef();
}

TestContextRef set_current_test_context(TestContextRef ctx) {
    TestContextRef previous = current_test_context_ref();
    TestContextRef& owned = tls_owned_context();
    owned = std::move(ctx);
    tls_context_ref = &owned;
    tls_context = owned.get();
    return previous;
}

void lend_test_context(const TestContextRef* ctx) {
    tls_context_ref = ctx;
    tls_context = ctx != nullptr ? ctx->get() : nullptr;
}

void list_running_test(TestContext* ctx) {
    ctx->thread_ = ::pthread_self();
    if (ctx->key_ != 0 && !ctx->capture_.pass_through()) {
        ctx->capture_.attach_tail(claim_output_tail(ctx->key_));
    }
    std::size_t start = slot_hint.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < detail::kRunningSlots; ++i) {
        std::size_t index = (start + i) % detail::kRunningSlots;
        TestContext* expected = nullptr;
        if (detail::running_slots[index].compare_exchange_strong(expected, ctx,
                                                                 std::memory_order_acq_rel)) {
            slot_hint.store((index + 1) % detail::kRunningSlots, std::memory_order_relaxed);
            ctx->slot_ = index;
            return;
        }
    }
}

void unlist_running_test(TestContext* ctx) {
    if (ctx->key_ != 0) release_output_tail(ctx->capture_.detach_tail());
    if (ctx->slot_ >= detail::kRunningSlots) return;
    detail::running_slots[ctx->slot_].store(nullptr, std::memory_order_release);
    ctx->slot_ = static_cast<std::size_t>(-1);
}

bool in_forked_child() { return forked_child.load(std::memory_order_relaxed); }

void watch_forks() {
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forked_child.store(true); });
        return true;
    }();
    (void)registered;
}

} // namespace orbatest::runtime

namespace orbatest::detail {

void record_check_failure() noexcept {
    if (runtime::TestContext* ctx = runtime::current_test_context()) ctx->add_failed_check();
}

} // namespace orbatest::detail

#if defined(__SANITIZE_ADDRESS__)
#define ORBATEST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBATEST_LEAK_CHECKED 1
#endif
#endif
#if defined(ORBATEST_LEAK_CHECKED)
// LeakSanitizer's hook, asked when a process ends. A process that a test forked has the heap of
// the whole test process but only the forking thread: what the other threads' stacks pointed to
// looks leaked there, and its exit(n) would become LeakSanitizer's failure status. Its leaks are
// not looked for; the test process's own are.
extern "C" int __lsan_is_turned_off() { return orbatest::runtime::in_forked_child() ? 1 : 0; }
#endif
