#pragma once
// ORBA_BREAK_ON_FAILURE: a failure inside a test raises SIGTRAP where it happens, so that a
// debugger stops on the failing assertion. Without a debugger the signal ends the process.

namespace orbatest {

// Turns the breaking on for the rest of the process (set once, before tests run), and puts a
// panic hook in front of the installed one that breaks before the failure is reported.
void install_break_on_failure();

// Raises SIGTRAP when breaking is on and the calling thread runs a test that is not expected to
// fail (a should_panic test fails on purpose).
void break_on_failure();

} // namespace orbatest
