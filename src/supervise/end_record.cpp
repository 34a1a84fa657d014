// The record in which a dying worker process leaves how it ended.
#include "supervise/end_record.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <ucontext.h>

#include "runtime/backtrace.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"

namespace orbatest::supervise {
namespace {

EndRecord* target = nullptr;

// Where the thread that got the signal was interrupted; 0 when the machine context does not say.
std::uintptr_t interrupted_pc(const void* signal_context) {
    if (signal_context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(signal_context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Records the calling thread's stack in `r`, from the frame the signal interrupted when it is
// found (the handler's own frames and the signal trampoline are left out), else whole.
// Async-signal-safe once backtrace() has been called before (it loads the unwinder on first use).
void record_stack(EndRecord* r, const void* signal_context) {
    void* frames[EndRecord::kMaxFrames];
    int n = ::backtrace(frames, EndRecord::kMaxFrames);
    int first = 0;
    if (std::uintptr_t pc = interrupted_pc(signal_context)) {
        for (int i = 0; i < n; ++i) {
            if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
                first = i;
                break;
            }
        }
    }
    r->frame_count = n - first;
    std::memcpy(r->frames, frames + first, sizeof(void*) * static_cast<std::size_t>(n - first));
}

// A check over the fields a dying worker writes; async-signal-safe.
std::uint64_t seal_of(const EndRecord& r) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * 0x100000001b3ull;
        h ^= h >> 29;
    };
    mix(static_cast<std::uint64_t>(r.how));
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.signal)));
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.status)));
    mix(r.culprit_key);
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.frame_count)));
    int n = r.frame_count < 0 ? 0 : std::min(r.frame_count, EndRecord::kMaxFrames);
    for (int i = 0; i < n; ++i) mix(reinterpret_cast<std::uintptr_t>(r.frames[i]));
    return h;
}

void seal(EndRecord* r) {
    r->seal = seal_of(*r);
    r->written.store(1);
}

// Fills the record in; async-signal-safe.
void fill_record(const runtime::ProcessEnd& end) {
    EndRecord* r = target;
    if (r == nullptr || r->written.load() != 0) return;
    r->how = end.how;
    r->signal = end.signal;
    r->status = end.status;
    runtime::TestContext* culprit = end.culprit;
    if (culprit == nullptr) {
        // A signal sent to the process rather than raised by a test's thread (SIGALRM of an
        // alarm(), a kill from outside): with one test running, that test is the one it ended.
        std::size_t running = 0;
        runtime::for_each_running_test([&](std::size_t, runtime::TestContext& ctx) {
            if (running++ == 0) culprit = &ctx;
        });
        if (running != 1) culprit = nullptr;
    } else if (runtime::backtrace_requested()) {
        // The stack of the thread that ends the process, the test's own or one it started.
        record_stack(r, end.signal_context);
    }
    if (culprit != nullptr) r->culprit_key = culprit->key();
    seal(r);
}

// The supervisor wants the stack of a running test's thread: the signal is passed on to that
// thread, which records its stack.
void on_snapshot_signal(int sig, siginfo_t*, void* context) {
    int saved = errno;
    EndRecord* r = target;
    if (r != nullptr && r->written.load() == 0) {
        const std::uint64_t wanted = r->wanted_key;
        runtime::TestContext* test = nullptr;
        runtime::for_each_running_test([&](std::size_t, runtime::TestContext& ctx) {
            if (test == nullptr && wanted != 0 && ctx.key() == wanted) test = &ctx;
        });
        // A test whose thread has not listed it yet (or no longer does) records nothing: the
        // supervisor asks again, and ends the worker without a stack after a while.
        if (test != nullptr && !::pthread_equal(test->thread(), ::pthread_self())) {
            ::pthread_kill(test->thread(), sig);
        } else if (test != nullptr) {
            record_stack(r, context);
            r->culprit_key = test->key();
            r->how = runtime::ProcessEnd::How::Signal;
            r->signal = SIGKILL;
            seal(r);
        }
    }
    errno = saved;
}

constexpr std::size_t kTailsOffset = (sizeof(EndRecord) + alignof(runtime::OutputTail) - 1) /
                                     alignof(runtime::OutputTail) * alignof(runtime::OutputTail);

} // namespace

runtime::OutputTail* EndRecord::tails() {
    return reinterpret_cast<runtime::OutputTail*>(reinterpret_cast<char*>(this) + kTailsOffset);
}

const runtime::OutputTail* EndRecord::tails() const {
    return reinterpret_cast<const runtime::OutputTail*>(reinterpret_cast<const char*>(this) +
                                                        kTailsOffset);
}

bool EndRecord::intact() const {
    using How = runtime::ProcessEnd::How;
    if (written.load() != 1 || seal != seal_of(*this)) return false;
    if (frame_count < 0 || frame_count > kMaxFrames) return false;
    switch (how) {
    case How::Signal:
    case How::StackOverflow:
    case How::Exit:
    case How::QuickExit:
        return true;
    }
    return false;
}

std::string EndRecord::format_stack() const {
    if (frame_count <= 0) return {};
    // The first frame is where the thread was interrupted; the formatter takes every frame for
    // a return address and looks one byte before it, which still lies in the same function.
    void* shown[kMaxFrames];
    int n = std::min(frame_count, kMaxFrames);
    std::copy(frames, frames + n, shown);
    if (n > 0) shown[0] = static_cast<char*>(shown[0]) + 1;
    return "stack backtrace:\n" + runtime::format_short_backtrace_of(shown, n, nullptr);
}

MappedRecord map_record(std::size_t tail_count) {
    std::size_t size = kTailsOffset + tail_count * sizeof(runtime::OutputTail);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED && tail_count > 0) {
        // Short of address space (a ulimit -v): the tests then keep no output tails.
        tail_count = 0;
        size = kTailsOffset;
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    }
    if (p == MAP_FAILED) {
        runtime::fatal_error(std::string("failed to map memory for the test process: ") +
                             std::strerror(errno));
    }
    auto* record = new (p) EndRecord;
    record->tail_count = tail_count;
    for (std::size_t i = 0; i < tail_count; ++i)
        new (record->tails() + i) runtime::OutputTail;
    return MappedRecord{record, tail_count, size};
}

void release_record(const MappedRecord& mapped) {
    if (mapped.record == nullptr) return;
    ::munmap(mapped.record, mapped.size);
}

int snapshot_signal() { return SIGRTMIN + 2; }

void record_process_end_in(EndRecord* record) {
    target = record;
    runtime::use_output_tails(record->tails(), record->tail_count);
    runtime::set_process_end_hook(&fill_record);
    // The unwinder is loaded now, so that a signal handler never loads it.
    void* warm[1];
    (void)::backtrace(warm, 1);
    struct sigaction action {};
    action.sa_sigaction = &on_snapshot_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_ONSTACK | SA_SIGINFO;
    ::sigaction(snapshot_signal(), &action, nullptr);
}

} // namespace orbatest::supervise
