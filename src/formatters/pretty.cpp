#include "overloaded.hpp"
#include "formatters/pretty.hpp"

#include <algorithm>

#include "bench_samples.hpp"
#include "formatters/utf8.hpp"

namespace orbatest::formatters {
namespace {


std::string plural(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    if (count != 1) text += "s";
    return text;
}

} // namespace

PrettyFormatter::PrettyFormatter(OutputLocation out, bool use_color, std::size_t max_name_len,
                                 bool is_multithreaded,
                                 std::optional<TestTimeOptions> time_options)
    : out_(std::move(out)), use_color_(use_color), time_options_(std::move(time_options)),
      max_name_len_(max_name_len), is_multithreaded_(is_multithreaded) {}

io::IoResult<void> PrettyFormatter::write_plain(std::string_view text) {
    ORBA_TRY(out_.write_all(text));
    return out_.flush();
}

io::IoResult<void> PrettyFormatter::write_pretty(std::string_view word, term::Color color) {
    if (term::Terminal* t = out_.terminal()) {
        if (use_color_) ORBA_TRY(t->fg(color));
        ORBA_TRY(t->write_all(word));
        if (use_color_) ORBA_TRY(t->reset());
        return t->flush();
    }
    ORBA_TRY(out_.write_all(word));
    return out_.flush();
}

io::IoResult<void> PrettyFormatter::write_test_name(const TestDesc& desc) {
    std::string name = desc.padded_name(max_name_len_, desc.name.padding());
    std::string_view mode = desc.test_mode();
    if (!mode.empty()) return write_plain("test " + name + " - " + std::string(mode) + " ... ");
    return write_plain("test " + name + " ... ");
}

io::IoResult<void> PrettyFormatter::write_time(const TestDesc& desc,
                                               const std::optional<TestExecTime>& exec_time) {
    if (!time_options_ || !exec_time) return {};
    std::string text = " <" + exec_time->to_string() + ">";
    if (use_color_) {
        if (time_options_->is_critical(desc, *exec_time)) return write_pretty(text, term::RED);
        if (time_options_->is_warn(desc, *exec_time)) return write_pretty(text, term::YELLOW);
    }
    return write_plain(text);
}

io::IoResult<void> PrettyFormatter::write_results(const std::vector<DescAndOutput>& results,
                                                  std::string_view section) {
    std::string header = "\n" + std::string(section) + ":\n";
    ORBA_TRY(write_plain(header));
    std::vector<std::string_view> names;
    std::string outputs;
    for (const auto& [desc, output] : results) {
        names.push_back(desc.name.as_slice());
        if (!output.empty()) {
            outputs += "---- " + std::string(desc.name.as_slice()) + " stdout ----\n";
            outputs += from_utf8_lossy(output);
            outputs += "\n";
        }
    }
    if (!outputs.empty()) {
        ORBA_TRY(write_plain("\n"));
        ORBA_TRY(write_plain(outputs));
    }
    ORBA_TRY(write_plain(header));
    std::stable_sort(names.begin(), names.end());
    for (auto name : names) ORBA_TRY(write_plain("    " + std::string(name) + "\n"));
    return {};
}

io::IoResult<void> PrettyFormatter::write_discovery_start() {
    return {};
}

io::IoResult<void> PrettyFormatter::write_test_discovered(const TestDesc& desc,
                                                          std::string_view test_type) {
    return write_plain(std::string(desc.name.as_slice()) + ": " + std::string(test_type) + "\n");
}

io::IoResult<void> PrettyFormatter::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
    if (state.tests != 0 || state.benchmarks != 0) ORBA_TRY(write_plain("\n"));
    return write_plain(plural(state.tests, "test") + ", " + plural(state.benchmarks, "benchmark") +
                       "\n");
}

io::IoResult<void> PrettyFormatter::write_run_start(std::size_t test_count,
                                                    std::optional<std::uint64_t> shuffle_seed) {
    std::string note;
    if (shuffle_seed) note = " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    std::string noun = test_count == 1 ? "test" : "tests";
    return write_plain("\nrunning " + std::to_string(test_count) + " " + noun + note + "\n");
}

io::IoResult<void> PrettyFormatter::write_test_start(const TestDesc& desc) {
    if (!is_multithreaded_) return write_test_name(desc);
    return {};
}

io::IoResult<void> PrettyFormatter::write_timeout(const TestDesc& desc) {
    return write_plain("test " + std::string(desc.name.as_slice()) +
                       " has been running for over 60 seconds\n");
}

io::IoResult<void> PrettyFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                                 const std::optional<TestExecTime>& exec_time,
                                                 std::string_view, const ConsoleTestState&) {
    if (is_multithreaded_) ORBA_TRY(write_test_name(desc));
    ORBA_TRY(std::visit(
        overloaded{
            [&](const TestResult::Ok&) { return write_pretty("ok", term::GREEN); },
            [&](const TestResult::Failed&) { return write_pretty("FAILED", term::RED); },
            [&](const TestResult::FailedMsg&) { return write_pretty("FAILED", term::RED); },
            [&](const TestResult::Ignored&) {
                if (desc.ignore_message) {
                    return write_pretty("ignored, " + std::string(*desc.ignore_message),
                                        term::YELLOW);
                }
                return write_pretty("ignored", term::YELLOW);
            },
            [&](const TestResult::Bench& b) -> io::IoResult<void> {
                ORBA_TRY(write_pretty("bench", term::CYAN));
                return write_plain(": " + fmt_bench_samples(b.samples));
            },
            [&](const TestResult::TimedFail&) {
                return write_pretty("FAILED (time limit exceeded)", term::RED);
            },
        },
        result.value));
    ORBA_TRY(write_time(desc, exec_time));
    return write_plain("\n");
}

io::IoResult<bool> PrettyFormatter::write_run_finish(const ConsoleTestState& state) {
    if (state.options.display_output) ORBA_TRY(write_results(state.not_failures, "successes"));
    if (state.failed != 0) {
        if (!state.failures.empty()) ORBA_TRY(write_results(state.failures, "failures"));
        if (!state.time_failures.empty()) {
            ORBA_TRY(write_results(state.time_failures, "failures (time limit exceeded)"));
        }
    }
    ORBA_TRY(write_plain("\ntest result: "));
    if (state.failed == 0) {
        ORBA_TRY(write_pretty("ok", term::GREEN));
    } else {
        ORBA_TRY(write_pretty("FAILED", term::RED));
    }
    std::string line = ". " + std::to_string(state.passed) + " passed; " +
                       std::to_string(state.failed) + " failed; " +
                       std::to_string(state.ignored) + " ignored; " +
                       std::to_string(state.measured) + " measured; " +
                       std::to_string(state.filtered_out) + " filtered out";
    ORBA_TRY(write_plain(line));
    if (state.exec_time) ORBA_TRY(write_plain("; finished in " + state.exec_time->to_string()));
    ORBA_TRY(write_plain("\n\n"));
    return state.failed == 0;
}

} // namespace orbatest::formatters
