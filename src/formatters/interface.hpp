#pragma once
// The interface through which the console run and the listing report.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/io_error.hpp"
#include "test_result.hpp"
#include "time.hpp"

namespace orbatest {
class ConsoleTestState;
class ConsoleTestDiscoveryState;
} // namespace orbatest

namespace orbatest::formatters {

// One output format. Every operation returns the sink's first I/O error, if any.
class OutputFormatter {
public:
    virtual ~OutputFormatter() = default;
    virtual io::IoResult<void> write_discovery_start() = 0;
    // `test_type` is "test" or "benchmark".
    virtual io::IoResult<void> write_test_discovered(const TestDesc& desc,
                                                     std::string_view test_type) = 0;
    virtual io::IoResult<void> write_discovery_finish(const ConsoleTestDiscoveryState& state) = 0;
    virtual io::IoResult<void> write_run_start(std::size_t test_count,
                                               std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual io::IoResult<void> write_test_start(const TestDesc& desc) = 0;
    virtual io::IoResult<void> write_timeout(const TestDesc& desc) = 0;
    // `stdout_bytes` is the output captured for the test; `state` is the state before this
    // result is counted.
    virtual io::IoResult<void> write_result(const TestDesc& desc, const TestResult& result,
                                            const std::optional<TestExecTime>& exec_time,
                                            std::string_view stdout_bytes,
                                            const ConsoleTestState& state) = 0;
    // Writes the summary; true when the run counts as passed.
    virtual io::IoResult<bool> write_run_finish(const ConsoleTestState& state) = 0;
};

} // namespace orbatest::formatters
