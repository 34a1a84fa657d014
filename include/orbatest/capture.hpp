#pragma once
// Reading what the running test has printed.

#include <cstddef>
#include <string>

namespace orbatest {

// A position in the calling test's captured output (see output_mark()).
struct OutputMark {
    std::size_t offset = 0;
};

// Everything the calling test has printed so far: its own thread and the threads it started,
// through the C++ streams (narrow and wide) and C stdio (narrow and wide) on stdout and stderr,
// in the order it was printed, wide text as UTF-8. Works with and without --no-capture. Outside
// a test (for example in a thread the harness did not see start) it is empty.
std::string captured_output();

// What the calling test has printed after `since` was taken.
std::string captured_output(OutputMark since);

// The current end of the calling test's captured output, to read only what follows later.
OutputMark output_mark();

} // namespace orbatest
