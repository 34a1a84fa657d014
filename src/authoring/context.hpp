#pragma once
// The report context of the calling thread, as failure reports show it.

#include <string>

namespace orbatest::detail {

// The lines that failure reports raised on this thread now end with, each "\n  <line>": the
// section path first, then the ORBA_SCOPED_TRACE, ORBA_INFO and ORBA_CAPTURE frames, outermost
// first. Empty when there are none.
std::string context_lines();

} // namespace orbatest::detail
