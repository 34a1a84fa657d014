#pragma once
// Where exceptions were thrown. With ORBA_BACKTRACE set, every throw records the stack of the
// throwing thread (the C++ runtime's __cxa_throw is wrapped for that; a throw costs one check
// more without the variable), so that a report of an exception that failed a test can show where
// it came from rather than where the harness caught it.

#include <optional>
#include <string>

namespace orbatest::runtime {

// "stack backtrace of the throw:\n" and its frames, for the exception being handled now when
// the calling thread recorded its throw; nothing otherwise (an exception thrown on another
// thread, or without ORBA_BACKTRACE).
std::optional<std::string> format_throw_backtrace();

} // namespace orbatest::runtime
