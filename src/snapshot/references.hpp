#pragma once
// The record of which test used which snapshot file, kept in each snapshot folder as
// `.orbatest-used` for `orbatest-snapshots --unreferenced`: a file that no test uses any more
// (its test was renamed or removed, or no longer takes that snapshot) is listed there.
//
//   orbatest snapshot references 1
//   <file name> TAB <executable> TAB <test name>
//
// Each executable keeps its own lines: when a test runs, its lines are replaced by the files it
// uses in that run, and lines of tests that the executable no longer has are dropped. Processes
// that run at the same time (parallel CTest runs, supervised workers) take turns through a lock
// on `.orbatest-used.lock`, and the record is replaced at once like a snapshot file.

#include <string>
#include <string_view>

#include "io/io_error.hpp"

namespace orbatest::snapshot {

// Records that `test` of this executable used `file` in `folder`. `first_of_run`: the first
// record of the test's current run in that folder, which drops what its earlier runs recorded.
io::IoResult<void> record_use(const std::string& folder, std::string_view file,
                              std::string_view test, bool first_of_run);

// The record's text with the use added, given its current text (empty when there is none), the
// executable's path and whether a test of that executable still exists.
std::string updated_record(std::string_view record, std::string_view file, std::string_view exe,
                           std::string_view test, bool first_of_run,
                           bool (*registered)(std::string_view test));

} // namespace orbatest::snapshot
