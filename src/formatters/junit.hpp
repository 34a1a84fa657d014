#pragma once
// A one-line JUnit XML report written when the run finishes.

#include <tuple>
#include <vector>

#include "console.hpp"
#include "formatters/interface.hpp"

namespace orbatest::formatters {

class JunitFormatter : public OutputFormatter {
public:
    // The report of `--format junit`, written to `out` when the run finishes.
    explicit JunitFormatter(OutputLocation out);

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
    // Writes one fragment of the report; no fragment holds a line break.
    io::IoResult<void> write_message(std::string_view text);

    struct Entry {
        TestDesc desc;
        TestResult result;
        Duration duration;
        std::string stdout_bytes;
        std::size_t retries = 0; // ORBA_TEST_RETRIES: runs after the first
    };
    OutputLocation out_;
    std::vector<Entry> results_;
};

} // namespace orbatest::formatters
