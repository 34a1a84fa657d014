#pragma once
// The harness's exit statuses and the wording of its I/O error line.

namespace orbatest {

// The status of a run with failures, an option or I/O error, and a fatal error of the harness.
inline constexpr int ERROR_EXIT_CODE = 101;

// The start of the line on standard error for any I/O error of a run or a listing (the same
// words for both, as test runners and scripts expect them), followed by the error.
inline constexpr const char* IO_ERROR_PREFIX = "error: io error when listing tests: ";

} // namespace orbatest
