// Harness threads and the thread-creation hook.
//
// The hook interposes pthread_create: the definition below takes precedence over the C library's
// for every caller in the process (std::thread, std::jthread, std::async and direct calls), in
// dynamic and static executables alike, and forwards to the real one (see
// find_real_pthread_create). The new thread first installs its creator's capture buffer, then runs
// its start routine.

#include "runtime/thread.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <threads.h>
#include <unistd.h>

#include "runtime/capture.hpp"
#include "runtime/forced_unwind.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "runtime/test_context.hpp"

extern "C" {
// Weak: present only in the kinds of executables described at find_real_pthread_create().
int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));
int __pthread_create_2_1(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));
// The C library's runner of the thread_local destructors registered by the calling thread, which
// the thread's exit calls; weak, for C libraries without it.
void __call_tls_dtors() __attribute__((weak));
}

namespace orbatest::runtime {
namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The C library's pthread_create, or the interceptor of a sanitizer runtime that wraps it:
// - a sanitizer runtime linked into the executable (clang's -fsanitize=thread, address, memory)
//   defines its interceptor under this name; its `pthread_create` yields to the one below;
// - in a dynamic executable the next definition after this one is the C library's (or a
//   sanitizer's shared runtime's);
// - in a static executable dlsym finds nothing, but the C library's own object is linked in (the
//   reference to thrd_create below pulls it in), under its internal name.
PthreadCreate find_real_pthread_create() {
    [[maybe_unused]] volatile auto keep_c_library_threads = &::thrd_create;
    if (&__interceptor_pthread_create != nullptr) return &__interceptor_pthread_create;
    if (void* next = ::dlsym(RTLD_NEXT, "pthread_create")) {
        return reinterpret_cast<PthreadCreate>(next);
    }
    if (&__pthread_create_2_1 != nullptr) return &__pthread_create_2_1;
    static const char message[] =
        "fatal runtime error: the system's pthread_create cannot be found, aborting\n";
    write_fd_ignoring_errors(2, std::string_view(message, sizeof(message) - 1));
    std::abort();
}

PthreadCreate real_pthread_create() {
    static const PthreadCreate real = find_real_pthread_create();
    return real;
}

std::atomic<bool> hook_installed{false};

// Set on harness threads, which end when their body returns.
thread_local bool tls_ends_after_body = false;

struct HookStart {
    void* (*start)(void*);
    void* arg;
    CaptureRef capture;
    TestContextRef context;
    bool alt_stack;
};

// Threads with small stacks (a few pages, chosen by the program) get no alternate signal stack:
// it would take too large a share of their stack.
constexpr std::size_t kRoomyStack = 256 * 1024;

bool roomy_stack(const pthread_attr_t* attr) {
    std::size_t size = 0;
    if (attr != nullptr) {
        if (::pthread_attr_getstacksize(attr, &size) != 0) return false;
        return size >= kRoomyStack;
    }
    static const std::size_t default_size = [] {
        pthread_attr_t defaults;
        std::size_t bytes = 0;
        if (::pthread_getattr_default_np(&defaults) == 0) {
            (void)::pthread_attr_getstacksize(&defaults, &bytes);
            ::pthread_attr_destroy(&defaults);
        }
        return bytes;
    }();
    return default_size >= kRoomyStack;
}

// Runs `body` with an alternate signal stack in this (the thread's outermost) frame. The array
// has no AddressSanitizer guards: a cancelled thread unwinds past this frame without running any
// of its code, and guards left on the stack would be taken for an overflow by the sanitizer's
// cleanup in the frames above (__asan_handle_no_return).
template <class F> __attribute__((noinline, no_sanitize_address)) auto with_alt_stack(F&& body) {
    alignas(16) char stack[kThreadAltStackSize];
    use_thread_alt_stack(stack);
    return body();
}

// A failure escaped a thread a test started: it fails that test.
void count_thread_failure() {
    if (TestContext* ctx = current_test_context()) ctx->add_failed_thread();
}

ORBA_CATCHES_FORCED_UNWIND void* hooked_start(void* p) {
    auto* hook = static_cast<HookStart*>(p);
    set_output_capture(std::move(hook->capture));
    set_current_test_context(std::move(hook->context));
    void* (*start)(void*) = hook->start;
    void* arg = hook->arg;
    bool alt_stack = hook->alt_stack;
    delete hook;
    try {
        return alt_stack ? with_alt_stack([&] { return start(arg); }) : start(arg);
    } catch (const PanicException&) {
        // The report was written when the panic was raised; the thread just ends.
        count_thread_failure();
        return nullptr;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // An exception escaping a thread would terminate the process; report it like a panic
        // and end the thread instead, so the test that started it sees the report and fails.
        (void)catch_unwind([] { throw; }, Location{"<thread start>", 0, 0});
        count_thread_failure();
        return nullptr;
    }
}

// Parses ORBA_MIN_STACK: ASCII digits with an optional leading '+'.
std::optional<std::size_t> parse_stack_size(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* p = text;
    if (*p == '+') ++p;
    if (*p == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return static_cast<std::size_t>(value);
}

} // namespace

namespace {

// Lets go of the thread's share of its state when the thread ends, however it ends (a forced
// unwind passes through here too).
struct ThreadShare {
    detail::ThreadState* state;
    ~ThreadShare() { detail::release(state); }
};

// Confines the calling thread to the processor it runs on, keeping its mask in `saved`: false
// (nothing changed) when there is no choice of processor to narrow or the mask cannot be read.
bool confine_to_this_processor(cpu_set_t& saved) {
    if (::sched_getaffinity(0, sizeof saved, &saved) != 0 || CPU_COUNT(&saved) < 2) return false;
    int cpu = ::sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &saved)) return false;
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(cpu, &here);
    return ::sched_setaffinity(0, sizeof here, &here) == 0;
}

// Gives the calling thread `mask` back. Should the processors allowed have changed meanwhile (a
// cpuset rewritten under the process) so that none of `mask` is left, it takes every processor
// allowed rather than staying confined to one.
void restore_affinity(const cpu_set_t& mask) {
    if (::sched_setaffinity(0, sizeof mask, &mask) == 0) return;
    cpu_set_t every;
    std::memset(&every, 0xff, sizeof every);
    (void)::sched_setaffinity(0, sizeof every, &every);
}

void* harness_thread_start(void* p) {
    ThreadShare share{static_cast<detail::ThreadState*>(p)};
    detail::ThreadState* state = share.state;
    tls_ends_after_body = true;
    if (state->restores_affinity) restore_affinity(state->affinity);
    set_current_thread_name(state->name);
    auto run = [state] {
        return catch_unwind([state] { state->run(); }, Location{"<harness thread>", 0, 0});
    };
    // The stack size asked for includes the alternate stack.
    auto panicked = alt_stacks_wanted() ? with_alt_stack(run) : run();
    if (panicked) state->panicked.store(true);
    return nullptr;
}

} // namespace

namespace detail {

void release(ThreadState* state) {
    if (state->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

} // namespace detail

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
        if (state_ != nullptr) {
            if (!state_->joined) ::pthread_detach(state_->handle);
            detail::release(state_);
        }
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

JoinHandle::~JoinHandle() {
    if (state_ == nullptr) return;
    if (!state_->joined) ::pthread_detach(state_->handle);
    detail::release(state_);
}

bool JoinHandle::join() {
    if (!state_->joined) {
        ::pthread_join(state_->handle, nullptr);
        state_->joined = true;
    }
    return state_->panicked.load();
}

std::size_t min_stack_size() {
    static const std::size_t size = [] {
        auto parsed = parse_stack_size(std::getenv("ORBA_MIN_STACK"));
        if (!parsed) return std::size_t{2 * 1024 * 1024};
        // Less would not hold the harness's own frames around a test (a failure report with a
        // backtrace, the crash report): smaller values are raised to it.
        return *parsed < kFloorStack ? kFloorStack : *parsed;
    }();
    return size;
}

namespace detail {

int start_thread(ThreadState* state) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    // Room for the alternate signal stack on top of what the test gets.
    std::size_t stack = min_stack_size();
    if (alt_stacks_wanted() &&
        stack <= std::numeric_limits<std::size_t>::max() - kThreadAltStackSize) {
        stack += kThreadAltStackSize;
    }
    // Round up to whole pages and to the system minimum; a size still refused keeps the default.
    static const std::size_t page_size = [] {
        long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    const std::size_t system_min = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    if (stack < system_min) stack = system_min;
    if (stack % page_size != 0 && stack <= std::numeric_limits<std::size_t>::max() - page_size) {
        stack += page_size - stack % page_size;
    }
    (void)::pthread_attr_setstacksize(&attr, stack);

    // A new thread inherits its creator's mask: confined for the moment of the creation, the
    // creator has the kernel queue the thread on its own processor. Both take the mask back, the
    // thread before it runs anything else.
    state->restores_affinity = state->beside_creator && confine_to_this_processor(state->affinity);

    // The thread's share; taken back if it never starts.
    state->refs.store(2, std::memory_order_relaxed);
    int rc = real_pthread_create()(&state->handle, &attr, &harness_thread_start, state);
    if (rc == EINVAL || rc == EAGAIN) {
        // The stack size may be what was refused (e.g. more than the address space allows): retry
        // with the system's default size rather than failing the test.
        ::pthread_attr_destroy(&attr);
        ::pthread_attr_init(&attr);
        rc = real_pthread_create()(&state->handle, &attr, &harness_thread_start, state);
    }
    if (state->restores_affinity) restore_affinity(state->affinity);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) state->refs.store(1, std::memory_order_relaxed);
    return rc;
}

} // namespace detail

void end_thread_locals() {
    if (tls_ends_after_body && &__call_tls_dtors != nullptr) __call_tls_dtors();
}

void install_thread_hook() { hook_installed.store(true, std::memory_order_release); }

} // namespace orbatest::runtime

extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using namespace orbatest::runtime;
    PthreadCreate real = real_pthread_create();
    if (!hook_installed.load(std::memory_order_acquire)) return real(thread, attr, start, arg);
    auto* ctx = new HookStart{start, arg, current_output_capture(), current_test_context_ref(),
                              alt_stacks_wanted() && roomy_stack(attr)};
    int rc = real(thread, attr, &hooked_start, ctx);
    if (rc != 0) delete ctx;
    return rc;
}
