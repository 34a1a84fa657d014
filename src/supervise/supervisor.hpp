#pragma once
// The supervisor: runs the selected tests in worker processes and reports what they send, so
// that nothing a test does (crash, exit, hang, descriptor or stdio abuse) can break the report.

#include <chrono>

#include "cli.hpp"
#include "scheduler.hpp"

namespace orbatest::supervise {

// Whether a run's tests go to a worker process: yes, unless ORBA_TEST_SUPERVISE is "0", the
// unstable --force-run-in-process flag is given, or a debugger or tracer is attached.
bool supervision_wanted(const TestOpts& opts);

// RunSelected through worker processes. A worker that ends early costs the test that ended it
// (reported as failed with the cause and its output); tests running beside it are run again,
// and a new worker takes the rest.
io::IoResult<void> run_supervised(const TestOpts& opts, SelectedTests& selected,
                                  std::size_t concurrency, const EventCallback& notify,
                                  std::chrono::nanoseconds warn_timeout);

// True when a worker ended outside any test during the run: the run cannot pass.
bool run_broken();

// After a supervised run that a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ended: ends this
// process by the same signal, as an unsupervised run would have ended. Otherwise does nothing.
void end_run_as_workers_did();

} // namespace orbatest::supervise
