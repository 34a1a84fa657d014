/*
 * Declares a formatter that fills progress lines with single characters and keeps count between
 * calls. write_run_start must come first, as it sets the total shown in each progress count.
 * Results that need a line of their own first close a started progress line.
 */
#pragma once
// One character per passed or ignored test, with progress counts; failures and benchmarks on
// lines of their own.

#include "console.hpp"
#include "formatters/interface.hpp"
#include "formatters/text_output.hpp"

namespace orbatest::formatters {

class TerseFormatter : public OutputFormatter {
public:
    TerseFormatter(OutputLocation out, bool use_color, std::size_t max_name_len,
                   bool is_multithreaded);

    io::IoResult<void> write_discovery_start() override;
    io::IoResult<void> write_test_discovered(const TestDesc& desc,
                                             std::string_view test_type) override;
    io::IoResult<void> write_discovery_finish(const ConsoleTestDiscoveryState& state) override;
    io::IoResult<void> write_run_start(std::size_t test_count,
                                       std::optional<std::uint64_t> shuffle_seed) override;
    io::IoResult<void> write_test_start(const TestDesc& desc) override;
    io::IoResult<void> write_timeout(const TestDesc& desc) override;
    io::IoResult<void> write_result(const TestDesc& desc, const TestResult& result,
                                    const std::optional<TestExecTime>& exec_time,
                                    std::string_view stdout_bytes,
                                    const ConsoleTestState& state) override;
    io::IoResult<bool> write_run_finish(const ConsoleTestState& state) override;

private:
    // Adds one character; the 87th on a line is followed by the count and a line break.
    io::IoResult<void> write_short_result(std::string_view result, term::Color color);
    io::IoResult<void> write_failed(std::string_view name);
    // A test that passed only on a retry (ORBA_TEST_RETRIES): its name, "ok" and the note.
    io::IoResult<void> write_flaky(std::string_view name, std::size_t retries);
    // Writes for example " 87/200", ends the line and sets test_column_ back to 0.
    io::IoResult<void> write_progress();

    TextOutput text_;
    std::size_t max_name_len_;
    // Grows with each result except benchmarks and is not reset between runs.
    std::size_t test_count_ = 0;
    // Characters on the current progress line; 0 means there is no line to close.
    std::size_t test_column_ = 0;
    std::size_t total_test_count_ = 0;
    bool is_multithreaded_;
};

} // namespace orbatest::formatters
