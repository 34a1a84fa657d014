// Setting up what tests run under: capture of their output, the thread hook, crash handlers.
#include "test_runtime.hpp"

#include <memory>
#include <string>

#include "break_on_failure.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/signals.hpp"
#include "runtime/test_context.hpp"
#include "runtime/thread.hpp"

namespace orbatest {
namespace {

// The process-wide hook installed for captured runs: when a failure cannot unwind, the test's
// captured output is rescued to standard output before the report and the abort.
void install_capture_panic_hook() {
    auto previous = std::make_shared<runtime::PanicHook>(runtime::take_panic_hook());
    runtime::set_panic_hook([previous](const runtime::PanicInfo& info) {
        if (!info.can_unwind) {
            // Never released: nothing else may write to the streams until the abort.
            runtime::stderr_lock().lock();
            runtime::stdout_lock().lock();
            runtime::release_held_stdout();
            // The crash report that follows the abort leaves this output out.
            if (auto* ctx = runtime::current_test_context()) ctx->output_written.store(true);
            if (auto buffer = runtime::set_output_capture(nullptr)) {
                std::string bytes = buffer->contents();
                runtime::write_fd_ignoring_errors(runtime::harness_fd(1), bytes);
            }
        }
        (*previous)(info);
    });
}

void prepare(const TestOpts& opts, bool rescue_output) {
    // The routing streams are unbuffered, so without capture what tests print still reaches
    // the terminal in the order it was printed, between the harness's own lines.
    runtime::install_stdio_capture();
    if (!opts.nocapture && rescue_output) install_capture_panic_hook();
    // Installed with capture off too: threads a test starts report their failures to it.
    runtime::install_thread_hook();
    runtime::watch_forks();
    runtime::install_crash_handlers(opts.format == OutputFormat::Json ||
                                    opts.format == OutputFormat::Junit);
    if (opts.repeat.break_on_failure) install_break_on_failure();
}

} // namespace

void prepare_test_runtime(const TestOpts& opts) { prepare(opts, true); }

void prepare_worker_runtime(const TestOpts& opts) { prepare(opts, false); }

} // namespace orbatest
