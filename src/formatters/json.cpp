/*
 * Writes the events of a run or a listing as JSON objects, each built in memory by a Line and
 * handed to the output in one piece. Most test results take a shared path that fixes the order of
 * their members, while benchmarks are laid out separately. Variable text is repaired to valid
 * UTF-8 and then escaped; keys and constant words are written as they are. The formatter keeps no
 * counts of its own: totals, retries and the verdict come from the state passed to each call.
 */
#include "overloaded.hpp"
#include "formatters/json.hpp"

#include <cmath>
#include <string>
#include <variant>

#include "formatters/float_text.hpp"
#include "formatters/json_escape.hpp"
#include "formatters/utf8.hpp"

namespace orbatest::formatters {

namespace {


// Builds one event line: "{ ", members separated by ", ", " }" and a line feed.
class Line {
public:
    Line() : text_("{ ") {}

    // A constant word of the program, written as it is.
    Line& word(std::string_view key, std::string_view value) {
        start(key);
        text_ += '"';
        text_ += value;
        text_ += '"';
        return *this;
    }
    // A variable text, escaped. Names, ignore reasons and paths may hold any bytes; a strict
    // JSON reader accepts only UTF-8, so they are repaired like captured output.
    Line& text(std::string_view key, std::string_view value) {
        start(key);
        text_ += '"';
        EscapedString(from_utf8_lossy(value)).write_to(text_);
        text_ += '"';
        return *this;
    }
    Line& number(std::string_view key, std::uint64_t value) {
        start(key);
        text_ += std::to_string(value);
        return *this;
    }
    // The value must be finite: float_text gives "inf" or "nan" otherwise, which JSON has no
    // number for. add_comparison tests for this before it calls here.
    Line& real(std::string_view key, double value) {
        start(key);
        text_ += float_text(value);
        return *this;
    }
    Line& boolean(std::string_view key, bool value) {
        start(key);
        text_ += value ? "true" : "false";
        return *this;
    }
    // A member already written as `"key": value`.
    Line& raw(std::string_view member) {
        // An empty member is skipped before the separator is written, so callers can pass "no
        // extra members" without leaving a dangling ", ".
        if (!member.empty()) {
            separate();
            text_ += member;
        }
        return *this;
    }
    // Moves the text out, so a Line is finished once and not used afterwards.
    std::string finish() {
        text_ += " }\n";
        return std::move(text_);
    }

private:
    // Puts ", " before every member but the first. Two calls of word() give { "type": "suite",
    // "event": "discovery" } with no comma at either end.
    void separate() {
        if (!first_) text_ += ", ";
        first_ = false;
    }
    // The key is not escaped, so it must be a constant free of quotes, backslashes and control
    // characters.
    void start(std::string_view key) {
        separate();
        text_ += '"';
        text_ += key;
        text_ += "\": ";
    }

    std::string text_;
    bool first_ = true;
};

// The comparison's members: "baseline", then "verdict" ("not in baseline" for a benchmark the
// baseline lacks), and for a comparison the change of the median, its interval (fractions: -0.1
// is 10 % faster) and the test's p-value. A figure that is not finite (a baseline median of 0) is
// written as null.
void add_comparison(Line& line, const bench_record::Comparison& comparison) {
    line.text("baseline", comparison.baseline);
    // Null when the outcome is the other alternative, NotInBaseline, which has no figures to
    // write.
    const auto* change = std::get_if<bench_record::Change>(&comparison.outcome);
    if (change == nullptr) {
        line.word("verdict", "not in baseline");
        return;
    }
    line.word("verdict", bench_record::verdict_word(change->verdict));
    auto figure = [&](std::string_view key, double value) {
        if (std::isfinite(value)) {
            line.real(key, value);
        } else {
            // Goes in as a raw member because real() can write only numbers. The key stays
            // present, so a reader finds the same members in each comparison that has a change.
            line.raw("\"" + std::string(key) + "\": null");
        }
    };
    figure("change", change->median);
    figure("change_low", change->low);
    figure("change_high", change->high);
    figure("p_value", change->p_value);
}

} // namespace

JsonFormatter::JsonFormatter(OutputLocation out) : out_(std::move(out)) {}

io::IoResult<void> JsonFormatter::write_line(const std::string& line) {
    // One write per line keeps lines whole when other code writes to the same output.
    return out_.write_all(line);
}

// Fixes the order of members: type, name, event, then the optional exec_time and stdout, then
// `extra`. The last must be empty or hold complete members already joined by ", ", since it is
// appended without escaping.
io::IoResult<void> JsonFormatter::write_event(std::string_view type, std::string_view name,
                                              std::string_view event,
                                              const std::optional<TestExecTime>& exec_time,
                                              const std::optional<std::string>& output,
                                              std::string_view extra) {
    Line line;
    line.word("type", type).text("name", name).word("event", event);
    if (exec_time) line.real("exec_time", exec_time->duration.as_secs_f64());
    if (output) line.text("stdout", *output);
    line.raw(extra);
    return write_line(line.finish());
}

io::IoResult<void> JsonFormatter::write_discovery_start() {
    return write_line(Line().word("type", "suite").word("event", "discovery").finish());
}

io::IoResult<void> JsonFormatter::write_test_discovered(const TestDesc& desc,
                                                        std::string_view test_type) {
    Line line;
    // `ignore_message` is written even when the test has none, as an empty string, so that only
    // the tags below are optional in a discovery line.
    line.word("type", test_type)
        .word("event", "discovered")
        .text("name", desc.name.as_slice())
        .boolean("ignore", desc.ignore)
        .text("ignore_message", desc.ignore_message.value_or(""))
        .text("source_path", desc.source_path)
        .number("start_line", desc.start_line)
        .number("start_col", desc.start_col)
        .number("end_line", desc.end_line)
        .number("end_col", desc.end_col);
    // A null pointer leaves the member out altogether, whereas a tag list that yields nothing
    // gives an empty array.
    if (desc.tags != nullptr) {
        std::string tags = "\"tags\": [";
        desc.tags->for_each([&](std::string_view tag) {
            // The last character tells whether an item came before. Each item ends in a quote, so
            // "[" can only be the opening bracket, even after a tag that itself ends in "[". The
            // tags slow and db give "tags": ["slow", "db"].
            if (tags.back() != '[') tags += ", ";
            tags += '"';
            EscapedString(from_utf8_lossy(tag)).write_to(tags);
            tags += '"';
        });
        line.raw(tags + "]");
    }
    return write_line(line.finish());
}

io::IoResult<void> JsonFormatter::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
    Line line;
    line.word("type", "suite")
        .word("event", "completed")
        .number("tests", state.tests)
        .number("benchmarks", state.benchmarks)
        .number("total", state.tests + state.benchmarks)
        .number("ignored", state.ignored);
    return write_line(line.finish());
}

io::IoResult<void> JsonFormatter::write_run_start(std::size_t test_count,
                                                  std::optional<std::uint64_t> shuffle_seed) {
    Line line;
    line.word("type", "suite").word("event", "started").number("test_count", test_count);
    // The seed is present only when one was passed, so its absence tells a reader that the run
    // reported no shuffling.
    if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
    return write_line(line.finish());
}

io::IoResult<void> JsonFormatter::write_test_start(const TestDesc& desc) {
    return write_line(Line()
                          .word("type", "test")
                          .word("event", "started")
                          .text("name", desc.name.as_slice())
                          .finish());
}

io::IoResult<void> JsonFormatter::write_timeout(const TestDesc& desc) {
    return write_line(Line()
                          .word("type", "test")
                          .word("event", "timeout")
                          .text("name", desc.name.as_slice())
                          .finish());
}

io::IoResult<void> JsonFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                               const std::optional<TestExecTime>& exec_time,
                                               std::string_view stdout_bytes,
                                               const ConsoleTestState& state) {
    std::optional<std::string> output;
    // Output of a passed test is written only when asked for; for other results it is taken
    // whenever there is some. The benchmark branch below does not use it.
    if (!stdout_bytes.empty() && (state.options.display_output || !result.is<TestResult::Ok>())) {
        output = from_utf8_lossy(stdout_bytes);
    }
    const std::string_view name = desc.name.as_slice();
    // Formats a member like Line::text does, but as a separate string, because write_event takes
    // its extra members as finished text.
    auto text_member = [](std::string_view key, std::string_view value) {
        return "\"" + std::string(key) + "\": \"" +
               EscapedString(from_utf8_lossy(value)).to_string() + "\"";
    };
    // ORBA_TEST_RETRIES: a retried test's result says how many runs followed the first.
    const std::string retries = state.retries_of_result == 0
                                    ? std::string()
                                    : "\"retries\": " + std::to_string(state.retries_of_result);
    // Joins a text member and the retry count into one `extra`. The message "boom" after 2 retries
    // gives "message": "boom", "retries": 2.
    auto member = [&](std::string_view key, std::string_view value) {
        return retries.empty() ? text_member(key, value) : text_member(key, value) + ", " + retries;
    };
    // Each kind of result has its own lambda and there is no catch-all, so a new alternative in
    // the variant will not compile until it is handled here.
    return std::visit(
        overloaded{
            [&](const TestResult::Ok&) {
                return write_event("test", name, "ok", exec_time, output, retries);
            },
            [&](const TestResult::Failed&) {
                return write_event("test", name, "failed", exec_time, output, retries);
            },
            [&](const TestResult::FailedMsg& failed) {
                return write_event("test", name, "failed", exec_time, output,
                                   member("message", failed.message));
            },
            [&](const TestResult::TimedFail&) {
                return write_event("test", name, "failed", exec_time, output,
                                   member("reason", "time limit exceeded"));
            },
            [&](const TestResult::Ignored&) {
                // Without a message the extra text is empty and the line ends after the common
                // members.
                const std::string extra =
                    desc.ignore_message ? member("message", *desc.ignore_message) : "";
                return write_event("test", name, "ignored", exec_time, output, extra);
            },
            [&](const TestResult::Bench& bench) {
                const Summary& summary = bench.samples.ns_per_iter;
                Line line;
                // A benchmark line has no "event" member; readers recognise it by its type.
                // "deviation" is the full spread of the samples, not a standard deviation: a
                // fastest of 90 ns and a slowest of 120 ns give 30.
                line.word("type", "bench")
                    .text("name", name)
                    .real("median", summary.median)
                    .real("deviation", summary.max - summary.min);
                // Zero stands for no throughput figure and is left out.
                if (bench.samples.mib_per_second != 0) {
                    line.number("mib_per_second", bench.samples.mib_per_second);
                }
                if (bench.comparison) add_comparison(line, *bench.comparison);
                return write_line(line.finish());
            },
        },
        result.value);
}

io::IoResult<bool> JsonFormatter::write_run_finish(const ConsoleTestState& state) {
    Line line;
    // The event word and the returned value rest on the same count, so the stream and the caller
    // agree. Ignored and flaky tests do not make the run fail.
    line.word("type", "suite")
        .word("event", state.failed == 0 ? "ok" : "failed")
        .number("passed", state.passed)
        .number("failed", state.failed)
        .number("ignored", state.ignored)
        .number("measured", state.measured)
        .number("filtered_out", state.filtered_out);
    if (state.exec_time) line.real("exec_time", state.exec_time->duration.as_secs_f64());
    // Written only when some test was flaky, so a reader must take a missing member as zero.
    if (state.flaky != 0) line.number("flaky", state.flaky);
    ORBA_TRY(write_line(line.finish()));
    return state.failed == 0;
}

} // namespace orbatest::formatters
