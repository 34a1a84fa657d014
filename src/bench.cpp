// The benchmark runner and the text of a benchmark result.
#include "bench.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

namespace orbatest {

namespace {

// The median as whole nanoseconds for the throughput figure: NaN and negative values give 0,
// values beyond the range the largest value; the fraction is cut off.
std::uint64_t whole_nanos(double median) {
    if (!(median > 0.0))
        return 0;
    if (median >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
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

void benchmark(TestId id, const TestDesc &desc, runtime::Sender<CompletedTest> result_tx,
               bool nocapture, const BenchBody &body) {
    Bencher bencher(BenchMode::Measure);
    auto buffer = std::make_shared<runtime::CaptureBuffer>();
    if (!nocapture)
        runtime::set_output_capture(buffer);

    std::variant<std::optional<Summary>, std::string> outcome;
    runtime::Location fallback{desc.source_path, static_cast<std::uint32_t>(desc.start_line),
                               static_cast<std::uint32_t>(desc.start_col)};
    std::optional<runtime::Payload> failure =
        runtime::catch_unwind([&] { outcome = bench(bencher, body); }, fallback);

    runtime::set_output_capture(nullptr);

    TestResult result;
    if (failure || std::holds_alternative<std::string>(outcome)) {
        result = TestResult::Failed{};
    } else if (const auto &summary = std::get<std::optional<Summary>>(outcome)) {
        std::uint64_t ns = std::max<std::uint64_t>(whole_nanos(summary->median), 1);
        result = TestResult::Bench{BenchSamples{*summary, throughput(bencher.bytes_per_iter, ns)},
                                   std::move(bencher.samples), bencher.iterations_per_sample};
    } else {
        const double zero = 0.0;
        result = TestResult::Bench{BenchSamples{Summary::create({&zero, 1}), 0}};
    }
    failure.reset();

    (void)result_tx.send(
        CompletedTest{id, std::move(result), std::nullopt, buffer->contents(), std::nullopt});
}

std::variant<std::optional<Summary>, std::string> bench(Bencher &bencher, const BenchBody &body) {
    Outcome outcome = body(bencher);
    if (!outcome)
        return std::move(outcome).take_failure_text();
    return bencher.summary;
}

Outcome run_once(const BenchBody &body) {
    Bencher bencher(BenchMode::SingleShot);
    auto outcome = bench(bencher, body);
    if (auto *text = std::get_if<std::string>(&outcome))
        return Outcome::failure(std::move(*text));
    return Outcome{};
}

std::string fmt_bench_samples(const BenchSamples &samples) {
    const Summary &s = samples.ns_per_iter;
    std::string median = fmt_thousands_sep(s.median, ',');
    std::string text;
    if (median.size() < 14)
        text.assign(14 - median.size(), ' ');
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
    if (std::isnan(n))
        return "NaN";
    // The sign is written once in front and the magnitude grouped, so negative values keep their
    // upper digits.
    std::string text = std::signbit(n) ? "-" : "";
    double magnitude = std::fabs(n);
    if (std::isinf(magnitude))
        return text + "inf";
    // Rounding to two decimals first means a carry (999.995 -> 1000.00) lands in the grouped
    // digits rather than inside one group.
    // The largest finite double has 309 integer digits, so this buffer always suffices.
    char buffer[400];
    int size = std::snprintf(buffer, sizeof buffer, "%.2f", magnitude);
    std::string digits(buffer, static_cast<std::size_t>(size));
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

} // namespace orbatest
