// The text of a benchmark's comparison with its baseline.
#include "bench_record/change.hpp"

#include <cstdio>

#include "overloaded.hpp"

namespace orbatest::bench_record {

std::string_view verdict_word(Verdict verdict) {
    switch (verdict) {
    case Verdict::NoChange:
        return "no change";
    case Verdict::Improved:
        return "improved";
    case Verdict::Regressed:
        return "regressed";
    }
    return "no change";
}

std::string percent_text(double fraction) {
    char buffer[64];
    // Percentages of absurd values (a baseline median of 0) are still one short line.
    int size = std::snprintf(buffer, sizeof buffer, "%+.2f%%", fraction * 100.0);
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof buffer) return "+inf%";
    return std::string(buffer, static_cast<std::size_t>(size));
}

std::string comparison_text(const Comparison& comparison) {
    return std::visit(
        overloaded{
            [](const Change& c) {
                return "change: " + percent_text(c.median) + " [" + percent_text(c.low) + " " +
                       percent_text(c.high) + "] " + std::string(verdict_word(c.verdict));
            },
            [&](const NotInBaseline&) { return "change: not in baseline " + comparison.baseline; },
        },
        comparison.outcome);
}

} // namespace orbatest::bench_record
