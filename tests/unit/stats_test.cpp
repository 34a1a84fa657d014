// Sample statistics against values computed independently (Python: math.fsum, statistics with
// the inclusive quantile method, a float loop for the variance).
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "stats.hpp"

namespace stats_test {

using orbatest::Summary;
namespace stats = orbatest::stats;

// Results are compared bit for bit by way of text: exact() prints a double so that different
// values give different texts, and check_summary applies it to the fields of a Summary, one
// labelled assertion each. Whole summaries come from Summary::create, while the functions in stats
// are called directly for the cases that need NaN, infinities, signed zeros or awkward rounding.
// The last checks break a precondition on purpose and expect a panic with the given message.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Every double distinctly (17 significant digits, the sign of zero included), so that equality
// of the texts is bit-exact equality of the values; every NaN reads "NaN".
std::string exact(double x) {
    // NaN must be caught before printing, because printf may write its sign and two NaNs would
    // then give different texts.
    if (std::isnan(x))
        return "NaN";
    // The longest output has a sign, 17 digits, a point and an exponent such as e-308: 24
    // characters and the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// Filled by position in the tests, and since each field is a double the compiler cannot notice two
// swapped values. The order is that of the assertions in check_summary; q2 repeats the median.
struct Expected {
    double sum, min, max, mean, median, var, std_dev, std_dev_pct, median_abs_dev,
        median_abs_dev_pct, q1, q2, q3, iqr;
};

void check_summary(const std::vector<double> &samples, const Expected &e) {
    const Summary s = Summary::create(samples);
    ORBA_ASSERT_EQ(exact(s.sum), exact(e.sum), "sum");
    ORBA_ASSERT_EQ(exact(s.min), exact(e.min), "min");
    ORBA_ASSERT_EQ(exact(s.max), exact(e.max), "max");
    ORBA_ASSERT_EQ(exact(s.mean), exact(e.mean), "mean");
    ORBA_ASSERT_EQ(exact(s.median), exact(e.median), "median");
    ORBA_ASSERT_EQ(exact(s.var), exact(e.var), "var");
    ORBA_ASSERT_EQ(exact(s.std_dev), exact(e.std_dev), "std_dev");
    ORBA_ASSERT_EQ(exact(s.std_dev_pct), exact(e.std_dev_pct), "std_dev_pct");
    ORBA_ASSERT_EQ(exact(s.median_abs_dev), exact(e.median_abs_dev), "median_abs_dev");
    ORBA_ASSERT_EQ(exact(s.median_abs_dev_pct), exact(e.median_abs_dev_pct), "median_abs_dev_pct");
    ORBA_ASSERT_EQ(exact(s.quartiles[0]), exact(e.q1), "first quartile");
    ORBA_ASSERT_EQ(exact(s.quartiles[1]), exact(e.q2), "second quartile");
    ORBA_ASSERT_EQ(exact(s.quartiles[2]), exact(e.q3), "third quartile");
    ORBA_ASSERT_EQ(exact(s.iqr), exact(e.iqr), "iqr");
}

ORBA_TEST(two_samples) {
    // The mean is 2, so the variance is (1 + 1) / (2 - 1) = 2, with n - 1 as divisor. The absolute
    // deviations from the median are 1 and 1; their median is scaled by 1.4826, and 1.4826 / 2 *
    // 100 = 74.13. The first quartile lies a quarter of the way from 1 to 3, at 1.5.
    check_summary({3.0, 1.0}, {4.0, 1.0, 3.0, 2.0, 2.0, 2.0, 1.4142135623730951, 70.71067811865476,
                               1.4826, 74.13, 1.5, 2.0, 2.5, 1.0});
}

ORBA_TEST(one_sample) {
    // With one sample the divisor n - 1 would be 0, so the variance has to be given as 0 and not
    // as the NaN of 0 / 0.
    check_summary({7.5}, {7.5, 7.5, 7.5, 7.5, 7.5, 0.0, 0.0, 0.0, 0.0, 0.0, 7.5, 7.5, 7.5, 0.0});
    // 0 / 0 * 100
    check_summary({0.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, nan, 0.0, nan, 0.0, 0.0, 0.0, 0.0});
}

ORBA_TEST(ten_irregular_samples) {
    // Sorted, the fifth and sixth samples are 9.75 and 12.5, which gives the median 11.125. The
    // first quartile has rank 0.25 * 9 = 2.25, so it is 3.25 + 0.25 * (7 - 3.25) = 4.1875.
    check_summary({12.5, 3.25, 7.0, 100.0, 0.125, 42.0, 9.75, 3.25, 55.5, 18.0},
                  {251.375, 0.125, 100.0, 25.1375, 11.125, 1018.9737847222223, 31.921368778957806,
                   126.98704636084656, 11.675474999999999, 104.94808988764044, 4.1875, 11.125, 36.0,
                   31.8125});
}

ORBA_TEST(sum_keeps_small_terms) {
    struct Case {
        std::vector<double> samples;
        double expected;
    };
    const Case cases[] = {
        {{1e100, 1.0, -1e100}, 1.0},             // left to right would give 0.0
        {std::vector<double>(10, 0.1), 1.0},     // left to right: 0.9999999999999999
        {{0.3, 1e16, -1e16, 0.7, 2.5e-17}, 1.0}, // cancellation in the middle
        {{}, 0.0},                               // nothing to add
        {{-0.0}, 0.0},                           // 0.0 + -0.0
        // The partials 2^-106, 2^-53, 1 are added from the smallest with ordinary rounding, which
        // ties twice to even: 1.0, where a correctly rounded sum would be 1 + 2^-52.
        {{1.0, 0x1p-53, 0x1p-106}, 1.0},
        // The rounding error of inf + 1 is 1 - (inf - inf), a NaN, and NaN is kept as a partial.
        {{inf, 1.0}, nan},
    };
    // Compared as text, the NaN row can match and a result of -0.0 would not pass for 0.0; `==` on
    // doubles would get both wrong.
    for (const Case &c : cases)
        ORBA_ASSERT_EQ(exact(stats::sum(c.samples)), exact(c.expected));
    ORBA_ASSERT(std::isnan(stats::sum(std::vector<double>{inf, -inf})));
    // The exact sum is 1.0, divided by three samples; a sum from left to right would make the mean
    // 0.
    ORBA_ASSERT_EQ(exact(stats::mean(std::vector<double>{1e100, 1.0, -1e100})), exact(1.0 / 3.0));
}

ORBA_TEST(min_and_max_skip_nan) {
    // A NaN in first place matters: a search that starts from it and compares with `<` would never
    // move on.
    const std::vector<double> samples{nan, 4.0, -2.0, nan, 9.0};
    ORBA_ASSERT_EQ(stats::min(samples), -2.0);
    ORBA_ASSERT_EQ(stats::max(samples), 9.0);
    const std::vector<double> only_nan{nan, nan};
    // With nothing left after skipping, the result is NaN and not an infinity.
    ORBA_ASSERT(std::isnan(stats::min(only_nan)));
    ORBA_ASSERT(std::isnan(stats::max(only_nan)));
}

ORBA_TEST(nan_is_sorted_after_infinity) {
    // Total order: -NaN < -inf < ... < +inf < +NaN.
    const std::vector<double> samples{nan, 1.0, inf, 2.0};
    ORBA_ASSERT_EQ(exact(stats::percentile(samples, 100)), exact(nan));
    ORBA_ASSERT_EQ(exact(stats::percentile(samples, 0)), exact(1.0));
    // Sorted, this is 1, 2 and three NaNs. The first quartile has rank 0.25 * 4 = 1, exactly the
    // 2.0, and its NaN neighbour must not leak in.
    const auto q = stats::quartiles(std::vector<double>{nan, nan, nan, 1.0, 2.0});
    ORBA_ASSERT_EQ(exact(q[0]), exact(2.0));
    ORBA_ASSERT(std::isnan(q[1]), "the median is a NaN sample");
    // The sign bit decides where a NaN goes: the order here is -NaN, -inf, 1.0, read at 0, 50 and
    // 100 percent.
    const std::vector<double> negative_nan{1.0, -nan, -inf};
    ORBA_ASSERT(std::isnan(stats::percentile(negative_nan, 0)));
    ORBA_ASSERT_EQ(stats::percentile(negative_nan, 50), -inf);
    ORBA_ASSERT_EQ(stats::percentile(negative_nan, 100), 1.0);
    // -0.0 sorts before +0.0.
    ORBA_ASSERT_EQ(exact(stats::percentile(std::vector<double>{0.0, -0.0}, 0)), exact(-0.0));
}

ORBA_TEST(percentile_of_sorted_interpolates) {
    const std::vector<double> sorted{10.0, 20.0, 40.0, 80.0};
    struct Case {
        double pct, expected;
    };
    // The rank is pct / 100 * (n - 1), and its fraction interpolates between neighbours. 25 gives
    // rank 0.75 and 10 + 0.75 * 10 = 17.5; 75 gives rank 2.25 and 40 + 0.25 * 40 = 50. The value
    // for 99 shows the rounding of 78.8.
    const Case cases[] = {{0, 10.0},
                          {25, 17.5},
                          {50, 30.0},
                          {75, 50.0},
                          {100, 80.0},
                          {10, 13.0},
                          {99, 78.79999999999998},
                          {1.0 / 3.0 * 100, 20.0}};
    for (const Case &c : cases) {
        ORBA_ASSERT_EQ(exact(stats::percentile_of_sorted(sorted, c.pct)), exact(c.expected));
    }
    // One element: whatever the percentage.
    ORBA_ASSERT_EQ(stats::percentile_of_sorted(std::vector<double>{5.0}, 250.0), 5.0);
}

ORBA_TEST(percentile_on_an_element_ignores_an_infinite_neighbour) {
    // The rank is exactly 1 with fraction 0. Interpolating would compute 0 * (inf - 2), which is
    // NaN, so the element itself has to be returned.
    ORBA_ASSERT_EQ(stats::median(std::vector<double>{1.0, 2.0, inf}), 2.0);
    ORBA_ASSERT_EQ(stats::median(std::vector<double>{-inf, 2.0, 3.0}), 2.0);
    ORBA_ASSERT_EQ(stats::percentile(std::vector<double>{1.0, 2.0, inf}, 0), 1.0);
    // Rank 1.5 really lies between 2 and infinity, so the result is infinite.
    ORBA_ASSERT_EQ(stats::percentile(std::vector<double>{1.0, 2.0, inf}, 75), inf);
}

ORBA_TEST(order_does_not_matter_and_samples_stay_put) {
    std::vector<double> samples{9.5, 1.25, 4.0, 4.0, 100.0, 0.5, 33.0};
    // Percentiles need sorted data, so this copy shows whether the sorting was done on the
    // caller's vector.
    const std::vector<double> original = samples;
    const Summary first = Summary::create(samples);
    ORBA_ASSERT(samples == original, "the caller's samples keep their order");
    std::vector<double> reversed(samples.rbegin(), samples.rend());
    const Summary second = Summary::create(reversed);
    // Adding doubles in another order can change the last digits; the sum must be the same bits
    // for these samples both ways.
    ORBA_ASSERT_EQ(exact(first.sum), exact(second.sum));
    ORBA_ASSERT_EQ(exact(first.median), exact(second.median));
    ORBA_ASSERT_EQ(exact(first.median_abs_dev), exact(second.median_abs_dev));
    ORBA_ASSERT_EQ(exact(first.quartiles[0]), exact(second.quartiles[0]));
    ORBA_ASSERT_EQ(exact(first.quartiles[2]), exact(second.quartiles[2]));
    ORBA_ASSERT_EQ(exact(first.min), exact(second.min));
    ORBA_ASSERT_EQ(exact(first.max), exact(second.max));
    ORBA_ASSERT_EQ(exact(first.mean), exact(second.mean));
}

ORBA_TEST(empty_samples_are_fatal, orbatest::should_panic("assertion failed: !self.is_empty()")) {
    (void)Summary::create({});
}

ORBA_TEST(empty_sorted_samples_are_fatal,
          orbatest::should_panic("assertion failed: !sorted_samples.is_empty()")) {
    (void)stats::percentile_of_sorted({}, 50);
}

// quartiles fails with the same message as percentile_of_sorted does on an empty list.
ORBA_TEST(quartiles_of_nothing_are_fatal,
          orbatest::should_panic("assertion failed: !sorted_samples.is_empty()")) {
    (void)stats::quartiles({});
}

// Two samples are needed here, since a single one is returned whatever the percentage.
ORBA_TEST(negative_percentage_is_fatal, orbatest::should_panic("assertion failed: zero <= pct")) {
    (void)stats::percentile_of_sorted(std::vector<double>{1.0, 2.0}, -0.5);
}

// Any comparison with NaN is false, so NaN fails the lower bound and gets the message for negative
// values.
ORBA_TEST(nan_percentage_is_fatal, orbatest::should_panic("assertion failed: zero <= pct")) {
    (void)stats::percentile_of_sorted(std::vector<double>{1.0, 2.0}, nan);
}

ORBA_TEST(percentage_above_hundred_is_fatal,
          orbatest::should_panic("assertion failed: pct <= hundred")) {
    (void)stats::percentile_of_sorted(std::vector<double>{1.0, 2.0}, 100.5);
}

} // namespace stats_test
