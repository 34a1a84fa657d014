#pragma once
// How a benchmark compares with its saved baseline, and the text of that comparison.

#include <string>
#include <string_view>
#include <variant>

namespace orbatest::bench_record {

// The verdict on a change of a benchmark's median.
enum class Verdict {
    NoChange,  // within the noise threshold, or not significant
    Improved,  // significantly faster, by more than the noise threshold
    Regressed, // significantly slower, by more than the noise threshold
};

// The relative change of the median (0.1 is 10 % slower) with its 95 % bootstrap confidence
// interval, the two-sided p-value of the Mann-Whitney U test, and the verdict.
struct Change {
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    double p_value = 1.0;
    Verdict verdict = Verdict::NoChange;
};

// The benchmark has no samples in the baseline.
struct NotInBaseline {};

// A benchmark's comparison with the baseline named `baseline`.
struct Comparison {
    std::string baseline;
    std::variant<Change, NotInBaseline> outcome;
};

// "no change", "improved" or "regressed".
std::string_view verdict_word(Verdict verdict);

// A fraction as a signed percentage with two decimals: "+12.31%", "-0.50%".
std::string percent_text(double fraction);

// The line shown under a benchmark's result, without a line break:
// "change: -12.31% [-13.02% -11.60%] improved" or "change: not in baseline main".
std::string comparison_text(const Comparison& comparison);

} // namespace orbatest::bench_record
