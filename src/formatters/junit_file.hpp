#pragma once
// The JUnit report written to a file beside the console output (XML_OUTPUT_FILE).

#include <memory>
#include <string>

#include "formatters/interface.hpp"
#include "formatters/junit.hpp"
#include "io/writer.hpp"

namespace orbatest::formatters {

// Passes every call on to the console's formatter and feeds the same run to a JUnit report,
// which is written to `path` in one piece when the run finishes. A run that never finishes (a
// crash, exit() in a test) leaves no file, so a test runner falls back to its own report rather
// than reading a truncated one.
class JunitFileTee : public OutputFormatter {
public:
    JunitFileTee(std::unique_ptr<OutputFormatter> console, std::string path);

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
    // The console's summary and flag; then the report file, whose I/O error ends the run.
    io::IoResult<bool> write_run_finish(const ConsoleTestState& state) override;

private:
    std::unique_ptr<OutputFormatter> console_;
    std::string path_;
    // The report's bytes; the writer is owned by report_'s sink.
    io::MemoryWriter* report_bytes_;
    JunitFormatter report_;
};

} // namespace orbatest::formatters
