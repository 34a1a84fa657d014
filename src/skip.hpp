#pragma once
// The running test of a thread, and the exception by which ORBA_SKIP ends it.

#include <string>
#include <string_view>

#include "orbatest/types.hpp"

namespace orbatest::detail {

// Thrown by ORBA_SKIP on a test's own thread and caught by the runner, which reports the test as
// ignored. Not derived from std::exception, so that test code catching std::exception lets it
// pass.
struct SkipTest {
    std::string_view reason; // lives as long as the process; empty when none was given
};

// Marks the calling thread as the one running `desc` while the scope lives.
class RunningTestScope {
public:
    explicit RunningTestScope(const TestDesc& desc);
    ~RunningTestScope();
    RunningTestScope(const RunningTestScope&) = delete;
    RunningTestScope& operator=(const RunningTestScope&) = delete;

private:
    const TestDesc* previous_;
};

// Keeps a skip reason for the rest of the process, each distinct text once (a repeated run of a
// suite with skips keeps no more than one run does): reports refer to reasons as to the static
// reasons of orbatest::ignore.
std::string_view keep_skip_reason(std::string text);

// The test that the calling thread runs; null on any other thread (also on threads a test
// started).
const TestDesc* running_test();

} // namespace orbatest::detail
