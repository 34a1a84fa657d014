// The worker process: runs the tests its supervisor gives it and reports each step as a frame.
#include "supervise/worker.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "io/writer.hpp"
#include "overloaded.hpp"
#include "runtime/capture.hpp"
#include "runtime/signals.hpp"
#include "executor/run_test.hpp"
#include "supervise/protocol.hpp"
#include "supervise/spin.hpp"

namespace orbatest::supervise {
namespace {

// The most bytes of frames held back before they are sent anyway.
constexpr std::size_t kMaxPending = 64 * 1024;
// How long frames are held back at most once the scheduler waits for a test.
constexpr auto kHoldFor = std::chrono::milliseconds(2);

// How long the worker of a serial run watches the record for a go-ahead before it sleeps on the
// pipe: about what the supervisor takes to show a start, so that a quick answer costs the worker
// no sleep and wake-up of its own.
constexpr auto kGoSpin = std::chrono::microseconds(50);

// Waits until the supervisor has shown the start of the worker's `n`-th test: it counts shown
// starts in the record, and writes a byte to the go-ahead pipe when it finds the worker asleep.
io::IoResult<void> wait_for_go(EndRecord& record, int fd, std::uint64_t n, SpinGate* gate) {
    auto shown = [&] { return record.shown.load(std::memory_order_acquire) >= n; };
    if (gate != nullptr && watch(*gate, shown, kGoSpin)) return {};
    for (;;) {
        record.worker_sleeps.store(1, std::memory_order_seq_cst);
        if (record.shown.load(std::memory_order_seq_cst) >= n) break;
        // A byte may be left from an earlier wait: the count decides.
        char byte;
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            return unexpected(got == 0 ? io::IoError::custom(io::ErrorKind::UnexpectedEof,
                                                             "the supervisor has gone")
                                       : io::IoError::from_errno(errno));
        }
    }
    record.worker_sleeps.store(0, std::memory_order_relaxed);
    return {};
}

// A serial run's go-ahead, waited for on the test's thread (set_test_start_gate): the start of
// the worker's test number `gate_start` has been sent, and the thread waits until the supervisor
// has shown it. Only one test runs at a time, so only one thread waits.
EndRecord* gate_record = nullptr;
int gate_fd = -1;
std::uint64_t gate_start = 0;
SpinGate* gate_spin = nullptr;

void wait_at_test_start() {
    if (gate_start == 0) return;
    if (!wait_for_go(*gate_record, gate_fd, gate_start, gate_spin)) {
        // The supervisor has gone: nobody reads this worker's report any more.
        std::_Exit(kChannelLostStatus);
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

    // Frames wait in `pending` while the scheduler is busy, and once it waits for a test for up
    // to kHoldFor after the first of them: several go out in one write, and a busy parallel run
    // wakes the supervisor (on a processor its tests want) once per batch, not per test, while
    // each step is still shown within milliseconds. A test may start before its Wait has gone
    // out: if the worker dies then, the supervisor learns from the test's output tail that it
    // was running. Where the supervisor must show a test's start before the test runs (go_fd),
    // its Wait goes out at once.
    std::string pending;
    FrameEncoder frames;
    std::chrono::steady_clock::time_point pending_since;
    const int fd = task.frames_fd;
    std::uint64_t starts_sent = 0;
    // In a parallel run the processors are the tests'.
    SpinGate gate;
    SpinGate* spin = task.go_fd >= 0 && task.concurrency == 1 && spinning_pays() ? &gate : nullptr;
    auto flush = [&]() -> io::IoResult<void> {
        if (pending.empty()) return {};
        auto written = io::FdWriter(fd).write_all(pending);
        pending.clear();
        task.record->frame_writes.fetch_add(1, std::memory_order_release);
        return written;
    };
    if (task.go_fd >= 0 && task.concurrency == 1) {
        gate_record = task.record;
        gate_fd = task.go_fd;
        gate_spin = spin;
        set_test_start_gate(&wait_at_test_start);
    }
    auto sent = run_selected_in_process(
        opts, selected, task.concurrency,
        [&](TestEvent&& event) -> io::IoResult<void> {
            if (pending.empty() && task.go_fd < 0) pending_since = std::chrono::steady_clock::now();
            bool starts = false;
            // The supervisor times a test with a limit from its Wait, and a Result after the
            // limit fails the test: both go out at once.
            bool urgent = false;
            auto limited = [&](const TestDesc& desc) {
                return desc.timeout.count() > 0 || task.default_limit.count() > 0;
            };
            std::visit(overloaded{
                           [&](TestEvent::Wait& e) {
                               frames.wait(pending, e.id);
                               // Counted before the test can run: the supervisor reads how many
                               // of its tests this worker has started, should the Wait be lost.
                               task.record->started.fetch_add(1, std::memory_order_release);
                               starts = true;
                               urgent = limited(e.desc);
                           },
                           [&](TestEvent::Result& e) {
                               frames.result(pending, e.completed);
                               urgent = limited(e.desc);
                           },
                           [&](TestEvent::Timeout& e) { frames.timeout(pending, e.id); },
                           [](TestEvent::Filtered&) {},
                           [](TestEvent::FilteredOut&) {},
                       },
                       event.value);
            if (starts && task.go_fd >= 0) {
                ORBA_TRY(flush());
                ++starts_sent;
                const auto& wait = std::get<TestEvent::Wait>(event.value);
                if (task.concurrency == 1 && !wait.desc.ignore && opts.run_tests &&
                    !selected.all[wait.id.value].body.is_benchmark()) {
                    // The test's thread waits for the go-ahead, so that the round trip to the
                    // supervisor overlaps the thread's creation.
                    gate_start = starts_sent;
                    return {};
                }
                return wait_for_go(*task.record, task.go_fd, starts_sent, spin);
            }
            if (urgent || pending.size() >= kMaxPending) return flush();
            return {};
        },
        warn_timeout,
        [&](bool may_hold) -> io::IoResult<std::optional<std::chrono::steady_clock::time_point>> {
            if (may_hold && task.go_fd < 0 && !pending.empty()) {
                auto due = pending_since + kHoldFor;
                if (std::chrono::steady_clock::now() < due) {
                    return std::optional<std::chrono::steady_clock::time_point>(due);
                }
            }
            ORBA_TRY(flush());
            return std::optional<std::chrono::steady_clock::time_point>();
        });
    runtime::end_guarded_run();
    if (sent) {
        frames.done(pending);
        sent = flush();
    }
    std::fflush(nullptr);
    if (sent) {
        // The supervisor has every frame, and a reader of the output waits for the end of every
        // copy of its descriptors: closing them now lets both go on while the kernel tears this
        // process down.
        ::close_range(0, ~0U, 0);
    }
    // Tests stopped early may still run: they end with the process.
    std::_Exit(sent ? 0 : kChannelLostStatus);
}

} // namespace orbatest::supervise
