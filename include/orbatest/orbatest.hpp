#pragma once
// orbatest: declare tests and benchmarks, assert, and link orbatest::main to get a test runner.

#include "orbatest/assert.hpp"
#include "orbatest/bencher.hpp"
#include "orbatest/capture.hpp"
#include "orbatest/main.hpp"
#include "orbatest/outcome.hpp"
#include "orbatest/panic.hpp"
#include "orbatest/registration.hpp"
#include "orbatest/summary.hpp"
#include "orbatest/types.hpp"
