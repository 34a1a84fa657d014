#pragma once
// Benchmark baselines, comparisons, the HTML report and the interchange file, around the
// console's formatter.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_record/recording.hpp"
#include "formatters/interface.hpp"

namespace orbatest::formatters {

// Passes every call on to the console's formatter. A measured benchmark's result is first
// compared with the baseline (the comparison travels with the result, so the console's format
// shows it), and its samples are saved when asked. When the run finishes, after the console's
// summary, it writes the report and the interchange file, and the run fails when a file could not
// be written or a benchmark regressed beyond the gate; those errors go to `report_error`, one
// line each, ending in a line break.
class BenchRecordTee : public OutputFormatter {
public:
    BenchRecordTee(std::unique_ptr<OutputFormatter> console,
                   std::shared_ptr<const bench_record::Recording> recording,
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
    io::IoResult<bool> write_run_finish(const ConsoleTestState& state) override;

private:
    std::unique_ptr<OutputFormatter> console_;
    std::shared_ptr<const bench_record::Recording> recording_;
    std::function<void(const std::string&)> report_error_;
    std::vector<bench_record::Measured> measured_;
    std::vector<std::string> errors_;      // files that could not be written
    std::vector<std::string> regressions_; // "<name> (+12.31%)" beyond the gate
};

} // namespace orbatest::formatters
