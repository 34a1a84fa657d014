#pragma once
// The record in which a dying worker process leaves how it ended, and the output tails of its
// running tests: memory shared with the supervisor, written without a system call, so that it
// survives whatever the test did to descriptors and however the process ended.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/output_tail.hpp"
#include "runtime/signals.hpp"

namespace orbatest::supervise {

// The culprit's key, the cause and, when asked for, a stack; the supervisor maps one per worker
// before it starts the worker and reads it after the worker has ended. The worker's output tails
// follow it in the same mapping. The supervisor takes nothing here on trust: its own copy of the
// tail count and mapped size, keys checked against the run, and a seal over what the dying
// worker wrote, so that a wild write by a test reads as "no record", never as a lie.
struct EndRecord {
    static constexpr int kMaxFrames = 64;

    // The go-ahead of runs in step (see worker.hpp): how many test starts the supervisor has
    // shown, and whether the worker sleeps on the go-ahead pipe for the next one.
    std::atomic<std::uint64_t> shown{0};
    std::atomic<std::uint32_t> worker_sleeps{0};
    // Writes of frames the worker has made, counted after each: what the supervisor watches for
    // a moment before it sleeps on the pipe.
    std::atomic<std::uint64_t> frame_writes{0};
    // Tests and benchmarks the worker has started, counted before each starts (in task order).
    std::atomic<std::uint64_t> started{0};

    std::atomic<std::uint32_t> written{0}; // 1 once the fields below are complete
    // Set by the supervisor before it sends snapshot_signal(): the key of the test whose stack
    // it wants.
    std::uint64_t wanted_key = 0;
    runtime::ProcessEnd::How how = runtime::ProcessEnd::How::Signal;
    int signal = 0;
    int status = 0;
    // The key of the test whose thread (or a thread it started) ended the process; 0: unknown.
    std::uint64_t culprit_key = 0;
    // Return addresses of the culprit's thread, innermost first, recorded by record_stack():
    // the crashing thread with ORBA_BACKTRACE set, the thread of a test past its time limit.
    int frame_count = 0;
    void* frames[kMaxFrames];
    // A check over the fields above, written last.
    std::uint64_t seal = 0;
    std::size_t tail_count = 0;

    // The output tails of the worker's running tests (`count` of them, the number mapped).
    runtime::OutputTail* tails();
    const runtime::OutputTail* tails() const;
    // True when the worker wrote the record and it is whole: written, sealed, in range.
    bool intact() const;
    // The recorded stack as a report shows it ("stack backtrace:" and its frames); empty when
    // none was recorded. Symbolised in the reading process, a fork of the worker's executable.
    std::string format_stack() const;
};

// A shared, zeroed EndRecord followed by output tails (a fatal error when the mapping fails).
struct MappedRecord {
    EndRecord* record = nullptr;
    std::size_t tail_count = 0; // may be fewer than asked for, when address space is short
    std::size_t size = 0;
};
MappedRecord map_record(std::size_t tail_count);
void release_record(const MappedRecord& mapped);

// The signal by which the supervisor asks a worker to record the stack of a running test's
// thread, before it ends the worker (a test past its time limit).
int snapshot_signal();

// Makes the worker's crash handlers and exit guard fill `record` in, snapshot_signal record the
// wanted test's stack there, and the worker's tests keep their output in its tails.
void record_process_end_in(EndRecord* record);

} // namespace orbatest::supervise
