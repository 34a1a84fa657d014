#pragma once
// The outcome of one test, and its calculation from the body's outcome.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench_record/change.hpp"
#include "bench_samples.hpp"
#include "orbatest/types.hpp"
#include "runtime/payload.hpp"
#include "time.hpp"

namespace orbatest {

// The outcome of one test or benchmark.
struct TestResult {
    struct Ok {};
    struct Failed {};
    struct FailedMsg {
        std::string message;
    };
    struct Ignored {};
    struct Bench {
        BenchSamples samples;
        // The samples behind `samples` in the order taken, and the iterations each timed; empty
        // for a body that never had code measured.
        std::vector<double> values = {};
        std::uint64_t iterations_per_sample = 0;
        // The comparison with a saved baseline, when the run compares with one.
        std::optional<bench_record::Comparison> comparison = {};
    };
    struct TimedFail {};
    using Variant = std::variant<Ok, Failed, FailedMsg, Ignored, Bench, TimedFail>;

    Variant value;

    TestResult() : value(Ok{}) {}
    template <class Case>
        requires std::is_constructible_v<Variant, Case>
    TestResult(Case c) : value(std::move(c)) {}

    // Failed, FailedMsg and TimedFail.
    bool is_failing() const {
        return std::holds_alternative<Failed>(value) || std::holds_alternative<FailedMsg>(value) ||
               std::holds_alternative<TimedFail>(value);
    }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
};

// Judges a finished body: `failure` is the caught payload (nullptr on success).
TestResult calc_result(const TestDesc& desc, const runtime::Payload* failure,
                       const std::optional<TestTimeOptions>& time_options,
                       const std::optional<TestExecTime>& exec_time);

} // namespace orbatest
