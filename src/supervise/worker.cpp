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

    // One write per event: the supervisor shows each step as it happens.
    std::string frame;
    const int fd = task.frames_fd;
    auto sent = run_selected_in_process(
        opts, selected, task.concurrency,
        [&](TestEvent&& event) -> io::IoResult<void> {
            frame.clear();
            std::visit(overloaded{
                           [&](TestEvent::Wait& e) { encode_wait(frame, e.id); },
                           [&](TestEvent::Result& e) { encode_result(frame, e.completed); },
                           [&](TestEvent::Timeout& e) { encode_timeout(frame, e.id); },
                           [](TestEvent::Filtered&) {},
                           [](TestEvent::FilteredOut&) {},
                       },
                       event.value);
            ORBA_TRY(io::FdWriter(fd).write_all(frame));
            if (task.go_fd >= 0 && std::holds_alternative<TestEvent::Wait>(event.value)) {
                return wait_for_go(task.go_fd);
            }
            return {};
        },
        warn_timeout);
    runtime::end_guarded_run();
    if (sent) {
        frame.clear();
        encode_done(frame);
        sent = io::FdWriter(fd).write_all(frame);
    }
    std::fflush(nullptr);
    // Tests stopped early may still run: they end with the process.
    std::_Exit(sent ? 0 : kChannelLostStatus);
}

} // namespace orbatest::supervise
