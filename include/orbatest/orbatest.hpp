#pragma once
// orbatest: declare tests and benchmarks, assert, and link orbatest::main to get a test runner.

#include "orbatest/assertions.hpp"
#include "orbatest/bencher.hpp"
#include "orbatest/checks.hpp"
#include "orbatest/cases.hpp"
#include "orbatest/fixtures.hpp"
#include "orbatest/capture.hpp"
#include "orbatest/main.hpp"
#include "orbatest/outcome.hpp"
#include "orbatest/panic.hpp"
#include "orbatest/printing.hpp"
#include "orbatest/registration.hpp"
#include "orbatest/skip.hpp"
#include "orbatest/summary.hpp"
#include "orbatest/types.hpp"
#include "orbatest/version.hpp"
