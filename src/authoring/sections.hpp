#pragma once
// Running a test body once per leaf section.

#include <string>
#include <vector>

#include "orbatest/outcome.hpp"

namespace orbatest::authoring {

// Runs `body(argument)` until every leaf section it contains has run, each time from the top,
// on the calling thread. The first failure raised by a run is raised again after the last run;
// the first failure returned is returned. A body without sections runs once, exactly as if
// called directly; a skip ends the whole test.
Outcome run_sections(Outcome (*body)(const void*), const void* argument);

// `in section "a" > "b"` for the sections the calling thread is inside, or empty.
std::string section_path_line();

// Whether an earlier run of the current test's body failed.
bool section_failed();

// The names of the sections the calling thread is inside, outermost first.
std::vector<std::string> section_names();

// Which run of the current test's body the calling thread is in (1 for the first); 0 on a
// thread that does not run a test body through the section loop.
unsigned section_body_run();

} // namespace orbatest::authoring
