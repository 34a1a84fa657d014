/*
 * Raises failures as exceptions, reports them through one process-wide hook and turns whatever
 * escapes a guarded call into a Payload. A panic is reported before it is thrown, so
 * catch_unwind_call only takes its payload, while a foreign exception is reported where it is
 * caught. A failure that cannot unwind ends in the terminate handler, which reports it unless that
 * was done at the raise, then aborts. The thread's name, id and mute flag are thread-local; the
 * hook is shared and guarded by a mutex.
 */
#include "runtime/panic.hpp"

#include "runtime/forced_unwind.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <unistd.h>

#include "runtime/backtrace.hpp"
#include "runtime/capture.hpp"
#include "runtime/signals.hpp"
#include "runtime/test_context.hpp"
#include "runtime/throw_site.hpp"

namespace orbatest::runtime {
namespace {

std::mutex& hook_mutex() {
    // Never freed, so a panic raised while static destructors run can still lock it.
    static auto* m = new std::mutex;
    return *m;
}

// The installed hook; null means the default report.
std::shared_ptr<PanicHook>& hook_slot() {
    // A shared pointer lets call_panic_hook keep a hook alive while another thread replaces it.
    static auto* slot = new std::shared_ptr<PanicHook>;
    return *slot;
}

// Trivially destructible, so that naming a thread registers no destructor to run at its exit;
// names too long for the buffer go to tls_long_thread_name.
constexpr std::size_t kNameBuffer = 256;
thread_local char tls_thread_name[kNameBuffer];
thread_local std::size_t tls_thread_name_len = 0;
thread_local bool tls_thread_named = false;
thread_local bool tls_thread_name_long = false;

std::string& tls_long_thread_name() {
    // Constructed on a thread's first call here, so only threads given a long name pay for a
    // destructor at exit.
    thread_local std::string name;
    return name;
}
thread_local std::uint64_t tls_thread_id = 0;

std::atomic<bool> backtrace_note_written{false};

// The frames of the current stack, innermost first, cut at the harness's short-backtrace marker.
std::string format_backtrace() { return format_short_backtrace(); }

std::string exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? demangle(type->name()) : std::string("unknown");
}

} // namespace

bool backtrace_requested() {
    static const bool requested = [] {
        const char* v = std::getenv("ORBA_BACKTRACE");
        // An empty value also counts as a request.
        return v != nullptr && std::strcmp(v, "0") != 0;
    }();
    return requested;
}

std::string payload_message(const Payload& payload) {
    if (auto text = payload.text()) return std::string(*text);
    return "panic payload of type `" + payload.type_name() + "`";
}

PanicHook set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    auto previous = std::move(hook_slot());
    hook_slot() = hook ? std::make_shared<PanicHook>(std::move(hook)) : nullptr;
    // Copied rather than moved out, because another thread may be running this same hook through
    // its own shared pointer.
    if (previous) return *previous;
    // With nothing installed the caller gets the default report, so the result can be called or
    // passed back to set_panic_hook.
    return &default_panic_hook;
}

PanicHook take_panic_hook() { return set_panic_hook(nullptr); }

namespace {
thread_local bool tls_reports_muted = false;
} // namespace

// Remembering the outer state makes nesting work: when an inner ReportsMuted ends, the thread
// stays muted until the outer one ends too.
ReportsMuted::ReportsMuted() noexcept : outer_(tls_reports_muted) { tls_reports_muted = true; }
ReportsMuted::~ReportsMuted() { tls_reports_muted = outer_; }
bool reports_muted() noexcept { return tls_reports_muted; }

void call_panic_hook(const PanicInfo& info) {
    // A failure that cannot unwind is reported even when muted, since the process is about to
    // abort.
    if (tls_reports_muted && info.can_unwind) return;
    // A forked child must not wait for locks that threads of the parent may have held at the
    // fork; its report goes straight to standard error (its capture buffer is never read).
    if (in_forked_child()) {
        default_panic_hook(info);
        return;
    }
    // The lock covers only the copy. A hook that itself panics or installs another hook would
    // deadlock if it ran with the mutex held.
    std::shared_ptr<PanicHook> hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (hook) {
        (*hook)(info);
    } else {
        default_panic_hook(info);
    }
}

void default_panic_hook(const PanicInfo& info) {
    if (info.already_reported) return;
    std::string report = "\nthread '";
    report += current_thread_name();
    report += "' (" + std::to_string(current_thread_id()) + ") panicked at ";
    if (info.location) {
        report += std::string(info.location->file) + ":" + std::to_string(info.location->line) +
                  ":" + std::to_string(info.location->column);
    } else {
        report += "<unknown location>";
    }
    report += ":\n" + info.message + "\n";
    if (backtrace_requested()) {
        std::optional<std::string> thrown;
        // The stack at the catch no longer shows the throw, so the trace recorded at the throw is
        // preferred; the current stack is the fallback.
        if (info.escaped_exception) thrown = format_throw_backtrace();
        report += thrown ? *thrown : format_backtrace();
    } else if (!backtrace_note_written.exchange(true)) {
        report += "note: run with `ORBA_BACKTRACE=1` environment variable to display a backtrace\n";
    }
    if (in_forked_child()) {
        write_fd_ignoring_errors(2, report);
    } else {
        print_stderr(report);
    }
}

void begin_panic(Payload payload, Location location) {
    // The hook must run before the payload is moved into the exception, because PanicInfo only
    // refers to it. The stack is also still whole here, so a backtrace shows the raise site.
    call_panic_hook(PanicInfo{payload, payload_message(payload), location, true});
    PanicException raised(std::move(payload), location);
    // If the throw then meets a noexcept function, on_terminate reads this flag and does not
    // report the panic twice.
    raised.mark_reported();
    throw raised;
}

void fatal_error(std::string message, std::source_location loc) {
    begin_panic(Payload(std::move(message)),
                Location{loc.file_name(), static_cast<std::uint32_t>(loc.line()),
                         static_cast<std::uint32_t>(loc.column())});
}

ORBA_CATCHES_FORCED_UNWIND std::optional<Payload>
catch_unwind_call(void (*call)(void*), void* context, Location fallback) {
    try {
        call(context);
        return std::nullopt;
    } catch (PanicException& p) {
        return std::move(p).take_payload();
    } catch (abi::__forced_unwind&) {
        throw; // thread cancellation and pthread_exit must go on unwinding
    } catch (const std::exception& e) {
        // The text is copied because the exception may be gone once the handler ends. For a
        // std::runtime_error("disk full") the payload is "disk full", while the reported message
        // also names the type.
        Payload payload{std::string(e.what())};
        PanicInfo info{payload,
                       "uncaught exception of type `" + exception_type_name() + "`: " + e.what(),
                       fallback, true};
        info.escaped_exception = true;
        call_panic_hook(info);
        return payload;
    } catch (...) {
        std::string type = exception_type_name();
        // Holding the exception pointer keeps the thrown object alive after the catch, so a holder
        // of the payload can still rethrow it.
        Payload payload{OtherValue{type, std::current_exception(), {}}};
        PanicInfo info{payload, "uncaught exception of type `" + type + "`", fallback, true};
        info.escaped_exception = true;
        call_panic_hook(info);
        return payload;
    }
}

namespace {

[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    // A second entry, from a failure inside the report or from another thread, aborts at once
    // instead of reporting again.
    if (entered.exchange(true)) std::abort();
    redirect_for_end_report();
    Payload payload;
    std::string message;
    std::optional<Location> location;
    bool already_reported = false;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is how the exception's type is found: each handler fills the locals, and
            // the report is made once after them.
            std::rethrow_exception(current);
        } catch (const PanicException& p) {
            payload = p.payload();
            message = payload_message(payload);
            location = p.location();
            already_reported = p.reported();
        } catch (const std::exception& e) {
            payload = Payload(std::string(e.what()));
            message = "uncaught exception of type `" + exception_type_name() + "`: " + e.what();
        } catch (...) {
            message = "uncaught exception of type `" + exception_type_name() + "`";
        }
    } else {
        message = "std::terminate called without an active exception";
    }
    PanicInfo info{payload, message, location, false};
    info.already_reported = already_reported;
    // Only the PanicException branch sets a location, so its absence marks every other case,
    // including a terminate without an exception.
    info.escaped_exception = !location.has_value();
    call_panic_hook(info);
    // Must come before std::abort(): the SIGABRT handler checks this flag and then leaves out its
    // own line about the signal.
    note_abort_reported();
    print_stderr("fatal runtime error: a failure could not unwind (it left a noexcept function "
                 "or called std::terminate), aborting\n");
    std::abort();
}

} // namespace

void install_terminate_handler() { std::set_terminate(&on_terminate); }

// The view points into thread-local storage, so it holds only until the thread is renamed or ends.
std::string_view current_thread_name() {
    if (!tls_thread_named) return "<unnamed>";
    if (tls_thread_name_long) return tls_long_thread_name();
    return {tls_thread_name, tls_thread_name_len};
}

void set_current_thread_name(std::string_view name) {
    // The OS keeps at most 15 bytes; cut on a UTF-8 character boundary.
    std::size_t cut = name.size() < 15 ? name.size() : 15;
    // For 14 ASCII letters and a two-byte character, cut starts at 15, on the second byte of that
    // character, and steps back to 14, dropping it whole. When the full name fits, cut equals its
    // size and nothing past the end is read.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    char os_name[16];
    std::memcpy(os_name, name.data(), cut);
    os_name[cut] = '\0';
    ::pthread_setname_np(::pthread_self(), os_name);
    // A name of exactly 256 bytes still fits, as the length is stored apart and no terminator is
    // needed.
    if (name.size() <= kNameBuffer) {
        std::memcpy(tls_thread_name, name.data(), name.size());
        tls_thread_name_len = name.size();
        tls_thread_name_long = false;
    } else {
        tls_long_thread_name().assign(name);
        tls_thread_name_long = true;
    }
    tls_thread_named = true;
}

std::uint64_t current_thread_id() {
    // No thread has id 0, so it can stand for "not asked yet".
    if (tls_thread_id == 0) tls_thread_id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    return tls_thread_id;
}

} // namespace orbatest::runtime
