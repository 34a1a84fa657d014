// The worker process: runs the tests its supervisor gives it and reports each step as a frame.
#include "supervise/worker.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "io/writer.hpp"
#include "overloaded.hpp"
#include "runtime/capture.hpp"
#include "runtime/signals.hpp"
#include "supervise/protocol.hpp"

namespace orbatest::supervise {
namespace {

// The most bytes of frames held back before they are sent anyway.
constexpr std::size_t kMaxPending = 64 * 1024;

// Waits until the supervisor has shown what the worker sent so far.
io::IoResult<void> wait_for_go(int fd) {
    char byte;
    for (;;) {
        ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return {};
        if (n < 0 && errno == EINTR) continue;
        return unexpected(
            n == 0 ? io::IoError::custom(io::ErrorKind::UnexpectedEof, "the supervisor has gone")
                   : io::IoError::from_errno(errno));
    }
}

} // namespace

void worker_main(const TestOpts& opts, SelectedTests& selected, WorkerTask task,
                 std::chrono::nanoseconds warn_timeout, void (*prepare)(const TestOpts& opts)) {
    // Bytes the supervisor holds back for its next write are its own to write.
    char discarded[runtime::HeldOutput::kCapacity];
    (void)runtime::held_stdout().take(discarded);
    selected.tests = std::move(task.tests);
    selected.benches = std::move(task.benches);
    record_process_end_in(task.record);
    if (selected.total_len() > 0) prepare(opts);
    runtime::begin_guarded_run();

    // Frames wait in `pending` until the scheduler is about to wait for a test, so that several
    // go out in one write while the supervisor still shows each step as it happens. A test may
    // start before its Wait has gone out: if the worker dies then, the supervisor learns from
    // the test's output tail that it was running. Where the supervisor must show a test's start
    // before the test runs (go_fd), its Wait goes out at once.
    std::string pending;
    const int fd = task.frames_fd;
    auto flush = [&]() -> io::IoResult<void> {
        if (pending.empty()) return {};
        auto written = io::FdWriter(fd).write_all(pending);
        pending.clear();
        return written;
    };
    auto sent = run_selected_in_process(
        opts, selected, task.concurrency,
        [&](TestEvent&& event) -> io::IoResult<void> {
            bool starts = false;
            std::visit(overloaded{
                           [&](TestEvent::Wait& e) {
                               encode_wait(pending, e.id);
                               starts = true;
                           },
                           [&](TestEvent::Result& e) { encode_result(pending, e.completed); },
                           [&](TestEvent::Timeout& e) { encode_timeout(pending, e.id); },
                           [](TestEvent::Filtered&) {},
                           [](TestEvent::FilteredOut&) {},
                       },
                       event.value);
            if (starts && task.go_fd >= 0) {
                ORBA_TRY(flush());
                return wait_for_go(task.go_fd);
            }
            if (pending.size() >= kMaxPending) return flush();
            return {};
        },
        warn_timeout, flush);
    runtime::end_guarded_run();
    if (sent) {
        encode_done(pending);
        sent = flush();
    }
    std::fflush(nullptr);
    // Tests stopped early may still run: they end with the process.
    std::_Exit(sent ? 0 : kChannelLostStatus);
}

} // namespace orbatest::supervise
