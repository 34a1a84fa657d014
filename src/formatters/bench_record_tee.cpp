// The benchmark recording around the console's formatter.
#include "formatters/bench_record_tee.hpp"

#include "bench_record/compare.hpp"
#include "bench_record/gbench_json.hpp"
#include "bench_record/report.hpp"

namespace orbatest::formatters {

BenchRecordTee::BenchRecordTee(std::unique_ptr<OutputFormatter> console,
                               std::shared_ptr<const bench_record::Recording> recording,
                               std::function<void(const std::string&)> report_error)
    : console_(std::move(console)), recording_(std::move(recording)),
      report_error_(std::move(report_error)) {}

io::IoResult<void> BenchRecordTee::write_discovery_start() {
    return console_->write_discovery_start();
}

io::IoResult<void> BenchRecordTee::write_test_discovered(const TestDesc& desc,
                                                         std::string_view test_type) {
    return console_->write_test_discovered(desc, test_type);
}

io::IoResult<void> BenchRecordTee::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
    return console_->write_discovery_finish(state);
}

io::IoResult<void> BenchRecordTee::write_run_start(std::size_t test_count,
                                                   std::optional<std::uint64_t> shuffle_seed) {
    return console_->write_run_start(test_count, shuffle_seed);
}

io::IoResult<void> BenchRecordTee::write_test_start(const TestDesc& desc) {
    return console_->write_test_start(desc);
}

io::IoResult<void> BenchRecordTee::write_timeout(const TestDesc& desc) {
    return console_->write_timeout(desc);
}

io::IoResult<void> BenchRecordTee::write_result(const TestDesc& desc, const TestResult& result,
                                                const std::optional<TestExecTime>& exec_time,
                                                std::string_view stdout_bytes,
                                                const ConsoleTestState& state) {
    // Null for any outcome that is not a benchmark; those go to the console untouched.
    const auto* bench = std::get_if<TestResult::Bench>(&result.value);
    // A body that never had code measured has no samples to keep or compare.
    if (bench == nullptr || bench->values.empty()) {
        return console_->write_result(desc, result, exec_time, stdout_bytes, state);
    }
    const bench_record::Settings& settings = recording_->settings;
    bench_record::Measured measured;
    measured.name = std::string(desc.name.as_slice());
    measured.samples = bench->values;
    measured.iterations_per_sample = bench->iterations_per_sample;
    if (settings.baseline) {
        // Whenever the settings name a baseline, the recording must hold a loaded one, since it is
        // dereferenced without a check.
        const bench_record::Baseline& baseline = *recording_->baseline;
        auto found = baseline.find(measured.name);
        // Starts as "not in baseline" and is replaced only when the name is found, so a new
        // benchmark still carries a comparison.
        bench_record::Comparison comparison{*settings.baseline, bench_record::NotInBaseline{}};
        if (found != baseline.end()) {
            // Points into the recording, which `recording_` keeps alive for as long as `measured_`
            // holds the pointer.
            measured.baseline = &found->second;
            const bench_record::Change change =
                bench_record::compare(found->second.samples, bench->values, settings.noise);
            comparison.outcome = change;
            // The gate needs both a Regressed verdict and a median change strictly above the
            // threshold. With a threshold of 0.05, a regressed median of 0.08 is listed, while
            // exactly 0.05 is not, nor is 0.08 under another verdict.
            if (settings.fail_on_regression && change.verdict == bench_record::Verdict::Regressed &&
                change.median > *settings.fail_on_regression) {
                regressions_.push_back(measured.name + " (" +
                                       bench_record::percent_text(change.median) + ")");
            }
        }
        measured.comparison = comparison;
    }
    if (settings.save) {
        bench_record::SavedBench saved{measured.name, recording_->machine,
                                       measured.iterations_per_sample, measured.samples};
        auto written = bench_record::save_bench(settings.results_dir, *settings.save, saved);
        // A failed save is kept for the end of the run instead of being returned, so the remaining
        // benchmarks still run and are shown.
        if (!written) errors_.push_back("cannot save benchmark samples: " + written.error());
    }
    // The caller's result is const, so the comparison is attached to a copy. This has to happen
    // before `measured` is moved from below.
    TestResult shown = result;
    std::get<TestResult::Bench>(shown.value).comparison = measured.comparison;
    measured_.push_back(std::move(measured));
    return console_->write_result(desc, shown, exec_time, stdout_bytes, state);
}

io::IoResult<bool> BenchRecordTee::write_run_finish(const ConsoleTestState& state) {
    // `!passed` tests for an I/O error, not for a failed run: a run with failing tests holds the
    // value false and still gets its report and interchange file.
    auto passed = console_->write_run_finish(state);
    if (!passed) return passed;
    const bench_record::Settings& settings = recording_->settings;
    if (settings.report_dir) {
        // Both writers get the benchmarks in the order their results arrived. A failure of the
        // first does not stop the second; each adds its own entry to `errors_`.
        auto written = bench_record::write_report(*settings.report_dir, *recording_, measured_);
        if (!written) errors_.push_back("cannot write the benchmark report: " + written.error());
    }
    if (settings.gbench_json) {
        auto written =
            bench_record::write_gbench_json(*settings.gbench_json, *recording_, measured_);
        if (!written)
            errors_.push_back("cannot write " + *settings.gbench_json + ": " + written.error());
    }
    for (const std::string& error : errors_)
        report_error_("error: " + error + "\n");
    // The list is filled only when both a baseline and a threshold are set, so the two
    // dereferences below are valid whenever it is not empty.
    if (!regressions_.empty()) {
        // The threshold's text begins with a sign, which substr(1) drops: "+12.31%" would read as
        // "more than 12.31%".
        std::string line = "error: benchmarks regressed by more than " +
                           bench_record::percent_text(*settings.fail_on_regression).substr(1) +
                           " against baseline " + *settings.baseline + ":";
        for (const std::string& r : regressions_)
            line += " " + r + ";";
        // Every entry ends in ";", so the last one is overwritten by the line break: " a
        // (+12.31%); b (+20.00%);" loses only its final semicolon.
        line.back() = '\n';
        report_error_(line);
    }
    // The console's own verdict can only be turned from passed to failed here, never the other
    // way.
    return *passed && errors_.empty() && regressions_.empty();
}

} // namespace orbatest::formatters
