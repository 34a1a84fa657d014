/*
 * Builds the whole report of a failed check in one string, prints it with a single call and only
 * then counts the failure. While reports are muted, nothing is printed but the failure is still
 * counted.
 */
#include "assertions/check_report.hpp"

#include <string>

#include "authoring/context.hpp"
#include "break_on_failure.hpp"
#include "orbatest/detail/check_failure.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

namespace orbatest::assertions {

void report_check_failure(std::string_view message, const std::source_location& location) {
    if (runtime::reports_muted()) {
        detail::record_check_failure();
        return;
    }
    std::string report = "\nthread '";
    report += runtime::current_thread_name();
    report += "' check failed at ";
    report += location.file_name();
    report +=
        ":" + std::to_string(location.line()) + ":" + std::to_string(location.column()) + ":\n";
    report += message;
    report += detail::context_lines();
    report += "\n";
    runtime::print_stderr(report);
    // Called after printing, so the report is already out if this call stops the program.
    break_on_failure();
    detail::record_check_failure();
}

} // namespace orbatest::assertions
