#pragma once
// The worker process: runs the tests its supervisor gives it and reports each step as a frame.

#include <chrono>
#include <cstddef>
#include <vector>

#include "scheduler.hpp"
#include "supervise/end_record.hpp"

namespace orbatest::supervise {

// What a worker is given: its share of the run, in order, and where it reports.
struct WorkerTask {
    std::vector<std::size_t> tests;   // positions in the selected tests, in run order
    std::vector<std::size_t> benches; // positions of the benchmarks to measure after them
    std::size_t concurrency = 1;
    int frames_fd = -1;
    // Without capture, tests print straight to the terminal: before a test starts, the worker
    // waits for a byte on this descriptor, which the supervisor writes once it has shown the
    // test's start. -1 when the order does not matter.
    int go_fd = -1;
    EndRecord* record = nullptr;
    // The hard time limit of tests without their own; zero when none.
    std::chrono::nanoseconds default_limit{0};
};

// The status of a worker whose channel to the supervisor failed (a test closed or replaced the
// descriptor): the supervisor then knows the frames it missed were lost, not never sent.
inline constexpr int kChannelLostStatus = 125;

// Runs the task in the calling (freshly forked, single-threaded) process and ends it: status 0
// after the last frame, kChannelLostStatus when frames could not be sent. `prepare` sets up
// what tests run under.
[[noreturn]] void worker_main(const TestOpts& opts, SelectedTests& selected, WorkerTask task,
                              std::chrono::nanoseconds warn_timeout,
                              void (*prepare)(const TestOpts& opts));

} // namespace orbatest::supervise
