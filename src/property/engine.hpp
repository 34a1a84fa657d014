#pragma once
// Running a property's cases: one case from a source, quietly (a trial: its failure is counted,
// its report and output dropped) or for the report; and the whole search, from generated cases
// to the minimal failing one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "property/choices.hpp"
#include "property/shrink.hpp"

namespace orbatest::property {

// A property body as the engine calls it.
struct Body {
    void (*call)(void*) = nullptr;
    void* context = nullptr;
};

enum class Verdict { passed, failed, rejected };

struct CaseRun {
    Verdict verdict = Verdict::passed;
    std::vector<std::uint64_t> made; // the choices the case made
    std::string reject_reason;
};

// Runs `body` once on `source`. Quiet: failures leave no report, no output and no count behind.
// An ORBA_SKIP in the body passes on to the caller.
CaseRun run_case(const Body& body, ChoiceSource source, bool quiet);

struct SearchSettings {
    std::uint64_t seed = 0;
    std::uint32_t cases = 100;
    std::chrono::milliseconds shrink_time{10000};
    std::optional<std::vector<std::uint64_t>> first; // a stored case, tried before the others
    std::string case_note;                           // written into the output before each case
};

struct SearchResult {
    bool failed = false;
    bool gave_up = false;            // too many cases rejected
    bool from_first = false;         // the failure is the stored case's
    std::uint32_t passed = 0;        // generated cases that passed before the failure
    std::uint32_t rejected = 0;
    std::uint32_t failing_case = 0;  // the generated case that failed, from 1
    std::string reject_reason;
    ShrinkResult shrunk;             // set when failed
};

// From now on (until called with null) every draw on this thread is added to `log`, numbered
// from 1.
void log_draws_to(std::string* log);

// Runs the generated cases (quietly) and shrinks the first failure.
SearchResult search(const Body& body, const SearchSettings& settings);

// Shrinks the failing case that made `failing`.
ShrinkResult shrink_case(const Body& body, std::vector<std::uint64_t> failing,
                         std::chrono::milliseconds budget);

} // namespace orbatest::property
