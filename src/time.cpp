// Placeholder until time limits are written.
#include "time.hpp"

#include <cstdio>

namespace orbatest {

std::string TestExecTime::to_string() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3fs", duration.as_secs_f64());
    return buf;
}

std::string TestSuiteExecTime::to_string() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2fs", duration.as_secs_f64());
    return buf;
}

} // namespace orbatest
