#pragma once
// What the report files are written from: every finished test of one run, with its time, output
// and failure, and the run's identity (executable, host, start).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_result.hpp"
#include "time.hpp"
#include "types.hpp"

namespace orbatest::reports {

// A run of a retried test that failed before the result that counts.
struct FailedRun {
    TestResult result;
    std::string output; // captured bytes
};

// One finished test or benchmark, in completion order.
struct TestRecord {
    TestDesc desc;
    TestResult result;
    // The measured time: the test's own execution time when the run measures it, else the time
    // from its start to its result, so that a report never shows zero for a test that ran.
    Duration duration;
    std::string output; // captured bytes
    // ORBA_TEST_RETRIES: the failed runs before `result`, oldest first.
    std::vector<FailedRun> earlier_failures;
};

// One run of the selection.
struct RunRecord {
    std::string suite_name; // the executable's file name
    std::string hostname;
    std::string timestamp;            // the run's start, UTC, "2026-12-18T12:34:56"
    Duration duration;                // the whole run
    bool show_passing_output = false; // --show-output: passing tests carry their output too
    std::vector<TestRecord> tests;
};

// Where a failure happened and what it said, as reports show it.
struct Failure {
    std::string message; // one line: the assertion's first line, the panic message, the crash
    std::string text;    // the whole report: message and the test's captured output
    std::string type;    // "assert" or "timeout"
};

// The source position a report gives a test: the failure's own position when its report names
// one, else the test's registration.
struct SourcePosition {
    std::string file;
    std::uint64_t line = 0;
};

// The failure of a failing result (Failed, FailedMsg, TimedFail) with the test's `output`.
Failure failure_of(const TestResult& result, std::string_view output);

// The position of the first failure report ("thread '…' panicked at <file>:<line>:<col>:" or
// "… check failed at …") in `output`, else the registration of `desc`.
SourcePosition position_of(const TestDesc& desc, std::string_view output);

// The counts that report headers carry.
struct Totals {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t skipped = 0;
};
Totals totals_of(const RunRecord& run);

// True for the results that reports show as skipped.
inline bool is_skipped(const TestResult& result) { return result.is<TestResult::Ignored>(); }

// The skip reason of an ignored test; empty when it gave none.
std::string skip_reason(const TestDesc& desc);

} // namespace orbatest::reports
