#pragma once
// The hook under the non-fatal checks: a failed check is counted against the running test, which
// then fails when its body ends, without stopping the body.

namespace orbatest::detail {

// Counts one more failed non-fatal check against the test running on this thread, or against the
// test that started this thread (directly or through nested threads). Does nothing outside a
// test.
void record_check_failure() noexcept;

} // namespace orbatest::detail
