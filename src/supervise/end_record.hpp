#pragma once
// The record in which a dying worker process leaves how it ended and what the test that ended it
// had printed: memory shared with the supervisor, written without a system call, so that it
// survives whatever the test did to descriptors.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/signals.hpp"

namespace orbatest::supervise {

// The culprit's name, cause and output tail; the supervisor maps one per worker before it
// starts the worker and reads it after the worker has ended.
struct EndRecord {
    static constexpr std::size_t kNameCapacity = 4096;
    static constexpr std::size_t kOutputCapacity = 1024 * 1024;

    std::atomic<std::uint32_t> written{0}; // 1 once the fields below are complete
    runtime::ProcessEnd::How how = runtime::ProcessEnd::How::Signal;
    int signal = 0;
    int status = 0;
    std::uint32_t has_culprit = 0;
    std::uint32_t name_len = 0;
    char name[kNameCapacity];
    std::uint64_t output_len = 0;     // bytes in `output`: the end of the culprit's output
    std::uint64_t output_dropped = 0; // earlier bytes that did not fit
    char output[kOutputCapacity];
};

// A shared, zeroed EndRecord (a fatal error when the mapping fails); unmap with release_record.
EndRecord* map_record();
void release_record(EndRecord* record);

// Makes the worker's crash handlers and exit guard fill `record` in.
void record_process_end_in(EndRecord* record);

} // namespace orbatest::supervise
