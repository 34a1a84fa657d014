#pragma once
// The library side of registration, shared by the declaration kinds that register one entry per
// case.

#include <string>

#include "orbatest/registration.hpp"

namespace orbatest::detail {

// Registers `body` under `name`, with the location and attributes of `entry`; the entry lives for
// the rest of the process.
const TestDescAndFn& register_named(const StaticEntry& entry, std::string name, TestFn body);

// Records why a declaration could not be registered; reading the registry then stops the
// executable with every such text.
void add_registration_error(std::string text);

} // namespace orbatest::detail
