#pragma once
// The frames a worker process sends its supervisor: the scheduler's events, by test position.
// The supervisor trusts nothing in them: a frame that does not decode, comes out of sequence or
// names a test the worker was not given marks the worker as broken.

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

// Writes the frames of one worker, numbered in order.
class FrameEncoder {
public:
    // Append the frame of an event to `out`.
    void wait(std::string& out, TestId id);
    void result(std::string& out, const CompletedTest& completed);
    void timeout(std::string& out, TestId id);
    void done(std::string& out);

private:
    std::uint32_t next_ = 0;
};

// Reads the frames of one worker, checking each against the frame before and the run.
class FrameDecoder {
public:
    // Frames name positions below `test_count`.
    explicit FrameDecoder(std::size_t test_count) : test_count_(test_count) {}

    // No whole frame at the front of the buffer yet.
    struct NeedMore {};
    // The bytes are not a frame of this worker: why, for the report.
    struct Malformed {
        std::string why;
    };
    using Decoded = std::variant<NeedMore, Frame, Malformed>;

    // Takes the first whole frame off `buffer` from `pos` (advancing `pos`). Once a frame is
    // malformed every later call says so too.
    Decoded next(std::string_view buffer, std::size_t& pos);

private:
    std::size_t test_count_;
    std::uint32_t expected_ = 0;
    std::optional<std::string> broken_;
};

} // namespace orbatest::supervise
