#pragma once
// Failures ("panics"): raising one with a payload, the report hook, and the catch boundary.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/payload.hpp"

namespace orbatest::runtime {

// Where a panic was raised.
struct Location {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// What a panic hook sees.
struct PanicInfo {
    const Payload& payload;
    std::string message;              // what the report shows
    std::optional<Location> location; // absent when the raise site is unknown
    bool can_unwind = true;           // false: the process aborts right after the hooks
    // The failure was reported when it was raised (it is now found unable to unwind): the hooks
    // must not report it again.
    bool already_reported = false;
    // The failure is an exception that escaped the test (a backtrace shows where it was thrown).
    bool escaped_exception = false;
};

// The exception that carries a panic through the stack. It does not derive from std::exception,
// so `catch (const std::exception&)` in code under test does not swallow assertion failures.
class PanicException {
public:
    PanicException(Payload payload, Location location)
        : payload_(std::move(payload)), location_(location) {}
    const Payload& payload() const { return payload_; }
    const Location& location() const { return location_; }
    Payload take_payload() && { return std::move(payload_); }
    // True once the hooks have reported it (raised through begin_panic).
    bool reported() const { return reported_; }
    void mark_reported() { reported_ = true; }

private:
    Payload payload_;
    Location location_;
    bool reported_ = false;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the process-wide panic hook; returns the previous one. A null hook restores the
// default report.
PanicHook set_panic_hook(PanicHook hook);
// Restores the default report and returns the hook that was installed.
PanicHook take_panic_hook();
// Calls the current hook (none while the thread's reports are muted and the failure unwinds).
void call_panic_hook(const PanicInfo& info);

// While a ReportsMuted lives, failures raised on this thread (panics that unwind and failed
// checks) are counted and caught as usual but write no report: the trial runs of a property
// test, of which only the last is shown.
class ReportsMuted {
public:
    ReportsMuted() noexcept;
    ~ReportsMuted();
    ReportsMuted(const ReportsMuted&) = delete;
    ReportsMuted& operator=(const ReportsMuted&) = delete;

private:
    bool outer_;
};
// True while this thread's reports are muted.
bool reports_muted() noexcept;

// The standard report: "\nthread '<name>' (<id>) panicked at <file>:<line>:<col>:\n<message>\n",
// the one-time backtrace note, and a backtrace when ORBA_BACKTRACE asks for one. It goes to the
// current capture buffer if there is one, else to standard error.
void default_panic_hook(const PanicInfo& info);

// True when ORBA_BACKTRACE asks for backtraces (set, and not "0"); read once.
bool backtrace_requested();

// The message a report shows for a payload: its text, or a description of its type.
std::string payload_message(const Payload& payload);

// Reports the panic through the hook and throws PanicException.
[[noreturn]] void begin_panic(Payload payload, Location location);

// A fatal error of the harness: a panic with `message` that nothing catches. On the main thread
// the report goes to standard error and the process exits with status 101.
[[noreturn]] void fatal_error(std::string message,
                              std::source_location loc = std::source_location::current());

// Calls `body` inside a catch boundary. Returns nothing on success, else the failure's payload.
// Exceptions that did not come from a panic count as failures too: a std::exception gives its
// what() as an owned text, anything else a value of its type; for those a report is written at
// the catch (naming `fallback` as the place, since the throw site is gone).
template <class F> std::optional<Payload> catch_unwind(F&& body, Location fallback);
// The same for a body given as a function and its argument.
std::optional<Payload> catch_unwind_call(void (*call)(void*), void* context, Location fallback);

// Installs the terminate handler that turns non-unwinding failures (an exception leaving a
// noexcept function, std::terminate) into a panic report through the hook with can_unwind false,
// then aborts.
void install_terminate_handler();

// The current thread's name for reports ("main" for the main thread, "<unnamed>" for threads the
// harness did not name).
std::string_view current_thread_name();
// Sets the current thread's report name (and, truncated, its OS name). The bytes are copied.
void set_current_thread_name(std::string_view name);
// The current thread's OS thread id (cached).
std::uint64_t current_thread_id();

template <class F> std::optional<Payload> catch_unwind(F&& body, Location fallback) {
    using Body = std::remove_reference_t<F>;
    return catch_unwind_call([](void* ctx) { (*static_cast<Body*>(ctx))(); },
                             const_cast<void*>(static_cast<const void*>(std::addressof(body))),
                             fallback);
}

} // namespace orbatest::runtime
