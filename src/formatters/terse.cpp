#include "formatters/terse.hpp"

#include <string>
#include <variant>

#include "bench_samples.hpp"
#include "overloaded.hpp"

namespace orbatest::formatters {

namespace {

// A progress count follows the result character that brings the column to this width minus one.
constexpr std::size_t quiet_mode_max_column = 88;

} // namespace

TerseFormatter::TerseFormatter(OutputLocation out, bool use_color, std::size_t max_name_len,
                               bool is_multithreaded)
    : text_(std::move(out), use_color), max_name_len_(max_name_len),
      is_multithreaded_(is_multithreaded) {}

io::IoResult<void> TerseFormatter::write_short_result(std::string_view result, term::Color color) {
    text_.begin_line();
    ORBA_TRY(text_.write_pretty(result, color));
    ++test_count_;
    ++test_column_;
    if (test_column_ % quiet_mode_max_column == quiet_mode_max_column - 1) {
        ORBA_TRY(write_progress());
    }
    return text_.end_line();
}

io::IoResult<void> TerseFormatter::write_failed(std::string_view name) {
    // A failure line never follows a half-filled progress line without its count.
    text_.begin_line();
    if (test_column_ != 0) ORBA_TRY(write_progress());
    ++test_count_;
    ORBA_TRY(text_.write_plain(std::string(name) + " --- "));
    ORBA_TRY(text_.write_pretty("FAILED", term::RED));
    ORBA_TRY(text_.write_plain("\n"));
    return text_.end_line();
}

io::IoResult<void> TerseFormatter::write_flaky(std::string_view name, std::size_t retries) {
    // On a line of its own, like a failure: the note would not fit a progress line.
    text_.begin_line();
    if (test_column_ != 0) ORBA_TRY(write_progress());
    ++test_count_;
    ORBA_TRY(text_.write_plain(std::string(name) + " --- "));
    ORBA_TRY(text_.write_pretty("ok", term::GREEN));
    ORBA_TRY(text_.write_plain(flaky_note(retries) + "\n"));
    return text_.end_line();
}

io::IoResult<void> TerseFormatter::write_progress() {
    ORBA_TRY(text_.write_plain(" " + std::to_string(test_count_) + "/" +
                               std::to_string(total_test_count_) + "\n"));
    test_column_ = 0;
    return {};
}

io::IoResult<void> TerseFormatter::write_discovery_start() { return {}; }

io::IoResult<void> TerseFormatter::write_test_discovered(const TestDesc& desc,
                                                         std::string_view test_type) {
    return text_.write_test_discovered(desc, test_type);
}

io::IoResult<void> TerseFormatter::write_discovery_finish(const ConsoleTestDiscoveryState&) {
    return {};
}

io::IoResult<void> TerseFormatter::write_run_start(std::size_t test_count,
                                                   std::optional<std::uint64_t> shuffle_seed) {
    // The progress counters continue across runs; only the announced total changes.
    total_test_count_ = test_count;
    return text_.write_run_header(test_count, shuffle_seed);
}

io::IoResult<void> TerseFormatter::write_test_start(const TestDesc& desc) {
    // Benchmarks take long enough that their name is shown while they run; in multithreaded
    // runs the name is written with the result instead.
    if (!is_multithreaded_ && desc.name.padding() == NamePadding::PadOnRight) {
        return text_.write_test_name(desc, max_name_len_);
    }
    return {};
}

io::IoResult<void> TerseFormatter::write_timeout(const TestDesc& desc) {
    return text_.write_timeout(desc);
}

io::IoResult<void> TerseFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                                const std::optional<TestExecTime>&,
                                                std::string_view, const ConsoleTestState& state) {
    return std::visit(
        overloaded{
            [&](const TestResult::Ok&) {
                if (state.retries_of_result != 0) {
                    return write_flaky(desc.name.as_slice(), state.retries_of_result);
                }
                return write_short_result(".", term::GREEN);
            },
            [&](const TestResult::Ignored&) { return write_short_result("i", term::YELLOW); },
            [&](const TestResult::Failed&) { return write_failed(desc.name.as_slice()); },
            [&](const TestResult::FailedMsg&) { return write_failed(desc.name.as_slice()); },
            [&](const TestResult::TimedFail&) { return write_failed(desc.name.as_slice()); },
            [&](const TestResult::Bench& bench) -> io::IoResult<void> {
                if (is_multithreaded_) ORBA_TRY(text_.write_test_name(desc, max_name_len_));
                ORBA_TRY(text_.write_pretty("bench", term::CYAN));
                ORBA_TRY(text_.write_plain(": " + fmt_bench_samples(bench.samples) + "\n"));
                return write_comparison_line(text_, result);
            },
        },
        result.value);
}

io::IoResult<bool> TerseFormatter::write_run_finish(const ConsoleTestState& state) {
    if (state.options.display_output) {
        ORBA_TRY(text_.write_results(state.not_failures, "successes"));
    }
    // Time failures are part of `failed` but have no section of their own here, so the
    // failures section appears (possibly empty) whenever anything failed.
    if (state.failed != 0) ORBA_TRY(text_.write_results(state.failures, "failures"));

    ORBA_TRY(text_.write_summary_line(state));

    if (total_test_count_ == 1 && state.ignored_tests.size() == 1) {
        const TestDesc& desc = state.ignored_tests.front().first;
        if (desc.ignore_message) {
            ORBA_TRY(text_.write_plain("test: " + std::string(desc.name.as_slice()) +
                                       ", ignore_message: " + std::string(*desc.ignore_message) +
                                       "\n\n"));
        }
    }
    return state.failed == 0;
}

} // namespace orbatest::formatters
