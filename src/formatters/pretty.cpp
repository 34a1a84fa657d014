/*
 * Writes the run as lines of text through text_, which takes care of colour and of gathering the
 * pieces of a line. A test's line is made of its name, a result word, an optional time and a line
 * break. In single-threaded runs write_test_start writes the name before the test runs and
 * write_result completes the line; in multithreaded runs write_result writes all of it, so that
 * lines of different tests do not mix.
 */
#include "formatters/pretty.hpp"

#include <string>
#include <variant>

#include "bench_samples.hpp"
#include "overloaded.hpp"

namespace orbatest::formatters {
namespace {

// Adds "s" for every count but 1: "0 tests", "1 test", "2 tests".
std::string plural(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    if (count != 1) text += "s";
    return text;
}

} // namespace

PrettyFormatter::PrettyFormatter(OutputLocation out, bool use_color, std::size_t max_name_len,
                                 bool is_multithreaded, std::optional<TestTimeOptions> time_options)
    : text_(std::move(out), use_color), time_options_(std::move(time_options)),
      max_name_len_(max_name_len), is_multithreaded_(is_multithreaded) {}

// Writes nothing unless time reporting is on and this test was timed. The critical limit is
// checked before the warning one, so red wins when both apply. Without colour the limits are not
// consulted and the time is plain text.
io::IoResult<void> PrettyFormatter::write_time(const TestDesc& desc,
                                               const std::optional<TestExecTime>& exec_time) {
    if (!time_options_ || !exec_time) return {};
    std::string text = " <" + exec_time->to_string() + ">";
    if (text_.use_color()) {
        if (time_options_->is_critical(desc, *exec_time)) {
            return text_.write_pretty(text, term::RED);
        }
        if (time_options_->is_warn(desc, *exec_time)) {
            return text_.write_pretty(text, term::YELLOW);
        }
    }
    return text_.write_plain(text);
}

io::IoResult<void> PrettyFormatter::write_discovery_start() { return {}; }

io::IoResult<void> PrettyFormatter::write_test_discovered(const TestDesc& desc,
                                                          std::string_view test_type) {
    return text_.write_test_discovered(desc, test_type);
}

io::IoResult<void> PrettyFormatter::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
    // The blank line separates the totals from the list above, so it is left out when nothing was
    // listed.
    if (state.tests != 0 || state.benchmarks != 0) ORBA_TRY(text_.write_plain("\n"));
    return text_.write_plain(plural(state.tests, "test") + ", " +
                             plural(state.benchmarks, "benchmark") + "\n");
}

io::IoResult<void> PrettyFormatter::write_run_start(std::size_t test_count,
                                                    std::optional<std::uint64_t> shuffle_seed) {
    return text_.write_run_header(test_count, shuffle_seed);
}

io::IoResult<void> PrettyFormatter::write_test_start(const TestDesc& desc) {
    if (!is_multithreaded_) return text_.write_test_name(desc, max_name_len_);
    return {};
}

io::IoResult<void> PrettyFormatter::write_timeout(const TestDesc& desc) {
    return text_.write_timeout(desc);
}

// Everything from begin_line to end_line belongs to one result. The time and the line break follow
// the result word, so no alternative of the visit may end the line itself.
io::IoResult<void> PrettyFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                                 const std::optional<TestExecTime>& exec_time,
                                                 std::string_view, const ConsoleTestState& state) {
    text_.begin_line();
    if (is_multithreaded_) ORBA_TRY(text_.write_test_name(desc, max_name_len_));
    ORBA_TRY(std::visit(
        overloaded{
            [&](const TestResult::Ok&) -> io::IoResult<void> {
                ORBA_TRY(text_.write_pretty("ok", term::GREEN));
                // After two retries the line reads "ok (flaky, passed on retry 2)".
                if (state.retries_of_result == 0) return {};
                return text_.write_plain(flaky_note(state.retries_of_result));
            },
            [&](const TestResult::Failed&) { return text_.write_pretty("FAILED", term::RED); },
            [&](const TestResult::FailedMsg&) { return text_.write_pretty("FAILED", term::RED); },
            [&](const TestResult::Ignored&) {
                // With the message "slow" the word becomes "ignored, slow", all of it in yellow.
                if (desc.ignore_message) {
                    return text_.write_pretty("ignored, " + std::string(*desc.ignore_message),
                                              term::YELLOW);
                }
                return text_.write_pretty("ignored", term::YELLOW);
            },
            [&](const TestResult::Bench& b) -> io::IoResult<void> {
                ORBA_TRY(text_.write_pretty("bench", term::CYAN));
                return text_.write_plain(": " + fmt_bench_samples(b.samples));
            },
            [&](const TestResult::TimedFail&) {
                return text_.write_pretty("FAILED (time limit exceeded)", term::RED);
            },
        },
        result.value));
    ORBA_TRY(write_time(desc, exec_time));
    ORBA_TRY(text_.write_plain("\n"));
    // Comes after the line break because the comparison is a line of its own; results other than
    // compared benchmarks add nothing.
    ORBA_TRY(write_comparison_line(text_, result));
    // Run one at a time, the next test's name line follows at once: the two go out together.
    // (This result is counted only after this call.)
    const bool next_starts = !is_multithreaded_ && state.current_test_count() + 1 < state.total;
    // With a total of 3, the second result sees a count of 1, and 1 + 1 < 3 says another name
    // follows; the third sees 2, and 2 + 1 < 3 is false, so nothing more is awaited.
    return text_.end_line(next_starts);
}

// Successes come first, then failures, then the summary. Each failure list is checked for itself,
// since a run may have failed only on time limits and would otherwise show an empty section. The
// flag is true when nothing failed.
io::IoResult<bool> PrettyFormatter::write_run_finish(const ConsoleTestState& state) {
    if (state.options.display_output) {
        ORBA_TRY(text_.write_results(state.not_failures, "successes"));
    }
    if (state.failed != 0) {
        if (!state.failures.empty()) ORBA_TRY(text_.write_results(state.failures, "failures"));
        if (!state.time_failures.empty()) {
            ORBA_TRY(text_.write_results(state.time_failures, "failures (time limit exceeded)"));
        }
    }
    ORBA_TRY(text_.write_summary_line(state));
    return state.failed == 0;
}

} // namespace orbatest::formatters
