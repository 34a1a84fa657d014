#pragma once
// The harness entry operation, for programs that provide their own main().

#include <span>

#include "orbatest/types.hpp"

namespace orbatest {

// Runs or lists `registry` (sorted by name, unique names) as the command line says. Returns
// normally for exit status 0; ends the process with status 101 otherwise.
void test_main_static(std::span<const TestDescAndFn* const> registry, int argc, char** argv);

// test_main_static over every test registered with the ORBA_ macros.
void test_main(int argc, char** argv);

} // namespace orbatest
