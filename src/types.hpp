#pragma once
// The harness side of the test model: the run list, ids and the message a finished test sends.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orbatest/types.hpp"
#include "test_result.hpp"
#include "time.hpp"

namespace orbatest {

// What a run or a listing receives: owned tests and whether they are sorted by name.
struct TestList {
    std::vector<TestDescAndFn> tests;
    bool sorted_by_name = false;
};

// The identifier a run gives each test, from 0 upward in run-list order.
struct TestId {
    std::size_t value = 0;
    friend bool operator==(TestId, TestId) = default;
    friend auto operator<=>(TestId, TestId) = default;
};

// The message in which a finished test reports to the scheduler: plain values only (the
// scheduler keeps the test's description), so that it can come from a thread of this process or
// from another process.
struct CompletedTest {
    TestId id;
    TestResult result;
    std::optional<TestExecTime> exec_time;
    std::string stdout_bytes; // captured output (bytes, not necessarily UTF-8)
    // Set for a test that skipped itself: its reason (empty when none was given), text that lives
    // as long as the process. The scheduler reports it as the test's ignore message.
    std::optional<std::string_view> skip_reason;
};

// Turns one registry entry into an owned test; a body other than StaticTest or StaticBench is a
// fatal error.
TestDescAndFn make_owned_test(const TestDescAndFn& entry);

// Converts the whole registry, in order, into a list marked as sorted by name.
TestList make_test_list(std::span<const TestDescAndFn* const> registry);

} // namespace orbatest

template <>
struct std::hash<orbatest::TestId> {
    std::size_t operator()(orbatest::TestId id) const noexcept { return id.value; }
};
