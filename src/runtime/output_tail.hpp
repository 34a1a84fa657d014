#pragma once
// The latest output of each running test, kept in memory that outlives the process: a supervisor
// that maps the tails before it starts a worker still reads what a test printed after the worker
// has died, whatever way it died (a bare _exit() included). A test's capture buffer copies every
// appended byte into its tail too: a memcpy, no system call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbatest::runtime {

// One test's tail: a ring of its last kCapacity bytes. Lives in shared memory, so it holds plain
// data only.
struct OutputTail {
    static constexpr std::size_t kCapacity = 1024 * 1024;

    // The key of the test that holds the tail (see TestContext::key); 0 when free.
    std::atomic<std::uint64_t> owner{0};
    std::uint64_t written = 0; // bytes appended since the test claimed the tail
    char bytes[kCapacity];

    void append(std::string_view more);
    // The bytes kept, oldest first: the last kCapacity bytes appended at most.
    std::string kept() const;
    // How many earlier bytes the ring no longer holds.
    std::uint64_t dropped() const { return written > kCapacity ? written - kCapacity : 0; }
};

// Offers `count` tails at `tails` to the tests this process runs from now on: each test claims a
// free one as it starts (list_running_test) and gives it back as it ends. Without tails (or when
// every one is taken) a test keeps none.
void use_output_tails(OutputTail* tails, std::size_t count);

// Claims a free tail for the test with `key`; null when there is none.
OutputTail* claim_output_tail(std::uint64_t key);
// Gives a claimed tail back.
void release_output_tail(OutputTail* tail);

// The tail that the test with `key` holds among `tails`; null when none (for the supervisor).
const OutputTail* find_output_tail(const OutputTail* tails, std::size_t count, std::uint64_t key);

} // namespace orbatest::runtime
