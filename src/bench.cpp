// The benchmark runner, the text of a benchmark result and the sampling policy of Bencher::iter.
#include "bench.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "stats.hpp"

namespace orbatest {

namespace {

// The median as whole nanoseconds for the throughput figure: NaN and negative values give 0,
// values beyond the range the largest value; the fraction is cut off.
std::uint64_t whole_nanos(double median) {
    if (!(median > 0.0)) return 0;
    if (median >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(median);
}

// Bytes per microsecond, rounded down; saturates instead of wrapping for absurd byte counts.
std::uint64_t throughput(std::uint64_t bytes_per_iter, std::uint64_t ns) {
    unsigned __int128 figure = static_cast<unsigned __int128>(bytes_per_iter) * 1000u / ns;
    if (figure > std::numeric_limits<std::uint64_t>::max()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(figure);
}

} // namespace

void benchmark(TestId id, TestDesc desc, runtime::Sender<CompletedTest> result_tx, bool nocapture,
               const BenchBody& body) {
    Bencher bencher(BenchMode::Measure);
    auto buffer = std::make_shared<runtime::CaptureBuffer>();
    if (!nocapture) runtime::set_output_capture(buffer);

    std::variant<std::optional<Summary>, std::string> outcome;
    runtime::Location fallback{desc.source_path, static_cast<std::uint32_t>(desc.start_line),
                               static_cast<std::uint32_t>(desc.start_col)};
    std::optional<runtime::Payload> failure =
        runtime::catch_unwind([&] { outcome = bench(bencher, body); }, fallback);

    runtime::set_output_capture(nullptr);

    TestResult result;
    if (failure || std::holds_alternative<std::string>(outcome)) {
        result = TestResult::Failed{};
    } else if (const auto& summary = std::get<std::optional<Summary>>(outcome)) {
        std::uint64_t ns = std::max<std::uint64_t>(whole_nanos(summary->median), 1);
        result = TestResult::Bench{BenchSamples{*summary, throughput(bencher.bytes_per_iter, ns)}};
    } else {
        const double zero = 0.0;
        result = TestResult::Bench{BenchSamples{Summary::create({&zero, 1}), 0}};
    }
    failure.reset();

    (void)result_tx.send(
        CompletedTest{id, std::move(desc), std::move(result), std::nullopt, buffer->contents()});
}

std::variant<std::optional<Summary>, std::string> bench(Bencher& bencher, const BenchBody& body) {
    Outcome outcome = body(bencher);
    if (!outcome) return std::move(outcome).take_failure_text();
    return bencher.summary;
}

Outcome run_once(const BenchBody& body) {
    Bencher bencher(BenchMode::SingleShot);
    auto outcome = bench(bencher, body);
    if (auto* text = std::get_if<std::string>(&outcome)) return Outcome::failure(std::move(*text));
    return Outcome{};
}

std::string fmt_bench_samples(const BenchSamples& samples) {
    const Summary& s = samples.ns_per_iter;
    std::string median = fmt_thousands_sep(s.median, ',');
    std::string text;
    if (median.size() < 14) text.assign(14 - median.size(), ' ');
    text += median;
    text += " ns/iter (+/- ";
    text += fmt_thousands_sep(s.max - s.min, ',');
    text += ')';
    if (samples.mib_per_second != 0) {
        text += " = ";
        text += std::to_string(samples.mib_per_second);
        text += " MB/s";
    }
    return text;
}

std::string fmt_thousands_sep(double n, char separator) {
    if (std::isnan(n)) return "NaN";
    // The sign is written once in front and the magnitude grouped, so negative values keep their
    // upper digits.
    std::string text = std::signbit(n) ? "-" : "";
    double magnitude = std::fabs(n);
    if (std::isinf(magnitude)) return text + "inf";
    // Rounding to two decimals first means a carry (999.995 -> 1000.00) lands in the grouped
    // digits rather than inside one group.
    int size = std::snprintf(nullptr, 0, "%.2f", magnitude);
    std::string digits(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), "%.2f", magnitude);
    digits.resize(static_cast<std::size_t>(size));
    std::size_t int_len = digits.size() - 3; // "<integer>.dd"

    // Groups of three down from the ones, at most three of them below the leading group: values
    // of 10^12 and more have a leading group of more than three digits.
    std::size_t groups_below = std::min<std::size_t>(3, (int_len - 1) / 3);
    std::size_t lead = int_len - 3 * groups_below;
    text.append(digits, 0, lead);
    for (std::size_t pos = lead; pos < int_len; pos += 3) {
        text += separator;
        text.append(digits, pos, 3);
    }
    text.append(digits, int_len, 3);
    return text;
}

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

// One batch should take about a millisecond: thousands of times the resolution and the read
// cost of the monotonic clock, yet short enough that most batches run without the thread being
// preempted, which the median then filters out.
constexpr std::uint64_t sample_target_ns = 1'000'000;
// Calibration accepts a batch of at least a tenth of the target and scales from it.
constexpr std::uint64_t calibration_floor_ns = sample_target_ns / 10;
// A body whose loop the optimiser removed entirely never gets slower: stop growing here.
constexpr std::uint64_t max_batch = std::uint64_t{1} << 40;
// Time from the start (including calibration) before samples are kept.
constexpr std::uint64_t warm_up_ns = 100'000'000;
// Measuring lasts at least this long, to average over slow drifts of a busy machine...
constexpr std::uint64_t min_measure_ns = 400'000'000;
// ...and at most this long, or until everything together has taken the total budget.
constexpr std::uint64_t max_measure_ns = 1'500'000'000;
constexpr std::uint64_t total_budget_ns = 2'000'000'000;
constexpr std::size_t min_samples = 30;
// Convergence: the estimated standard error of the median, relative to the median.
constexpr double target_relative_error = 0.002;

std::uint64_t nanos_between(Clock::time_point from, Clock::time_point to) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

std::uint64_t batch_for(double ns_per_iter) {
    if (!(ns_per_iter > 0.0)) return max_batch;
    double n = std::ceil(static_cast<double>(sample_target_ns) / ns_per_iter);
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::min(n, 1e18)), 1, max_batch);
}

} // namespace

BenchPolicy::BenchPolicy() : start_(Clock::now()), measure_start_(start_) {}

std::uint64_t BenchPolicy::elapsed_ns() const {
    return nanos_between(start_, Clock::now());
}

std::uint64_t BenchPolicy::next_batch() {
    return phase_ == Phase::Done ? 0 : batch_;
}

void BenchPolicy::record(std::uint64_t iterations, std::uint64_t nanos) {
    const double per_iter = static_cast<double>(nanos) / static_cast<double>(iterations);
    switch (phase_) {
    case Phase::Calibrate:
        warm_up_.push_back(per_iter);
        if (nanos >= calibration_floor_ns || batch_ >= max_batch) {
            batch_ = batch_for(per_iter);
            phase_ = Phase::WarmUp;
        } else {
            // Grow by the observed shortfall, between 2x and 10x per step, so a noisy short
            // batch cannot overshoot the target by much.
            double factor = nanos == 0 ? 10.0
                                       : static_cast<double>(calibration_floor_ns) /
                                             static_cast<double>(nanos) * 2.0;
            factor = std::clamp(factor, 2.0, 10.0);
            batch_ = std::min<std::uint64_t>(
                max_batch, static_cast<std::uint64_t>(static_cast<double>(batch_) * factor));
        }
        if (elapsed_ns() >= total_budget_ns) {
            phase_ = Phase::Done;
        } else if (phase_ == Phase::WarmUp && elapsed_ns() >= warm_up_ns) {
            finish_warm_up();
        }
        return;
    case Phase::WarmUp:
        warm_up_.push_back(per_iter);
        if (elapsed_ns() >= total_budget_ns) {
            phase_ = Phase::Done;
        } else if (elapsed_ns() >= warm_up_ns) {
            finish_warm_up();
        }
        return;
    case Phase::Measure: {
        samples_.push_back(per_iter);
        const std::uint64_t measured = nanos_between(measure_start_, Clock::now());
        if (measured >= max_measure_ns || elapsed_ns() >= total_budget_ns) {
            phase_ = Phase::Done;
        } else if (measured >= min_measure_ns && samples_.size() >= min_samples &&
                   samples_.size() % 8 == 0 && converged()) {
            phase_ = Phase::Done;
        }
        return;
    }
    case Phase::Done:
        return;
    }
}

void BenchPolicy::finish_warm_up() {
    // Refine the batch size from the warmed-up speed: the median of the last few batches.
    std::size_t keep = std::min<std::size_t>(warm_up_.size(), 5);
    std::vector<double> recent(warm_up_.end() - static_cast<std::ptrdiff_t>(keep), warm_up_.end());
    batch_ = batch_for(stats::median(recent));
    phase_ = Phase::Measure;
    measure_start_ = Clock::now();
}

bool BenchPolicy::converged() const {
    // Standard error of the median of a roughly normal sample: 1.2533 * sigma / sqrt(n), with
    // sigma estimated robustly by the scaled median absolute deviation.
    const double med = stats::median(samples_);
    const double sigma = stats::median_abs_dev(samples_);
    if (!(med > 0.0)) return true;
    const double error = 1.2533 * sigma / std::sqrt(static_cast<double>(samples_.size()));
    return error / med <= target_relative_error;
}

std::vector<double> BenchPolicy::final_samples() const {
    std::vector<double> samples = samples_.empty() ? warm_up_ : samples_;
    if (samples.size() < 3) return samples;
    // Winsorising at 5% / 95%: a batch hit by preemption or an interrupt is an outlier of the
    // machine, not of the code; clamping keeps the sample count and the median, and keeps such
    // batches from dominating the spread.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double low = stats::percentile_of_sorted(sorted, 5.0);
    const double high = stats::percentile_of_sorted(sorted, 95.0);
    for (double& x : samples) x = std::clamp(x, low, high);
    return samples;
}

} // namespace detail

} // namespace orbatest
