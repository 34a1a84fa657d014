/*
 * Declares the formatter that turns each reporting call into one complete line on a single output.
 * The two private helpers split the work: one assembles the members common to test results, the
 * other sends a finished line to the sink. No call depends on an earlier one, as nothing but the
 * output is kept between them.
 */
#pragma once
// A stream of JSON objects, one per line, for other programs.

#include <optional>
#include <string>

#include "console.hpp"
#include "formatters/interface.hpp"

namespace orbatest::formatters {

class JsonFormatter : public OutputFormatter {
public:
    explicit JsonFormatter(OutputLocation out);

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
    // Gives an error when the summary cannot be written, otherwise whether the failure count is
    // zero.
    io::IoResult<bool> write_run_finish(const ConsoleTestState& state) override;

private:
    // Hands one whole line to the sink in a single write.
    io::IoResult<void> write_line(const std::string& line);
    // `output` and `exec_time` are left out when unset; `extra` is appended last, unescaped.
    io::IoResult<void> write_event(std::string_view type, std::string_view name,
                                   std::string_view event,
                                   const std::optional<TestExecTime>& exec_time,
                                   const std::optional<std::string>& output,
                                   std::string_view extra);

    OutputLocation out_;
};

} // namespace orbatest::formatters
