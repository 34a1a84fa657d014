#pragma once
// The report files of a run, each rendered whole from the run's record once it has finished.

#include <string>
#include <string_view>

#include "reports/record.hpp"

namespace orbatest::reports {

// JUnit XML as CI servers read it (GitLab, Jenkins, Surefire-style readers, the common GitHub
// report actions): the suite named after the executable with its timestamp, host and time; each
// test case with its file, line and time; a failure's first line as its message and the whole
// report with the output as its text; skipped tests with their reason; a retried test's earlier
// failures as flakyFailure or rerunFailure with a stackTrace.
std::string junit_report(const RunRecord& run);

// TAP version 13: one line per test, with a YAML block for failures and skip reasons as
// directives.
std::string tap_report(const RunRecord& run);

// TeamCity service messages: suite and test start and finish, failures with their details,
// ignored tests, durations in milliseconds.
std::string teamcity_report(const RunRecord& run);

// SonarQube's generic test execution format: test cases grouped by source file, durations in
// milliseconds.
std::string sonarqube_report(const RunRecord& run);

// XML character data: "&", "<" and ">" escaped, characters XML cannot carry replaced by U+FFFD,
// bytes that are not UTF-8 repaired; line breaks kept.
std::string xml_text(std::string_view bytes);

// An XML attribute value (double quotes) from any bytes: as xml_text, with '"' escaped and line
// breaks, tabs and carriage returns as character references so that parsers keep them.
std::string xml_attribute(std::string_view bytes);

// Whole milliseconds of `duration`, at least 1 for a test that took any time at all.
std::uint64_t millis_of(const Duration& duration);

} // namespace orbatest::reports
