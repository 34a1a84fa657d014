#pragma once
// What the process says when it ends while tests are running: a fatal signal (a crash, a stack
// overflow, abort, std::terminate, Ctrl-C, SIGTERM) or exit()/quick_exit() called by a test.
// The report names the tests that were running and shows what they had printed, so a crash never
// hides which test caused it.

#include <cstddef>
#include <string>
#include <string_view>

namespace orbatest::runtime {

// Installs the fatal-signal handlers (on an alternate signal stack) and the exit guard. Called
// once before a run; `incomplete_note` is written at the end of every such report when the run's
// report on standard output is a document that the early end leaves cut (JSON, JUnit).
void install_crash_handlers(bool incomplete_note);

// The exit guard applies between these two calls: an exit() or quick_exit() while the run is
// going on ends the process with the test's status (101 when that is 0) after the report.
void begin_guarded_run();
void end_guarded_run();

// Remembers a finished failing test, so that a crash report can still show it (the failures
// section of the report on standard output is written only when the run finishes).
void remember_failed_test(std::string_view name, std::string_view output);

// A failure that cannot unwind has written its report and rescued the current test's output;
// the abort that follows adds only the other tests.
void note_abort_reported();

// From now on orbatest's own report of how the process ends (a crash, an exit() during the run,
// std::terminate) goes to `fd` instead of standard error: a death test's process, whose
// standard error must hold only what the program wrote.
void send_end_reports_to(int fd);
// Points standard error at that descriptor, if one was given; called as the report begins.
void redirect_for_end_report();

// Alternate signal stacks of threads, so that a stack overflow can still be reported: a thread
// carries one in its outermost frame (kThreadAltStackSize bytes that live as long as the thread;
// frames made after that one has returned lie below it, so the registration never needs undoing).
inline constexpr std::size_t kThreadAltStackSize = 16 * 1024;
// True once the crash handlers are installed: only then do threads want an alternate stack.
bool alt_stacks_wanted();
// Makes `stack` (kThreadAltStackSize bytes, see above) the calling thread's alternate stack.
void use_thread_alt_stack(void* stack);

class TestContext;

// How a process that runs tests is ending, as the crash handlers and exit guard see it.
struct ProcessEnd {
    enum class How { Signal, StackOverflow, Exit, QuickExit };
    How how = How::Signal;
    int signal = 0; // for Signal and StackOverflow
    int status = 0; // for Exit
    // The test whose thread, or a thread it started, is ending the process; null when none.
    TestContext* culprit = nullptr;
    // The signal handler's machine context (a ucontext_t) for Signal and StackOverflow: where
    // the ending thread was interrupted. Null otherwise.
    const void* signal_context = nullptr;
};

// Called, when set, instead of writing the crash report to standard error, by the one thread
// that ends the process (a stop request, SIGINT, SIGTERM, SIGHUP or SIGQUIT, is still reported as
// before). Runs
// inside a signal handler: async-signal-safe code only. The process then ends as it would have.
using ProcessEndHook = void (*)(const ProcessEnd& end);
void set_process_end_hook(ProcessEndHook hook);

// A signal's name and meaning, as reports show it: "SIGSEGV (segmentation fault)".
// Not for signal handlers (it allocates).
std::string describe_signal(int sig);

// A SIGPIPE disposition that does nothing (unlike SIG_IGN it is reset by exec, so commands that
// tests run still die of a broken pipe); writes then fail with EPIPE.
void install_sigpipe_handler();

} // namespace orbatest::runtime
