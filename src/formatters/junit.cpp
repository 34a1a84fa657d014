/*
 * Holds the results in memory and writes the report's elements only when the run ends, because the
 * totals in the suite's opening tag come before the test cases. write_run_start sends the XML
 * declaration at once, write_result adds an Entry to results_, and write_run_finish turns the
 * entries into elements in the order they arrived. It all goes to out_ through write_message, and
 * the first failed write ends the call with its error.
 */
#include "overloaded.hpp"
#include "formatters/junit.hpp"

#include <string>
#include <utility>
#include <variant>

#include "formatters/float_text.hpp"
#include "formatters/utf8.hpp"
#include "formatters/xml.hpp"

namespace orbatest::formatters {

namespace {

// An attribute value from a name, path or message: those may hold any bytes, and a report that
// is not UTF-8 is rejected by XML parsers, so they are repaired like captured output.
std::string attribute(std::string_view text) { return escape_attribute(from_utf8_lossy(text)); }

// The opening tag of a test case: "<testcase classname="C" name="N" time="D"", without its
// closing bracket.
std::string testcase_open(const ClassAndName& names, const Duration& duration) {
    // Left open so that the caller can end it with ">" for a test case with children or "/>" for
    // one without. The time is in seconds.
    return "<testcase classname=\"" + attribute(names.class_name) + "\" name=\"" +
           attribute(names.test_name) + "\" time=\"" + float_text(duration.as_secs_f64()) + "\"";
}

} // namespace

JunitFormatter::JunitFormatter(OutputLocation out) : out_(std::move(out)) {}

io::IoResult<void> JunitFormatter::write_message(std::string_view text) {
    return out_.write_all(text);
}

io::IoResult<void> JunitFormatter::write_discovery_start() { return {}; }

io::IoResult<void> JunitFormatter::write_test_discovered(const TestDesc&, std::string_view) {
    return {};
}

io::IoResult<void> JunitFormatter::write_discovery_finish(const ConsoleTestDiscoveryState&) {
    return {};
}

// The declaration must come first in an XML document, so this call has to precede
// write_run_finish. The test count is not needed: the totals are read from the state at the end.
io::IoResult<void> JunitFormatter::write_run_start(std::size_t, std::optional<std::uint64_t>) {
    return write_message("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

io::IoResult<void> JunitFormatter::write_test_start(const TestDesc&) { return {}; }

io::IoResult<void> JunitFormatter::write_timeout(const TestDesc&) { return {}; }

// Copies what the report needs, because stdout_bytes is only a view and state.retries_of_result
// belongs to this one result. A result without a measured time gets a value-initialised Duration.
io::IoResult<void> JunitFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                                const std::optional<TestExecTime>& exec_time,
                                                std::string_view stdout_bytes,
                                                const ConsoleTestState& state) {
    // The suite element carries the totals, so nothing can be written before the run ends.
    results_.push_back(Entry{desc, result, exec_time ? exec_time->duration : Duration{},
                             std::string(stdout_bytes), state.retries_of_result});
    return {};
}

// The returned flag is the verdict of the run, true when state.failed is 0; a failed write comes
// back as an error instead and leaves the report cut short.
io::IoResult<bool> JunitFormatter::write_run_finish(const ConsoleTestState& state) {
    ORBA_TRY(write_message("<testsuites>"));
    ORBA_TRY(write_message(
        "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
        std::to_string(state.failed) + "\" tests=\"" + std::to_string(state.total) +
        "\" skipped=\"" + std::to_string(state.ignored) + "\" >"));

    // Taking the entries out leaves results_ empty even if a write below fails, so a later run
    // with this formatter does not report them again.
    std::vector<Entry> results = std::move(results_);
    results_.clear();
    for (const Entry& entry : results) {
        const ClassAndName names = parse_class_name(entry.desc);
        // Used for failed tests, whose output is reported whatever display_output says; a passed
        // test's output depends on that option. Empty output gives no element at all.
        auto write_output = [&]() -> io::IoResult<void> {
            if (entry.stdout_bytes.empty()) return {};
            ORBA_TRY(write_message("<system-out>"));
            ORBA_TRY(write_message(str_to_cdata(from_utf8_lossy(entry.stdout_bytes))));
            return write_message("</system-out>");
        };
        // ORBA_TEST_RETRIES: the failed runs of a retried test, as the surefire-style elements of
        // the JUnit schema: a flaky test's failures before it passed, or a failed test's reruns.
        auto write_reruns = [&](std::string_view element) -> io::IoResult<void> {
            // One element for each retry: with retries at 2 this writes two, with 0 none.
            for (std::size_t run = 0; run < entry.retries; ++run) {
                ORBA_TRY(write_message("<" + std::string(element) + " type=\"assert\"/>"));
            }
            return {};
        };
        auto write_failure = [&](std::string_view failure) -> io::IoResult<void> {
            ORBA_TRY(write_message(testcase_open(names, entry.duration) + ">"));
            ORBA_TRY(write_message(failure));
            ORBA_TRY(write_reruns("rerunFailure"));
            ORBA_TRY(write_output());
            return write_message("</testcase>");
        };
        // ORBA_TRY inside these lambdas returns from the lambda, not from write_run_finish, so the
        // outcome of the visit is kept and checked below. std::visit needs the same return type
        // from each alternative, hence the spelled-out ones.
        auto written = std::visit(
            overloaded{
                [&](const TestResult::Ok&) -> io::IoResult<void> {
                    ORBA_TRY(write_message(testcase_open(names, entry.duration)));
                    // Passed after a retry: the flakyFailure children rule out the self-closing
                    // form, so the tag is ended with ">" before the output is even considered.
                    if (entry.retries != 0) {
                        ORBA_TRY(write_message(">"));
                        ORBA_TRY(write_reruns("flakyFailure"));
                        if (entry.stdout_bytes.empty() || !state.options.display_output) {
                            return write_message("</testcase>");
                        }
                        ORBA_TRY(write_message("<system-out>"));
                        ORBA_TRY(write_message(str_to_cdata(from_utf8_lossy(entry.stdout_bytes))));
                        ORBA_TRY(write_message("</system-out>"));
                        return write_message("</testcase>");
                    }
                    // Passed at the first attempt: with no output to show, the element closes
                    // itself.
                    if (entry.stdout_bytes.empty() || !state.options.display_output) {
                        return write_message("/>");
                    }
                    ORBA_TRY(write_message("><system-out>"));
                    ORBA_TRY(write_message(str_to_cdata(from_utf8_lossy(entry.stdout_bytes))));
                    ORBA_TRY(write_message("</system-out>"));
                    return write_message("</testcase>");
                },
                [&](const TestResult::Failed&) {
                    return write_failure("<failure type=\"assert\"/>");
                },
                [&](const TestResult::FailedMsg& failed) {
                    return write_failure("<failure message=\"" + attribute(failed.message) +
                                         "\" type=\"assert\"/>");
                },
                [&](const TestResult::TimedFail&) -> io::IoResult<void> {
                    // A time failure reports no output, even when the test printed some.
                    ORBA_TRY(write_message(testcase_open(names, entry.duration) + ">"));
                    ORBA_TRY(write_message("<failure type=\"timeout\"/>"));
                    return write_message("</testcase>");
                },
                [&](const TestResult::Bench& bench) {
                    // A benchmark is one self-closing element, told apart from tests by its class
                    // name: "m" is reported as "benchmark::m".
                    return write_message(
                        "<testcase classname=\"benchmark::" + attribute(names.class_name) +
                        "\" name=\"" + attribute(names.test_name) + "\" time=\"" +
                        float_text(bench.samples.ns_per_iter.sum) + "\" />");
                },
                [&](const TestResult::Ignored&) -> io::IoResult<void> {
                    // Ignored tests have no test case; they count in the skipped attribute.
                    return {};
                },
            },
            entry.result.value);
        if (!written) return unexpected(std::move(written).error());
    }

    // These suite-level elements are always empty; captured output stays with its own test case.
    ORBA_TRY(write_message("<system-out/>"));
    ORBA_TRY(write_message("<system-err/>"));
    ORBA_TRY(write_message("</testsuite>"));
    ORBA_TRY(write_message("</testsuites>"));
    ORBA_TRY(write_message("\n"));
    return state.failed == 0;
}

} // namespace orbatest::formatters
