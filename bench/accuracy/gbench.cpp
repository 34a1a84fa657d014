// The same three workloads timed with Google Benchmark, for comparison.
#include <benchmark/benchmark.h>

#include "workloads.hpp"

static void empty(benchmark::State &state) {
    for (auto _ : state) {
        int x = 0;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(empty);

static void sum(benchmark::State &state) {
    // Taking the reference before the loop builds the data outside the timed iterations.
    const auto &data = accuracy::sum_input();
    for (auto _ : state)
        benchmark::DoNotOptimize(accuracy::sum_once(data));
}
BENCHMARK(sum);

static void sort(benchmark::State &state) {
    const auto &data = accuracy::sort_input();
    // Each iteration sorts its own copy, so the time includes allocating and copying 1,000 ints as
    // well as sorting.
    for (auto _ : state)
        benchmark::DoNotOptimize(accuracy::sort_once(data));
}
BENCHMARK(sort);

BENCHMARK_MAIN();
