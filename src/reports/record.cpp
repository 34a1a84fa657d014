/*
 * Works out what a report shows for a finished test: the failure's message and text, its source
 * position, and the counts of the run. Much of this is recovered from the captured output, where
 * first_report looks for the harness's own header line; failure_of then uses the line below it,
 * and position_of the location inside it. Both have a fallback, so output without such a header
 * still gives a message and the registered position. No state is kept between calls.
 */
#include "reports/record.hpp"

#include <optional>
#include <string_view>
#include <variant>

#include "overloaded.hpp"

namespace orbatest::reports {
namespace {

// A failure report's first line, split into its position and the line that follows it.
struct ReportLine {
    // Both views point into the text given to first_report and are valid only as long as that text
    // is.
    std::string_view location; // "<file>:<line>:<col>" or "<unknown location>"
    std::string_view message;  // the next line; empty when there is none
};

// The first line of `output` that starts a failure report of the harness.
std::optional<ReportLine> first_report(std::string_view output) {
    // Tried in this order for each line, and the first marker present decides. The leading
    // parenthesis or quote ties a match to the end of the thread part, not to the bare words.
    static constexpr std::string_view kMarkers[] = {") panicked at ", "' check failed at ",
                                                    "' panicked at "};
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        // For example "thread 'a' panicked at src/a.cpp:12:5:" qualifies and yields the location
        // "src/a.cpp:12:5"; without the closing colon the line is passed over.
        if (line.starts_with("thread '") && line.ends_with(":")) {
            for (std::string_view marker : kMarkers) {
                // The last occurrence: a thread name may itself hold the marker.
                const std::size_t at = line.rfind(marker);
                if (at == std::string_view::npos) continue;
                std::string_view location = line.substr(at + marker.size());
                // Drops the closing colon. The markers end in a space and the line in a colon, so
                // at least one character is left to remove.
                location.remove_suffix(1);
                std::string_view message;
                // When the header is the last line and has no line break after it, there is no
                // next line and the message stays empty.
                if (end < output.size()) {
                    const std::size_t next_end = output.find('\n', end + 1);
                    // With line breaks at 10 and 15 the message starts at 11 and is 15 - 10 - 1 =
                    // 4 characters long.
                    message = output.substr(end + 1, next_end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : next_end - end - 1);
                }
                return ReportLine{location, message};
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

// "<file>:<line>:<col>" split into file and line; nothing for another text.
std::optional<SourcePosition> parse_location(std::string_view location) {
    const std::size_t col_colon = location.rfind(':');
    if (col_colon == std::string_view::npos || col_colon == 0) return std::nullopt;
    const std::size_t line_colon = location.rfind(':', col_colon - 1);
    if (line_colon == std::string_view::npos || line_colon == 0) return std::nullopt;
    const std::string_view line = location.substr(line_colon + 1, col_colon - line_colon - 1);
    // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
    if (line.empty() || line.size() > 18 ||
        line.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char c : line)
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number == 0) return std::nullopt;
    return SourcePosition{std::string(location.substr(0, line_colon)), number};
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The message and the captured output as one text, separated by a line break.
std::string joined(std::string_view message, std::string_view output) {
    std::string text(message);
    if (!output.empty()) {
        // The break is added only between two non-empty parts, so the text never gains a blank
        // first line from an empty message.
        if (!text.empty()) text += '\n';
        text += output;
    }
    return text;
}

} // namespace

Failure failure_of(const TestResult& result, std::string_view output) {
    // Overload resolution prefers the two typed handlers for their own alternatives, and the
    // generic one takes every other result. It would describe a passing result as "test failed"
    // too, so callers pass failing results only.
    return std::visit(overloaded{
                          [&](const TestResult::FailedMsg& failed) {
                              return Failure{std::string(first_line(failed.message)),
                                             joined(failed.message, output), "assert"};
                          },
                          [&](const TestResult::TimedFail&) {
                              return Failure{"time limit exceeded",
                                             joined("time limit exceeded", output), "timeout"};
                          },
                          [&](const auto&) {
                              // Failed: the report is in the captured output.
                              std::optional<ReportLine> report = first_report(output);
                              std::string message = report && !report->message.empty()
                                                        ? std::string(report->message)
                                                        : std::string("test failed");
                              return Failure{std::move(message),
                                             output.empty() ? std::string("test failed")
                                                            : std::string(output),
                                             "assert"};
                          },
                      },
                      result.value);
}

SourcePosition position_of(const TestDesc& desc, std::string_view output) {
    // Two conditions must hold to leave the registered position: a header was found, and its
    // location splits into file and line.
    if (std::optional<ReportLine> report = first_report(output)) {
        if (auto position = parse_location(report->location)) return *position;
    }
    return SourcePosition{std::string(desc.source_path), desc.start_line};
}

Totals totals_of(const RunRecord& run) {
    Totals totals;
    // Failures and skipped tests are also part of tests: two failures and one skipped test among
    // ten give 10, 2 and 1.
    for (const TestRecord& test : run.tests) {
        ++totals.tests;
        if (test.result.is_failing()) ++totals.failures;
        if (is_skipped(test.result)) ++totals.skipped;
    }
    return totals;
}

std::string skip_reason(const TestDesc& desc) {
    return desc.ignore_message ? std::string(*desc.ignore_message) : std::string();
}

} // namespace orbatest::reports
