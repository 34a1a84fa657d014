#pragma once
// The files through which a test runner (Bazel, or a CI job set up like it) learns how a run
// went: the variables are read here and nowhere else.

#include <optional>
#include <string>

#include "io/io_error.hpp"

namespace orbatest {

// XML_OUTPUT_FILE: where a run also writes its JUnit report, whatever the console format.
std::optional<std::string> xml_output_file();

// Creates TEST_SHARD_STATUS_FILE when it is set, telling the runner that sharding is supported.
io::IoResult<void> touch_shard_status_file();

// Creates TEST_PREMATURE_EXIT_FILE when it is set. Called as the harness starts; only
// remove_premature_exit_file takes it away again, so a process ended from inside a test (exit(),
// a crash) leaves it behind and the runner knows the run did not finish.
io::IoResult<void> create_premature_exit_file();

// Removes the file made by create_premature_exit_file, if any; called when the harness ends the
// process on its own account, whatever the run's verdict.
void remove_premature_exit_file();

// Creates `path` if it does not exist, keeping the contents of an existing file.
io::IoResult<void> touch_file(const std::string& path);

} // namespace orbatest
