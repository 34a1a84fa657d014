/*
 * Builds a JUnit XML report as one string from a finished run: a header with the totals, one
 * testcase element per record in the order of run.tests, then the closing tags. The shape of each
 * testcase follows from its result, while failure texts, positions and skip reasons come from the
 * helpers that work on the records. Texts taken from the run or its tests are escaped as they are
 * joined in. The caller receives the text; no file is written here.
 */
#include <cstdio>
#include <string>

#include "formatters/float_text.hpp"
#include "formatters/xml.hpp"
#include "reports/writers.hpp"

namespace orbatest::reports {
namespace {

// Seconds with three decimals: the suite's time attribute, whose schema allows no more.
std::string millisecond_seconds(const Duration& duration) {
    // snprintf cuts the text at 31 characters, which leaves room for 27 digits before the point.
    // 1.23456 seconds become "1.235".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", duration.as_secs_f64());
    return buf;
}

// A retried test's earlier failed runs, as the Surefire elements `element`.
void write_earlier_failures(std::string& out, const TestRecord& test, std::string_view element) {
    for (const FailedRun& run : test.earlier_failures) {
        const Failure failure = failure_of(run.result, run.output);
        // The type goes in unescaped because failure_of sets it only to the literals "assert" and
        // "timeout".
        out += "      <" + std::string(element) + " message=\"" + xml_attribute(failure.message) +
               "\" type=\"" + failure.type + "\"><stackTrace>" + xml_text(failure.text) +
               "</stackTrace></" + std::string(element) + ">\n";
    }
}

void write_test(std::string& out, const TestRecord& test, bool show_passing_output) {
    const formatters::ClassAndName names = formatters::parse_class_name(test.desc);
    const SourcePosition position = position_of(test.desc, test.output);
    std::string open = "    <testcase classname=\"" + xml_attribute(names.class_name) +
                       "\" name=\"" + xml_attribute(names.test_name) + "\"";
    // Without a file the line number would refer to nothing, so both attributes are left out
    // together.
    if (!position.file.empty()) {
        open += " file=\"" + xml_attribute(position.file) + "\" line=\"" +
                std::to_string(position.line) + "\"";
    }
    if (test.desc.tags != nullptr) {
        std::string group;
        // Tags are joined by commas in the order visited: "slow" then "net" gives
        // group="slow,net".
        test.desc.tags->for_each([&](std::string_view tag) {
            if (!group.empty()) group += ',';
            group += tag;
        });
        open += " group=\"" + xml_attribute(group) + "\"";
    }
    open += " time=\"" + formatters::float_text(test.duration.as_secs_f64()) + "\"";

    const bool failing = test.result.is_failing();
    const bool skipped = is_skipped(test.result);
    // A failure's text holds the output already; a passing test shows it only when asked to.
    const bool show_output = !test.output.empty() && !failing && !skipped && show_passing_output;
    // Nothing to nest, so the element closes itself. A test that passed after a retry must not
    // leave here, or its earlier failures would be missing from the report.
    if (!failing && !skipped && test.earlier_failures.empty() && !show_output) {
        out += open + "/>\n";
        return;
    }
    out += open + ">\n";
    if (failing) {
        const Failure failure = failure_of(test.result, test.output);
        out += "      <failure message=\"" + xml_attribute(failure.message) + "\" type=\"" +
               failure.type + "\">" + xml_text(failure.text) + "</failure>\n";
        // The element name tells how the retries ended: rerunFailure stands beside a final
        // failure, flakyFailure under a test that passed at last. Without retries the list is
        // empty and nothing is added.
        write_earlier_failures(out, test, "rerunFailure");
    } else if (skipped) {
        const std::string reason = skip_reason(test.desc);
        out += "      <skipped";
        if (!reason.empty()) out += " message=\"" + xml_attribute(reason) + "\"";
        out += "/>\n";
    } else {
        write_earlier_failures(out, test, "flakyFailure");
    }
    if (show_output) out += "      <system-out>" + xml_text(test.output) + "</system-out>\n";
    out += "    </testcase>\n";
}

} // namespace

std::string junit_report(const RunRecord& run) {
    // Counted before any testcase is written, because the header carries the numbers. The errors
    // attribute is fixed at 0: every result that is_failing accepts, timeouts included, counts as
    // a failure.
    const Totals totals = totals_of(run);
    const std::string counts = " tests=\"" + std::to_string(totals.tests) + "\" failures=\"" +
                               std::to_string(totals.failures) + "\" errors=\"0\"";
    const std::string name = xml_attribute(run.suite_name);
    const std::string time = millisecond_seconds(run.duration);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"" + name + "\"" + counts + " time=\"" + time + "\">\n";
    out += "  <testsuite name=\"" + name + "\"" + counts + " skipped=\"" +
           std::to_string(totals.skipped) + "\" time=\"" + time + "\" timestamp=\"" +
           xml_attribute(run.timestamp) + "\" hostname=\"" + xml_attribute(run.hostname) + "\">\n";
    for (const TestRecord& test : run.tests)
        write_test(out, test, run.show_passing_output);
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

} // namespace orbatest::reports
