#include "reports/tee.hpp"

#include <cerrno>
#include <ctime>
#include <unistd.h>
#include <utility>

#include "console.hpp"
#include "formatters/json.hpp"
#include "reports/writers.hpp"

namespace orbatest::reports {
namespace {

std::string host_name() {
    // The zeroed buffer and the length one short of its size keep the name terminated even if
    // gethostname cuts it.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
    return buf;
}

// ISO 8601 without a zone, as Surefire and Ant write it; the time is UTC.
std::string utc_timestamp(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Clamps to at least 1 ns, because a zero Duration means that no time was measured. Two equal
// clock readings therefore still count as a test that ran, and millis_of shows it as 1.
Duration duration_between(std::chrono::steady_clock::time_point from,
                          std::chrono::steady_clock::time_point to) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return Duration::from_nanos(ns > 0 ? static_cast<std::uint64_t>(ns) : 1);
}

} // namespace

ReportTee::ReportTee(std::unique_ptr<formatters::OutputFormatter> console,
                     std::vector<ReportRequest> requests,
                     std::function<void(const std::string&)> report_error)
    : console_(std::move(console)), requests_(std::move(requests)),
      report_error_(std::move(report_error)), started_at_(std::chrono::system_clock::now()) {
    for (const ReportRequest& request : requests_) {
        // One in-memory JSON stream serves all JSON requests, so two such files get the same
        // bytes.
        if (request.format != ReportFormat::Json || json_) continue;
        auto writer = std::make_unique<io::MemoryWriter>();
        // Taken before the writer is moved into the formatter. The pointer does not own the writer
        // and is usable only while json_ keeps it alive.
        json_bytes_ = writer.get();
        json_ = std::make_unique<formatters::JsonFormatter>(OutputLocation::raw(std::move(writer)));
    }
    // glibc's short name of the program: argv[0] without its directory.
    record_.suite_name = program_invocation_short_name;
    record_.hostname = host_name();
    record_.timestamp = utc_timestamp(started_at_);
}

io::IoResult<void> ReportTee::write_discovery_start() { return console_->write_discovery_start(); }

io::IoResult<void> ReportTee::write_test_discovered(const TestDesc& desc,
                                                    std::string_view test_type) {
    return console_->write_test_discovered(desc, test_type);
}

io::IoResult<void> ReportTee::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
    return console_->write_discovery_finish(state);
}

io::IoResult<void> ReportTee::write_run_start(std::size_t test_count,
                                              std::optional<std::uint64_t> shuffle_seed) {
    ORBA_TRY(console_->write_run_start(test_count, shuffle_seed));
    if (json_) ORBA_TRY(json_->write_run_start(test_count, shuffle_seed));
    return {};
}

io::IoResult<void> ReportTee::write_test_start(const TestDesc& desc) {
    ORBA_TRY(console_->write_test_start(desc));
    // A repeated start under the same name replaces the earlier time, so a measured duration runs
    // from the latest start. The clock is read after the console call, which keeps that call's
    // time out of it.
    started_.insert_or_assign(std::string(desc.name.as_slice()), std::chrono::steady_clock::now());
    if (json_) ORBA_TRY(json_->write_test_start(desc));
    return {};
}

io::IoResult<void> ReportTee::write_timeout(const TestDesc& desc) {
    ORBA_TRY(console_->write_timeout(desc));
    if (json_) ORBA_TRY(json_->write_timeout(desc));
    return {};
}

io::IoResult<void> ReportTee::write_result(const TestDesc& desc, const TestResult& result,
                                           const std::optional<TestExecTime>& exec_time,
                                           std::string_view stdout_bytes,
                                           const ConsoleTestState& state) {
    ORBA_TRY(console_->write_result(desc, result, exec_time, stdout_bytes, state));
    if (json_) ORBA_TRY(json_->write_result(desc, result, exec_time, stdout_bytes, state));
    TestRecord test{desc, result, Duration{}, std::string(stdout_bytes), {}};
    auto started = started_.find(std::string(desc.name.as_slice()));
    // The runner's own measurement wins if it is present and not zero; otherwise the time since
    // the recorded start is used. With neither, the duration stays zero.
    if (exec_time && exec_time->duration != Duration{}) {
        test.duration = exec_time->duration;
    } else if (started != started_.end()) {
        test.duration = duration_between(started->second, std::chrono::steady_clock::now());
    }
    // Erased only after the duration was computed from it, so that a later result of the same name
    // cannot pick up this start.
    if (started != started_.end()) started_.erase(started);
    for (const auto& [failed, output] : state.failed_runs_of_result) {
        test.earlier_failures.push_back(FailedRun{failed, output});
    }
    record_.tests.push_back(std::move(test));
    return {};
}

io::IoResult<bool> ReportTee::write_run_finish(const ConsoleTestState& state) {
    auto passed = console_->write_run_finish(state);
    if (!passed) return passed;
    // The JSON stream has to be finished before its bytes are copied below. Its own flag is
    // ignored; the console's decides the verdict.
    if (json_) ORBA_TRY(json_->write_run_finish(state));
    if (state.exec_time) record_.duration = state.exec_time->duration;
    record_.show_passing_output = state.options.display_output;

    bool ok = *passed;
    std::optional<io::IoError> runner_error;
    for (const ReportRequest& request : requests_) {
        std::string bytes;
        switch (request.format) {
        case ReportFormat::Junit:
            bytes = junit_report(record_);
            break;
        case ReportFormat::Json:
            // Not null here: the constructor sets it whenever a JSON request is in the list.
            bytes = json_bytes_->contents();
            break;
        case ReportFormat::Tap:
            bytes = tap_report(record_);
            break;
        case ReportFormat::Teamcity:
            bytes = teamcity_report(record_);
            break;
        case ReportFormat::Sonarqube:
            bytes = sonarqube_report(record_);
            break;
        }
        // Wrapped in a lambda so that the return inside ORBA_TRY ends this file's attempt and not
        // the whole method, letting the loop go on to the next request.
        auto written = [&]() -> io::IoResult<void> {
            auto file = io::FileWriter::create(request.path);
            if (!file) return unexpected(std::move(file).error());
            ORBA_TRY((*file)->write_all(bytes));
            return (*file)->flush();
        }();
        if (written) continue;
        if (request.for_test_runner) {
            // The first such error is kept and returned after the loop, in place of the verdict.
            if (!runner_error) runner_error = written.error();
            continue;
        }
        report_error_("error: could not write the " + std::string(format_name(request.format)) +
                      " report (ORBA_TEST_REPORT) to `" + request.path +
                      "`: " + written.error().to_string() + "\n");
        ok = false;
    }
    if (runner_error) return unexpected(std::move(*runner_error));
    return ok;
}

} // namespace orbatest::reports
