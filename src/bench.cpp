// Placeholder until the benchmark runner is written.
#include "bench.hpp"

#include <cstdio>

namespace orbatest {

void benchmark(TestId id, TestDesc desc, runtime::Sender<CompletedTest> result_tx, bool,
               const BenchBody&) {
    result_tx.send(CompletedTest{id, std::move(desc), TestResult::Failed{}, std::nullopt, {}});
}

std::variant<std::optional<Summary>, std::string> bench(Bencher& bencher, const BenchBody& body) {
    Outcome o = body(bencher);
    if (!o) return std::move(o).take_failure_text();
    return bencher.summary;
}

Outcome run_once(const BenchBody& body) {
    Bencher b(BenchMode::SingleShot);
    return body(b);
}

std::string fmt_bench_samples(const BenchSamples&) {
    return {};
}

std::string fmt_thousands_sep(double n, char) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", n);
    return buf;
}

namespace detail {
BenchPolicy::BenchPolicy() = default;
std::uint64_t BenchPolicy::next_batch() {
    return samples_.empty() ? 1 : 0;
}
void BenchPolicy::record(std::uint64_t iterations, std::uint64_t nanos) {
    samples_.push_back(static_cast<double>(nanos) / static_cast<double>(iterations));
}
} // namespace detail

} // namespace orbatest
