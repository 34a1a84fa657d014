#pragma once
// The version of orbatest, for code that depends on a feature of a later version:
//   #if ORBATEST_VERSION_MAJOR > 0 || ORBATEST_VERSION_MINOR >= 2
// The build files (CMake, pkg-config, Bazel) take their version from the three numbers below.

#define ORBATEST_VERSION_MAJOR 0
#define ORBATEST_VERSION_MINOR 1
#define ORBATEST_VERSION_PATCH 0
#define ORBATEST_VERSION_STRING "0.1.0"
