#pragma once
// Kept for files written before the assertions moved: assertions.hpp and checks.hpp.

#include "orbatest/assertions.hpp"
#include "orbatest/checks.hpp"
