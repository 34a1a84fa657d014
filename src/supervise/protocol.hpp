#pragma once
// The frames a worker process sends its supervisor: the scheduler's events, by test id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "types.hpp"

namespace orbatest::supervise {

// One frame: what the worker's scheduler reported, with plain values only (the supervisor has
// the same selected tests, by position, as the worker it started).
struct Frame {
    // A test or benchmark is about to start.
    struct Wait {
        TestId id;
    };
    // A test or benchmark has finished.
    struct Result {
        CompletedTest completed; // skip_reason points into `skip_text`
        std::string skip_text;
    };
    // A test has been running long.
    struct Timeout {
        TestId id;
    };
    // The worker has run everything it was given.
    struct Done {};
    std::variant<Wait, Result, Timeout, Done> value;
};

// Appends the frame of an event to `out`.
void encode_wait(std::string& out, TestId id);
void encode_result(std::string& out, const CompletedTest& completed);
void encode_timeout(std::string& out, TestId id);
void encode_done(std::string& out);

// Takes the first whole frame off the front of `buffer` (advancing `pos`); nothing when the
// buffer holds no whole frame yet. A malformed frame is a harness fault (fatal error).
std::optional<Frame> decode_frame(std::string_view buffer, std::size_t& pos);

} // namespace orbatest::supervise
