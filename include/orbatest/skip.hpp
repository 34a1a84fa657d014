#pragma once
// Skipping a test at run time: ORBA_SKIP.

#include <source_location>
#include <string>

#include "orbatest/panic.hpp"

namespace orbatest::detail {
// Ends the running test, which is then reported as ignored with `reason`. Outside the thread
// that runs a test it fails instead.
[[noreturn]] void skip_test(std::string reason, const std::source_location& loc);
} // namespace orbatest::detail

// Ends the running test and reports it as ignored, with a reason made by streaming every
// argument: ORBA_SKIP("needs ", n, " GPUs"). Call it from the test's own thread (a fixture's
// constructor counts); in a thread the test started it is a failure.
#define ORBA_SKIP(...)                                                                             \
    ::orbatest::detail::skip_test(::orbatest::detail::concat(__VA_ARGS__),                         \
                                  std::source_location::current())
