#pragma once
// Which report files a run writes beside its console output: ORBA_TEST_REPORT, read here and
// nowhere else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace orbatest::reports {

enum class ReportFormat { Junit, Json, Tap, Teamcity, Sonarqube };

// One report file: its format and path (relative to the working directory, or absolute).
struct ReportRequest {
    ReportFormat format = ReportFormat::Junit;
    std::string path;
    // The report a test runner asked for through XML_OUTPUT_FILE, whose write error is the run's
    // I/O error; an ORBA_TEST_REPORT file's write error is reported on its own.
    bool for_test_runner = false;
};

// The name used in ORBA_TEST_REPORT and in messages ("junit", "tap", ...).
std::string_view format_name(ReportFormat format);

// ORBA_TEST_REPORT's text, "<format>:<path>[,<format>:<path>...]", as requests; nothing when
// unset or empty. An unknown format, an empty path or two reports to one path gives the error
// text, which names the variable and its value.
Result<std::vector<ReportRequest>, std::string>
parse_report_requests(const std::optional<std::string>& text);

// parse_report_requests of the environment.
Result<std::vector<ReportRequest>, std::string> report_requests_from_env();

} // namespace orbatest::reports
