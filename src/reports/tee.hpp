#pragma once
// The report files of a run, fed from the console's formatter calls.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formatters/interface.hpp"
#include "io/writer.hpp"
#include "reports/record.hpp"
#include "reports/request.hpp"

namespace orbatest::reports {

// Passes every call on to the console's formatter and records the run; when the run finishes,
// after the console's summary, writes each requested report file in one piece. A run that never
// finishes (a crash of the reporting process, exit() in an unsupervised test) leaves no file, so a
// test runner falls back to its own report rather than reading a truncated one.
class ReportTee : public formatters::OutputFormatter {
public:
    // `report_error` receives the error line of a report file that could not be written.
    ReportTee(std::unique_ptr<formatters::OutputFormatter> console,
              std::vector<ReportRequest> requests,
              std::function<void(const std::string&)> report_error);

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
    // The console's summary and flag, then every report file. Every file is attempted: one
    // that cannot be written is reported through `report_error` and fails the run (the test
    // runner's XML_OUTPUT_FILE report is the run's I/O error instead), and the others are
    // still written.
    io::IoResult<bool> write_run_finish(const ConsoleTestState& state) override;

private:
    std::unique_ptr<formatters::OutputFormatter> console_;
    std::vector<ReportRequest> requests_;
    std::function<void(const std::string&)> report_error_;
    // The JSON event stream, fed as the run goes; present when a json report is requested.
    io::MemoryWriter* json_bytes_ = nullptr;
    std::unique_ptr<formatters::OutputFormatter> json_;
    RunRecord record_;
    std::chrono::system_clock::time_point started_at_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> started_;
};

} // namespace orbatest::reports
