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

    // Frames wait in `pending` until a test is about to start (its Wait must have gone out, so
    // that the supervisor knows it ran whatever happens next) or the scheduler is about to wait:
    // the supervisor still shows each step as it happens, and the result of one test and the
    // start of the next usually go out in one write.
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
            if (!starts) return {};
            ORBA_TRY(flush());
            if (task.go_fd >= 0) return wait_for_go(task.go_fd);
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
