/*
 * Declares a formatter that keeps no results of its own: it writes each event as it comes, and the
 * final sections are drawn from the ConsoleTestState passed to write_run_finish. Its settings are
 * fixed at construction, and all output goes through text_.
 */
#pragma once
// The default human-readable format: one line per test, coloured result words, sections for the
// captured output of failed tests, and a one-line summary.

#include <optional>

#include "console.hpp"
#include "formatters/interface.hpp"
#include "formatters/text_output.hpp"

namespace orbatest::formatters {

class PrettyFormatter : public OutputFormatter {
public:
    PrettyFormatter(OutputLocation out, bool use_color, std::size_t max_name_len,
                    bool is_multithreaded, std::optional<TestTimeOptions> time_options);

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
    // Called between the result word and the line break, so the text it adds must stay on that
    // line.
    io::IoResult<void> write_time(const TestDesc& desc,
                                  const std::optional<TestExecTime>& exec_time);

    TextOutput text_;
    // When empty, no times are shown.
    std::optional<TestTimeOptions> time_options_;
    // Width to which names that ask for right padding are filled, so that their results line up.
    std::size_t max_name_len_;
    // Decides whether the name is written at the start of a test or with its result.
    bool is_multithreaded_;
};

} // namespace orbatest::formatters
