#pragma once
// Setting up what tests run under: capture of their output, the thread hook, crash handlers.

#include "cli.hpp"

namespace orbatest {

// For a run in this process: sets up what tests run under, once the run is known to start one
// (a run that selects nothing does without it). A failure that cannot unwind rescues the test's
// captured output to standard output before its report.
void prepare_test_runtime(const TestOpts& opts);

// The same for a worker process, whose supervisor reports: a failure that cannot unwind leaves
// its report in the test's captured output, which the supervisor shows with the test's failure.
void prepare_worker_runtime(const TestOpts& opts);

} // namespace orbatest
