/*
 * Sends each event of a run to the console's formatter first and then to a JunitFormatter that
 * writes into memory. An error from the console returns before the report sees the event. Only
 * write_run_finish touches the file, copying the finished bytes into it.
 */
#include "formatters/junit_file.hpp"

#include <utility>

#include "console.hpp"

namespace orbatest::formatters {
namespace {

// Sets `bytes` before the writer is moved into the returned sink. The pointer does not own the
// writer and is valid only while that sink keeps it alive.
OutputLocation memory_sink(io::MemoryWriter*& bytes) {
    auto writer = std::make_unique<io::MemoryWriter>();
    bytes = writer.get();
    return OutputLocation::raw(std::move(writer));
}

} // namespace

// Relies on report_bytes_ being declared before report_: it is set to null first, then memory_sink
// fills it in. In the other order the null would overwrite the pointer.
JunitFileTee::JunitFileTee(std::unique_ptr<OutputFormatter> console, std::string path)
    : console_(std::move(console)), path_(std::move(path)), report_bytes_(nullptr),
      report_(memory_sink(report_bytes_), /*file_report=*/true) {}

// Discovery goes to the console alone, as the report has nothing to say about it.
io::IoResult<void> JunitFileTee::write_discovery_start() {
    return console_->write_discovery_start();
}

io::IoResult<void> JunitFileTee::write_test_discovered(const TestDesc& desc,
                                                       std::string_view test_type) {
    return console_->write_test_discovered(desc, test_type);
}

io::IoResult<void> JunitFileTee::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
    return console_->write_discovery_finish(state);
}

io::IoResult<void> JunitFileTee::write_run_start(std::size_t test_count,
                                                 std::optional<std::uint64_t> shuffle_seed) {
    ORBA_TRY(console_->write_run_start(test_count, shuffle_seed));
    return report_.write_run_start(test_count, shuffle_seed);
}

io::IoResult<void> JunitFileTee::write_test_start(const TestDesc& desc) {
    ORBA_TRY(console_->write_test_start(desc));
    return report_.write_test_start(desc);
}

io::IoResult<void> JunitFileTee::write_timeout(const TestDesc& desc) {
    ORBA_TRY(console_->write_timeout(desc));
    return report_.write_timeout(desc);
}

io::IoResult<void> JunitFileTee::write_result(const TestDesc& desc, const TestResult& result,
                                              const std::optional<TestExecTime>& exec_time,
                                              std::string_view stdout_bytes,
                                              const ConsoleTestState& state) {
    ORBA_TRY(console_->write_result(desc, result, exec_time, stdout_bytes, state));
    return report_.write_result(desc, result, exec_time, stdout_bytes, state);
}

io::IoResult<bool> JunitFileTee::write_run_finish(const ConsoleTestState& state) {
    auto passed = console_->write_run_finish(state);
    // Tests for an I/O error, not for the flag: a run with failed tests still gets its report
    // file.
    if (!passed) return passed;
    ORBA_TRY(report_.write_run_finish(state));
    auto file = io::FileWriter::create(path_);
    if (!file) return unexpected(std::move(file).error());
    ORBA_TRY((*file)->write_all(report_bytes_->contents()));
    return passed;
}

} // namespace orbatest::formatters
