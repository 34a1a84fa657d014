// Crash and early-exit reports. Everything that runs inside a signal handler here is
// async-signal-safe: fixed buffers, write(2), atomics, and reads of capture buffers whose lock is
// free (a buffer that is being written to is left out rather than waited for).

#include "runtime/signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"
#include "exit_code.hpp"

namespace orbatest::runtime {
namespace {

constexpr std::size_t kAltStackSize = 64 * 1024;
// At most this much of each test's output, and of all outputs together, goes into one report.
constexpr std::size_t kOutputPerTest = 16 * 1024;
constexpr std::size_t kOutputTotal = 256 * 1024;

std::atomic<bool> handlers_installed{false};
std::atomic<ProcessEndHook> process_end_hook{nullptr};
std::atomic<bool> incomplete_note{false};
std::atomic<bool> run_guarded{false};
std::atomic<bool> abort_reported{false};
std::atomic<int> end_report_fd{-1};
// The thread id of the thread writing a report, 0 while none is.
std::atomic<long> reporter{0};

// Every signal whose default action ends the process (the real-time signals too, see
// install_crash_handlers), except SIGPIPE, which has a handler of its own, and SIGKILL.
const int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGINT,    SIGTERM,
                             SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU,   SIGXFSZ,
                             SIGSYS,  SIGTRAP, SIGIO,   SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR};

// Buffered writes to standard error with nothing but write(2).
class ErrWriter {
public:
    ~ErrWriter() { flush(); }
    ErrWriter& operator<<(std::string_view text) {
        while (!text.empty()) {
            if (used_ == sizeof(buf_)) flush();
            std::size_t n = std::min(text.size(), sizeof(buf_) - used_);
            std::memcpy(buf_ + used_, text.data(), n);
            used_ += n;
            text.remove_prefix(n);
        }
        return *this;
    }
    ErrWriter& operator<<(std::uint64_t value) {
        char digits[24];
        std::size_t n = 0;
        do {
            digits[sizeof(digits) - 1 - n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return *this << std::string_view(digits + sizeof(digits) - n, n);
    }
    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            ssize_t n = ::write(2, buf_ + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

private:
    char buf_[2048];
    std::size_t used_ = 0;
};

// Finished failing tests, appended by the scheduler's thread only and read by reports.
struct FailedTest {
    std::atomic<FailedTest*> next{nullptr};
    std::string name;
    std::string output; // the last kOutputPerTest bytes
    std::size_t left_out = 0;
};
std::atomic<FailedTest*> failed_head{nullptr};
FailedTest* failed_tail = nullptr;

void write_output(ErrWriter& out, std::string_view name, std::string_view bytes,
                  std::size_t left_out, std::size_t& budget) {
    if (bytes.empty() && left_out == 0) return;
    out << "\n---- " << name << " stdout ----\n";
    std::size_t keep = std::min({bytes.size(), kOutputPerTest, budget});
    left_out += bytes.size() - keep;
    if (left_out != 0) out << "[" << std::uint64_t{left_out} << " earlier bytes left out]\n";
    std::string_view tail = bytes.substr(bytes.size() - keep);
    out << tail;
    if (!tail.empty() && tail.back() != '\n') out << "\n";
    budget -= keep;
}

// The tests still running (except those whose output a report already showed), then the tests
// that had failed, each with what it printed.
void write_tests(ErrWriter& out) {
    std::size_t budget = kOutputTotal;
    bool any = false;
    // The slots of the tests listed: the outputs that follow are theirs only, so that a test that
    // starts while the report is written shows no output without being listed.
    constexpr std::size_t kWord = 64;
    static_assert(detail::kRunningSlots % kWord == 0);
    std::uint64_t listed[detail::kRunningSlots / kWord] = {};
    for_each_running_test([&](std::size_t slot, TestContext& ctx) {
        if (ctx.output_written.load()) return;
        if (!any) out << "tests running when the process ended:\n";
        any = true;
        out << "    " << ctx.name() << "\n";
        listed[slot / kWord] |= std::uint64_t{1} << (slot % kWord);
    });
    for_each_running_test([&](std::size_t slot, TestContext& ctx) {
        if ((listed[slot / kWord] & (std::uint64_t{1} << (slot % kWord))) == 0) return;
        // Without capture the output has been printed already.
        if (ctx.output_written.load() || ctx.capture().pass_through()) return;
        bool read = ctx.capture().try_visit(
            [&](std::string_view bytes) { write_output(out, ctx.name(), bytes, 0, budget); });
        if (!read) out << "\n---- " << ctx.name() << " stdout ----\n[being written, not shown]\n";
    });
    FailedTest* failed = failed_head.load(std::memory_order_acquire);
    if (failed != nullptr) {
        out << (any ? "\n" : "") << "tests that had failed:\n";
        for (FailedTest* f = failed; f; f = f->next.load(std::memory_order_acquire)) {
            out << "    " << f->name << "\n";
        }
        for (FailedTest* f = failed; f; f = f->next.load(std::memory_order_acquire)) {
            write_output(out, f->name, f->output, f->left_out, budget);
        }
    }
    if (incomplete_note.load()) {
        out << "note: the run ended early: the report on standard output is incomplete\n";
    }
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    case SIGINT:
        return "SIGINT (interrupt)";
    case SIGTERM:
        return "SIGTERM (terminated)";
    case SIGHUP:
        return "SIGHUP (hangup)";
    case SIGQUIT:
        return "SIGQUIT (quit)";
    case SIGALRM:
        return "SIGALRM (alarm clock)";
    case SIGUSR1:
        return "SIGUSR1 (user-defined signal 1)";
    case SIGUSR2:
        return "SIGUSR2 (user-defined signal 2)";
    case SIGXCPU:
        return "SIGXCPU (CPU time limit exceeded)";
    case SIGXFSZ:
        return "SIGXFSZ (file size limit exceeded)";
    case SIGSYS:
        return "SIGSYS (bad system call)";
    case SIGTRAP:
        return "SIGTRAP (trace/breakpoint trap)";
    case SIGIO:
        return "SIGIO (I/O possible)";
    case SIGVTALRM:
        return "SIGVTALRM (virtual timer expired)";
    case SIGPROF:
        return "SIGPROF (profiling timer expired)";
    case SIGSTKFLT:
        return "SIGSTKFLT (stack fault)";
    case SIGPWR:
        return "SIGPWR (power failure)";
    default:
        return nullptr;
    }
}

// "SIGRTMIN+3 (real-time signal)" and the like, for the signals signal_name() does not name.
void write_signal_name(ErrWriter& out, int sig) {
    if (const char* name = signal_name(sig)) {
        out << name;
    } else if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        out << "SIGRTMIN+" << static_cast<std::uint64_t>(sig - SIGRTMIN) << " (real-time signal)";
    } else {
        out << "signal " << static_cast<std::uint64_t>(sig);
    }
}

// Signals that stop a run from outside (a terminal, a user, a supervisor) rather than report a
// fault of the thread that takes them.
bool is_stop_request(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
}

// A fault just below the stack pointer: the thread ran into the guard below its stack.
bool is_stack_overflow(int sig, const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    if (sig != SIGSEGV && sig != SIGBUS) return false;
    const auto* uc = static_cast<const ucontext_t*>(context);
    auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    constexpr std::uintptr_t kReach = 1024 * 1024; // the largest frame probed in one step
    return addr < sp + 4096 && addr + kReach > sp;
#else
    (void)sig, (void)info, (void)context;
    return false;
#endif
}

long gettid_now() { return static_cast<long>(::syscall(SYS_gettid)); }

// Takes the right to write the report; false when another thread has it (that thread ends the
// process). A thread that crashes again while writing gets it back, and ends at once.
bool claim_report() {
    long self = gettid_now();
    long none = 0;
    if (reporter.compare_exchange_strong(none, self)) return true;
    if (none == self) return false;
    for (;;)
        ::pause();
}

void restore_default_and_raise(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Blocked while this handler runs: delivered, with the default action, when it returns (a
    // fault would also recur on return).
    ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    int saved_errno = errno;
    if (!in_forked_child() && claim_report()) {
        redirect_for_end_report();
        release_held_stdout();
        ProcessEndHook hook = process_end_hook.load();
        if (hook != nullptr && !is_stop_request(sig)) {
            bool overflow = is_stack_overflow(sig, info, context);
            hook(ProcessEnd{overflow ? ProcessEnd::How::StackOverflow : ProcessEnd::How::Signal,
                            sig, 0, current_test_context(), context});
            restore_default_and_raise(sig);
            errno = saved_errno;
            return;
        }
        ErrWriter out;
        if (sig == SIGABRT && abort_reported.load()) {
            // The failure that could not unwind has reported itself.
        } else if (is_stack_overflow(sig, info, context)) {
            out << "\nthread '" << current_thread_name()
                << "' has overflowed its stack\nfatal runtime error: stack overflow\n";
        } else if (is_stop_request(sig)) {
            out << "\nerror: the run was stopped by signal ";
            write_signal_name(out, sig);
            out << "\n";
        } else {
            out << "\nthread '" << current_thread_name() << "' ("
                << static_cast<std::uint64_t>(gettid_now()) << ") received signal ";
            write_signal_name(out, sig);
            out << "\n";
        }
        write_tests(out);
    }
    restore_default_and_raise(sig);
    errno = saved_errno;
}

[[noreturn]] void end_guarded(int status, const char* how) {
    redirect_for_end_report();
    ProcessEndHook hook = process_end_hook.load();
    if (hook != nullptr) {
        if (claim_report()) {
            hook(ProcessEnd{status >= 0 ? ProcessEnd::How::Exit : ProcessEnd::How::QuickExit, 0,
                            status, current_test_context()});
        }
    } else if (claim_report()) {
        release_held_stdout();
        ErrWriter out;
        if (TestContext* ctx = current_test_context()) {
            out << "\nerror: test " << ctx->name() << " ended the process with " << how;
        } else {
            out << "\nerror: the process was ended with " << how;
        }
        if (status >= 0)
            out << "(" << static_cast<std::uint64_t>(status) << ")";
        else
            out << "()";
        out << " while tests were running\n";
        write_tests(out);
    }
    ::_exit(status > 0 && status < 256 ? status : ERROR_EXIT_CODE);
}

void on_exit_called(int status, void*) {
    if (!run_guarded.load() || in_forked_child()) return;
    std::fflush(nullptr);
    end_guarded(status & 0xff, "exit");
}

void on_quick_exit_called() {
    if (!run_guarded.load() || in_forked_child()) return;
    end_guarded(-1, "quick_exit");
}

void on_sigpipe(int) {}

// The main thread's alternate stack, for the life of the process. Zero-initialised static
// storage: no mapping to make at start-up, and no page is touched unless a signal comes.
alignas(64) char main_alt_stack[kAltStackSize];

void give_main_thread_alt_stack() {
    stack_t ss{};
    ss.ss_sp = main_alt_stack;
    ss.ss_size = kAltStackSize;
    ::sigaltstack(&ss, nullptr);
}

} // namespace

void install_crash_handlers(bool with_incomplete_note) {
    incomplete_note.store(with_incomplete_note);
    if (handlers_installed.exchange(true)) return;
    give_main_thread_alt_stack();
    auto install = [](int sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) return;
        // A disposition chosen by the program or inherited as ignored (SIGINT of a background
        // job) is left alone.
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    };
    for (int sig : kFatalSignals)
        install(sig);
    // The real-time signals the C library leaves to programs end the process by default too.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        install(sig);
    ::on_exit(&on_exit_called, nullptr);
    std::at_quick_exit(&on_quick_exit_called);
}

void set_process_end_hook(ProcessEndHook hook) { process_end_hook.store(hook); }

std::string describe_signal(int sig) {
    if (const char* name = signal_name(sig)) return name;
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN) + " (real-time signal)";
    }
    return "signal " + std::to_string(sig);
}

void begin_guarded_run() { run_guarded.store(true); }

void end_guarded_run() { run_guarded.store(false); }

void remember_failed_test(std::string_view name, std::string_view output) {
    auto* node = new FailedTest;
    node->name = name;
    std::size_t keep = std::min(output.size(), kOutputPerTest);
    node->output = output.substr(output.size() - keep);
    node->left_out = output.size() - keep;
    if (failed_tail) {
        failed_tail->next.store(node, std::memory_order_release);
    } else {
        failed_head.store(node, std::memory_order_release);
    }
    failed_tail = node;
}

void note_abort_reported() { abort_reported.store(true); }

void send_end_reports_to(int fd) { end_report_fd.store(fd); }

void redirect_for_end_report() {
    int fd = end_report_fd.load();
    if (fd >= 0) ::dup2(fd, 2);
}

bool alt_stacks_wanted() { return handlers_installed.load(std::memory_order_relaxed); }

void use_thread_alt_stack(void* stack) {
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = kThreadAltStackSize;
    stack_t previous{};
    if (::sigaltstack(&ss, &previous) != 0) return;
    // A stack set up for the thread by someone else (a sanitizer runtime does so) is kept.
    if (!(previous.ss_flags & SS_DISABLE)) ::sigaltstack(&previous, nullptr);
}

void install_sigpipe_handler() {
    struct sigaction action {};
    action.sa_handler = &on_sigpipe;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace orbatest::runtime
