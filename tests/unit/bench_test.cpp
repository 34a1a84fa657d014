// The benchmark runner, the Bencher, and the text of a benchmark result.
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "bench.hpp"
#include "orbatest/orbatest.hpp"
#include "runtime/capture.hpp"

namespace bench_test {

using orbatest::Bencher;
using orbatest::BenchMode;
using orbatest::BenchSamples;
using orbatest::CompletedTest;
using orbatest::Outcome;
using orbatest::Summary;
using orbatest::TestResult;

// Tests benchmarks from the number formatting up to the full runner. Bodies given to run_benchmark
// pass through the real runner, which sends one CompletedTest over a channel; bench_result then
// takes the samples out of it. Other tests call bench, run_once, iter or the sampling policy
// directly. Most bodies store a ready-made Summary in the Bencher so that the expected figures are
// exact, and only the iter test depends on real time.
const double nan = std::numeric_limits<double>::quiet_NaN();

ORBA_TEST(thousands_separator) {
    struct Case {
        double n;
        const char *text;
    };
    // Grouping stops after three separators, so 1e12 + 5 keeps four digits in front:
    // 1000,000,000,005.00. A negative value that rounds to zero keeps its sign.
    const Case cases[] = {
        {0.25, "0.25"},
        {999.5, "999.50"},
        {1000.5, "1,000.50"},
        {1234567.891, "1,234,567.89"},
        {1e9, "1,000,000,000.00"},
        {1e12 + 5, "1000,000,000,005.00"},
        {0.0, "0.00"},
        {100.0, "100.00"},
        {1000050.0, "1,000,050.00"},
        {1000000.5, "1,000,000.50"},
        {12345.678, "12,345.68"},
        {-5.0, "-5.00"},
        {nan, "NaN"},
        // Rounding to two decimals carries into the next group.
        {999.995, "1,000.00"},
        {999999.996, "1,000,000.00"},
        {999999999.999, "1,000,000,000.00"},
        // Negative values keep their upper digits.
        {-1234.5, "-1,234.50"},
        {-1234567.0, "-1,234,567.00"},
        {-0.001, "-0.00"},
    };
    for (const Case &c : cases)
        ORBA_ASSERT_EQ(orbatest::fmt_thousands_sep(c.n, ','), c.text);
}

// Sets the three fields the result text depends on. The figure after +/- is max - min, so 1200 and
// 1300 give 100.00.
Summary spread(double median, double min, double max) {
    Summary s;
    s.median = median;
    s.min = min;
    s.max = max;
    return s;
}

ORBA_TEST(bench_samples_text) {
    struct Case {
        BenchSamples samples;
        const char *text;
    };
    const double zero = 0.0;
    // The median is right-aligned to 14 characters, and a longer one is printed whole. A
    // throughput of 0 drops the MB/s part. In the last row the median lies outside min and max,
    // which shows that the spread is taken from those two alone.
    const Case cases[] = {
        {{spread(1234.5, 1200, 1300), 0}, "      1,234.50 ns/iter (+/- 100.00)"},
        {{Summary::create({&zero, 1}), 0}, "          0.00 ns/iter (+/- 0.00)"},
        {{spread(0.5, 0.25, 0.75), 1000000}, "          0.50 ns/iter (+/- 0.50) = 1000000 MB/s"},
        {{spread(1e12 + 5, 1e12, 1e12 + 5), 0}, "1000,000,000,005.00 ns/iter (+/- 5.00)"},
        {{spread(12345678.0, 1.0, 2001.0), 7}, " 12,345,678.00 ns/iter (+/- 2,000.00) = 7 MB/s"},
    };
    for (const Case &c : cases)
        ORBA_ASSERT_EQ(orbatest::fmt_bench_samples(c.samples), c.text);
}

orbatest::TestDesc desc_named(std::string_view name) {
    orbatest::TestDesc desc;
    desc.name = orbatest::TestName::static_name(name);
    return desc;
}

// Runs `body` through the benchmark runner and returns what it sent.
CompletedTest run_benchmark(const orbatest::BenchBody &body, bool nocapture = false) {
    auto [tx, rx] = orbatest::runtime::channel<CompletedTest>();
    // The runner leaves the thread without a capture buffer; give this test's back afterwards.
    auto own_capture = orbatest::runtime::current_output_capture();
    // `tx` is moved into the runner, so no sender is left here. That lets the second recv below
    // end with RecvError instead of waiting for another result.
    orbatest::benchmark(orbatest::TestId{7}, desc_named("b::one"), std::move(tx), nocapture, body);
    // Restored before the first assertion, so that output of a failing check goes to this test's
    // own buffer again.
    orbatest::runtime::set_output_capture(own_capture);
    auto received = rx.recv();
    ORBA_ASSERT(std::holds_alternative<CompletedTest>(received), "one result was sent");
    CompletedTest done = std::move(std::get<CompletedTest>(received));
    ORBA_ASSERT(done.id == orbatest::TestId{7});
    ORBA_ASSERT(!done.exec_time.has_value(), "benchmarks are never timed");
    ORBA_ASSERT(std::holds_alternative<orbatest::runtime::RecvError>(rx.recv()),
                "exactly one result");
    return done;
}

const BenchSamples &bench_result(const CompletedTest &done) {
    const auto *bench = std::get_if<TestResult::Bench>(&done.result.value);
    ORBA_ASSERT(bench != nullptr, "the result is Bench");
    return bench->samples;
}

ORBA_TEST(summary_left_by_the_body_becomes_the_result) {
    // Throughput: bytes * 1000 / whole nanoseconds (at least 1), rounded down.
    struct Case {
        std::vector<double> samples;
        std::uint64_t bytes_per_iter;
        std::uint64_t mib_per_second;
    };
    const Case cases[] = {
        {{0.5}, 1000, 1000000}, // below 1 ns counts as 1 ns
        {{3.0, 3.9}, 10, 3333}, // the median 3.45 is cut to 3
        {{250.0}, 0, 0},        // no byte count, no throughput
        {{nan}, 2, 2000},       // NaN counts as 0, then 1
        {{-4.0}, 2, 2000},      // negative counts as 0, then 1
        {{1e30}, 1000, 0},      // beyond the range: the largest value
    };
    for (const Case &c : cases) {
        // The body stores its figures instead of measuring, so the throughput can be worked out by
        // hand: {3.0, 3.9} with 10 bytes gives 10 * 1000 / 3 = 3333.
        CompletedTest done = run_benchmark([&](Bencher &b) {
            b.summary = Summary::create(c.samples);
            b.bytes_per_iter = c.bytes_per_iter;
            return Outcome{};
        });
        const BenchSamples &samples = bench_result(done);
        ORBA_ASSERT_EQ(samples.mib_per_second, c.mib_per_second);
        const Summary expected = Summary::create(c.samples);
        // NaN is not equal to itself, so the NaN row needs the second condition.
        ORBA_ASSERT(samples.ns_per_iter.median == expected.median || std::isnan(expected.median));
    }
}

ORBA_TEST(body_that_never_measures_gives_zero_figures) {
    CompletedTest done = run_benchmark([](Bencher &b) {
        // A byte count without a measurement must not yield a throughput. Taking the missing time
        // as 1 ns would give 4096000 instead of the 0 expected below.
        b.bytes_per_iter = 4096;
        return Outcome{};
    });
    const BenchSamples &samples = bench_result(done);
    ORBA_ASSERT_EQ(samples.mib_per_second, 0u);
    const Summary &s = samples.ns_per_iter;
    for (double x : {s.sum, s.min, s.max, s.mean, s.median, s.var, s.std_dev, s.median_abs_dev,
                     s.quartiles[0], s.quartiles[1], s.quartiles[2], s.iqr}) {
        ORBA_ASSERT_EQ(x, 0.0);
    }
    // The percentages divide by a mean and a median of zero, so they are NaN and are kept out of
    // the loop above.
    ORBA_ASSERT(std::isnan(s.std_dev_pct));
    ORBA_ASSERT(std::isnan(s.median_abs_dev_pct));
    ORBA_ASSERT_EQ(orbatest::fmt_bench_samples(samples), "          0.00 ns/iter (+/- 0.00)");
}

ORBA_TEST(failing_body_is_failed_with_its_output) {
    // The return type is spelled out because the body ends in a panic; without it the lambda would
    // be deduced to return void.
    CompletedTest done = run_benchmark([](Bencher &) -> Outcome {
        orbatest::runtime::print_stdout("before the panic\n");
        orbatest::panic("benchmark broke");
    });
    ORBA_ASSERT(done.result.is<TestResult::Failed>());
    // Text printed by the body comes first, and the panic message is added to the same buffer
    // after it.
    ORBA_ASSERT(done.stdout_bytes.starts_with("before the panic\n"), done.stdout_bytes);
    ORBA_ASSERT(done.stdout_bytes.find("panicked at") != std::string::npos, done.stdout_bytes);
    ORBA_ASSERT(done.stdout_bytes.find("benchmark broke") != std::string::npos, done.stdout_bytes);
}

ORBA_TEST(returned_failure_text_is_failed_and_not_shown) {
    CompletedTest done = run_benchmark([](Bencher &b) {
        // A valid summary is present on purpose: the returned failure must still win over it.
        b.summary = Summary::create(std::vector<double>{5.0});
        return orbatest::failure("wrong checksum");
    });
    ORBA_ASSERT(done.result.is<TestResult::Failed>());
    ORBA_ASSERT_EQ(done.stdout_bytes, "");
}

ORBA_TEST(nocapture_leaves_output_empty) {
    CompletedTest done = run_benchmark(
        [](Bencher &) -> Outcome {
            orbatest::runtime::print_stdout("");
            orbatest::panic("no capture here");
        },
        true);
    ORBA_ASSERT(done.result.is<TestResult::Failed>());
    // With nocapture the panic message is not collected, so the result carries no output although
    // the body failed.
    ORBA_ASSERT_EQ(done.stdout_bytes, "");
}

ORBA_TEST(run_once_runs_the_code_once_without_measuring) {
    // Counted apart, since the body and the code it hands to iter could each run a wrong number of
    // times.
    int body_calls = 0;
    int code_runs = 0;
    Outcome outcome = orbatest::run_once([&](Bencher &b) {
        ++body_calls;
        ORBA_ASSERT(b.mode == BenchMode::SingleShot);
        ORBA_ASSERT_EQ(b.bytes_per_iter, 0u);
        // In SingleShot mode iter calls the code once and leaves the summary empty.
        b.iter([&] { ++code_runs; });
        ORBA_ASSERT(!b.summary.has_value(), "nothing is measured");
        b.summary = Summary::create(std::vector<double>{1.0}); // dropped by run_once
        return Outcome{};
    });
    ORBA_ASSERT(outcome.is_ok());
    ORBA_ASSERT_EQ(body_calls, 1);
    ORBA_ASSERT_EQ(code_runs, 1);

    Outcome failed = orbatest::run_once([](Bencher &) { return orbatest::failure("nope"); });
    ORBA_ASSERT(!failed.is_ok());
    ORBA_ASSERT_EQ(failed.failure_text(), "nope");
}

ORBA_TEST(bench_returns_the_failure_text_or_the_summary) {
    // One Bencher serves all three calls, so the empty result in the second also shows that the
    // failed first call left no summary behind.
    Bencher b(BenchMode::Measure);
    auto failed = orbatest::bench(b, [](Bencher &) { return orbatest::failure("why"); });
    ORBA_ASSERT(std::holds_alternative<std::string>(failed));
    ORBA_ASSERT_EQ(std::get<std::string>(failed), "why");

    auto none = orbatest::bench(b, [](Bencher &) { return Outcome{}; });
    // std::get throws if the variant holds the failure text, so this checks the alternative as
    // well as the missing summary.
    ORBA_ASSERT(!std::get<std::optional<Summary>>(none).has_value());

    auto some = orbatest::bench(b, [](Bencher &bencher) {
        bencher.summary = Summary::create(std::vector<double>{2.0, 4.0});
        return Outcome{};
    });
    ORBA_ASSERT_EQ(std::get<std::optional<Summary>>(some)->median, 3.0);
}

ORBA_TEST(iter_measures_and_replaces_the_summary) {
    Bencher b(BenchMode::Measure);
    // No real measurement is negative, so a positive minimum afterwards proves that iter stored
    // its own summary.
    b.summary = Summary::create(std::vector<double>{-1.0});
    std::uint64_t runs = 0;
    std::vector<int> data(64, 3);
    b.iter([&] {
        ++runs;
        int total = 0;
        for (int x : data)
            total += x;
        // Returning the sum gives the loop a result that its caller can consume.
        return total;
    });
    ORBA_ASSERT(b.summary.has_value());
    ORBA_ASSERT(runs > 1, "the code ran repeatedly");
    ORBA_ASSERT(b.summary->min > 0.0, "the earlier summary was replaced");
    ORBA_ASSERT(b.summary->min <= b.summary->median && b.summary->median <= b.summary->max);
}

ORBA_TEST(sampling_policy_keeps_a_sound_sample_set) {
    // The policy is fed invented times and no clock is read, so the outcome does not depend on the
    // machine.
    orbatest::detail::BenchPolicy policy;
    // A body whose loop takes 1 us per iteration, with every 25th batch disturbed.
    std::uint64_t batches = 0;
    // next_batch says how many iterations to run and ends the measurement with 0. Each batch is
    // reported through record before the next one is requested.
    for (std::uint64_t n = policy.next_batch(); n != 0; n = policy.next_batch()) {
        // Turns a policy that would go on forever into a failure.
        ORBA_ASSERT(batches < 100000, "measuring stops");
        // The disturbance adds 50 ms to a whole batch. A batch of one iteration would then show
        // 50,001,000 ns per iteration instead of 1000.
        std::uint64_t nanos = n * 1000 + (batches % 25 == 24 ? 50'000'000 : 0);
        policy.record(n, nanos);
        ++batches;
    }
    const std::vector<double> samples = policy.final_samples();
    ORBA_ASSERT(!samples.empty());
    const Summary s = Summary::create(samples);
    // The median is per iteration, not per batch, and may be off by less than 1 ns in spite of the
    // disturbances.
    ORBA_ASSERT(std::fabs(s.median - 1000.0) < 1.0, s.median);
    ORBA_ASSERT(s.max - s.min < 1.0, "disturbed batches are clamped: ", s.max - s.min);
}

} // namespace bench_test
