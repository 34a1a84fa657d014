/*
 * Turns what a test body did into its verdict in two stages. The first compares the caught
 * failure, or its absence, with what the test's should_panic setting expects. The second looks at
 * the execution time, and only for a test that passed the first, so a slow failing test keeps its
 * original failure and message.
 */
#include "test_result.hpp"

#include "unicode/quote.hpp"

namespace orbatest {

namespace {

// Appends the position only when a source path is known, as in "test did not panic as expected at
// a.cpp:12:5".
std::string did_not_panic_message(const TestDesc& desc) {
    std::string msg = "test did not panic as expected";
    if (!desc.source_path.empty()) {
        msg += " at ";
        msg += desc.source_path;
        msg += ':';
        msg += std::to_string(desc.start_line);
        msg += ':';
        msg += std::to_string(desc.start_col);
    }
    return msg;
}

// The verdict on a failure of a test that expects one whose text contains `expected`.
TestResult judge_expected_message(const runtime::Payload& failure, std::string_view expected) {
    // A payload without text cannot be searched, so it fails below even when the expected text is
    // empty.
    if (const std::optional<std::string_view> text = failure.text()) {
        // Byte-exact substring search; an empty expected text is found everywhere.
        if (text->find(expected) != std::string_view::npos) return TestResult::Ok{};
        return TestResult::FailedMsg{"panic did not contain expected string\n      panic message: " +
                                     unicode::quoted(*text) +
                                     "\n expected substring: " + unicode::quoted(expected)};
    }
    return TestResult::FailedMsg{"expected panic with string value,\n found non-string value: `" +
                                 failure.type_name() + "`\n     expected substring: " +
                                 unicode::quoted(expected)};
}

TestResult provisional_result(const TestDesc& desc, const runtime::Payload* failure) {
    // The cases that expect a failure break out of the switch when none came, and share the
    // message after it.
    switch (desc.should_panic.kind) {
    case ShouldPanic::Kind::No:
        return failure ? TestResult(TestResult::Failed{}) : TestResult(TestResult::Ok{});
    case ShouldPanic::Kind::Yes:
        if (failure) return TestResult::Ok{};
        break;
    case ShouldPanic::Kind::YesWithMessage:
        if (failure) return judge_expected_message(*failure, desc.should_panic.message);
        break;
    }
    return TestResult::FailedMsg{did_not_panic_message(desc)};
}

} // namespace

TestResult calc_result(const TestDesc& desc, const runtime::Payload* failure,
                       const std::optional<TestTimeOptions>& time_options,
                       const std::optional<TestExecTime>& exec_time) {
    TestResult result = provisional_result(desc, failure);
    if (!result.is<TestResult::Ok>()) return result;
    // Time counts only when options were given, a time was measured and enforcement is on.
    // Reaching the critical limit then turns Ok into TimedFail.
    if (time_options && exec_time && time_options->ensure_time &&
        time_options->is_critical(desc, *exec_time)) {
        return TestResult::TimedFail{};
    }
    return result;
}

} // namespace orbatest
