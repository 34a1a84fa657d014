#pragma once
// The benchmark runner.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "bench_samples.hpp"
#include "orbatest/bencher.hpp"
#include "runtime/channel.hpp"
#include "types.hpp"

namespace orbatest {

// A plain benchmark function or an owned, repeatedly callable benchmark callable.
using BenchBody = std::function<Outcome(Bencher&)>;

// Runs one benchmark in the calling thread, output captured unless `nocapture`, and sends its
// CompletedTest (Bench, or Failed when the body panicked or returned a failure text).
void benchmark(TestId id, const TestDesc& desc, runtime::Sender<CompletedTest> result_tx,
               bool nocapture, const BenchBody& body);

// Calls `body` with `bencher`: the body's failure text if it returned one, else the summary it
// left (absent if it never had code measured).
std::variant<std::optional<Summary>, std::string> bench(Bencher& bencher, const BenchBody& body);

// Runs a benchmark body once as a test, with a single-shot Bencher.
Outcome run_once(const BenchBody& body);

} // namespace orbatest
