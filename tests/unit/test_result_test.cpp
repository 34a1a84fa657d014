// Judging a finished test body: the expected-panic decision table, the exact messages, and the
// execution-time check.

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "test_result.hpp"

namespace test_result {

using orbatest::Duration;
using orbatest::ShouldPanic;
using orbatest::TestDesc;
using orbatest::TestExecTime;
using orbatest::TestResult;
using orbatest::TestTimeOptions;
using orbatest::TestType;
using orbatest::runtime::OtherValue;
using orbatest::runtime::Payload;

// Flattens a verdict to one string so that expected results can be written as plain text in the
// tables; only FailedMsg carries its message along.
std::string describe(const TestResult& r) {
    if (r.is<TestResult::Ok>()) return "Ok";
    if (r.is<TestResult::Failed>()) return "Failed";
    if (r.is<TestResult::TimedFail>()) return "TimedFail";
    if (r.is<TestResult::Ignored>()) return "Ignored";
    if (r.is<TestResult::Bench>()) return "Bench";
    // The last alternative is taken without a check: std::get throws std::bad_variant_access if
    // the variant holds something not tested above.
    return "FailedMsg: " + std::get<TestResult::FailedMsg>(r.value).message;
}

// How the imaginary test body ended: normally, or by a panic with owned text, static text or a
// value that is not text.
enum class Body { Succeeds, OwnedText, StaticText, Integer };

// An empty optional means no panic. The text matters only for the two text bodies and is ignored
// for Succeeds and Integer.
std::optional<Payload> payload_for(Body body, const char* text) {
    switch (body) {
    case Body::Succeeds: return std::nullopt;
    case Body::OwnedText: return Payload(std::string(text));
    case Body::StaticText: return Payload(text);
    // The type name given here is the one the non-string message is expected to print; the number
    // 42 appears in no expected text.
    case Body::Integer: return Payload(OtherValue{"int", nullptr, std::any(42)});
    }
    return std::nullopt;
}

TestDesc desc_with(ShouldPanic should_panic, std::string_view source_path = "src/lib.cpp") {
    TestDesc desc;
    desc.name = orbatest::TestName::static_name("judged");
    desc.source_path = source_path;
    desc.start_line = 12;
    desc.start_col = 5;
    desc.should_panic = should_panic;
    return desc;
}

// Judges without time options or a measured time, so only the panic rules decide. The payload
// stays in a local because calc_result gets a plain pointer to it, null when the body succeeded.
std::string judge(const TestDesc& desc, Body body, const char* text = "") {
    const std::optional<Payload> payload = payload_for(body, text);
    return describe(
        orbatest::calc_result(desc, payload ? &*payload : nullptr, std::nullopt, std::nullopt));
}

ORBA_TEST(decision_table) {
    struct Row {
        ShouldPanic should_panic;
        Body body;
        const char* text;
        const char* expected;
    };
    const ShouldPanic no = ShouldPanic::no();
    const ShouldPanic yes = ShouldPanic::yes();
    const ShouldPanic needle = ShouldPanic::with_message("needle");
    // Matching is by exact, case-sensitive substring: "a Needle" and "need le" both miss "needle",
    // while an empty expected text is found in any string, even an empty one.
    const std::vector<Row> rows = {
        {no, Body::Succeeds, "", "Ok"},
        // The payload's text is not reported for a test that must not panic.
        {no, Body::OwnedText, "boom", "Failed"},
        {no, Body::StaticText, "boom", "Failed"},
        {no, Body::Integer, "", "Failed"},
        {yes, Body::OwnedText, "boom", "Ok"},
        {yes, Body::StaticText, "boom", "Ok"},
        {yes, Body::Integer, "", "Ok"},
        {yes, Body::Succeeds, "", "FailedMsg: test did not panic as expected at src/lib.cpp:12:5"},
        {needle, Body::Succeeds, "",
         "FailedMsg: test did not panic as expected at src/lib.cpp:12:5"},
        {needle, Body::OwnedText, "a needle in a haystack", "Ok"},
        {needle, Body::StaticText, "needle", "Ok"},
        {needle, Body::OwnedText, "a Needle",
         "FailedMsg: panic did not contain expected string\n"
         "      panic message: \"a Needle\"\n"
         " expected substring: \"needle\""},
        {needle, Body::StaticText, "need le",
         "FailedMsg: panic did not contain expected string\n"
         "      panic message: \"need le\"\n"
         " expected substring: \"needle\""},
        {needle, Body::Integer, "",
         "FailedMsg: expected panic with string value,\n"
         " found non-string value: `int`\n"
         "     expected substring: \"needle\""},
        {ShouldPanic::with_message(""), Body::OwnedText, "anything", "Ok"},
        {ShouldPanic::with_message(""), Body::OwnedText, "", "Ok"},
    };
    for (const Row& row : rows) {
        ORBA_ASSERT_EQ(judge(desc_with(row.should_panic), row.body, row.text),
                       std::string(row.expected), "text ", row.text);
    }
}

ORBA_TEST(did_not_panic_without_source_path_has_no_location) {
    ORBA_ASSERT_EQ(judge(desc_with(ShouldPanic::yes(), ""), Body::Succeeds),
                   std::string("FailedMsg: test did not panic as expected"));
}

ORBA_TEST(messages_quote_both_texts) {
    const TestDesc desc = desc_with(ShouldPanic::with_message("tab\there \"q\""));
    // An apostrophe stays as it is, the backslash is doubled, the newline is written as an escape,
    // and so are the bytes CC 81, which encode the combining accent U+0301.
    ORBA_ASSERT_EQ(judge(desc, Body::OwnedText, "it's a \\ and\na e\xCC\x81"),
                   std::string("FailedMsg: panic did not contain expected string\n"
                               "      panic message: \"it's a \\\\ and\\na e\\u{301}\"\n"
                               " expected substring: \"tab\\there \\\"q\\\"\""));
    ORBA_ASSERT_EQ(judge(desc, Body::Integer),
                   std::string("FailedMsg: expected panic with string value,\n"
                               " found non-string value: `int`\n"
                               "     expected substring: \"tab\\there \\\"q\\\"\""));
}

// Options whose unit-test critical time is 100 ms.
TestTimeOptions ensuring(bool ensure_time) {
    TestTimeOptions opts;
    // Unit limits differ from the others, so a lookup under the wrong kind can change the verdict.
    opts.unit = {Duration::from_millis(50), Duration::from_millis(100)};
    opts.integration = {Duration::from_millis(500), Duration::from_millis(1000)};
    opts.doctest = {Duration::from_millis(500), Duration::from_millis(1000)};
    opts.ensure_time = ensure_time;
    return opts;
}

// Like judge, but with limits and a time; either can be left out with nullopt. The default text
// contains the substring that the panics descriptor below expects, so an OwnedText body passes
// there.
std::string judge_timed(const TestDesc& desc, Body body, std::optional<TestTimeOptions> opts,
                        std::optional<Duration> time, const char* text = "needle") {
    const std::optional<Payload> payload = payload_for(body, text);
    std::optional<TestExecTime> exec_time;
    if (time) exec_time = TestExecTime{*time};
    return describe(orbatest::calc_result(desc, payload ? &*payload : nullptr, opts, exec_time));
}

ORBA_TEST(time_check_applies_only_to_passing_tests) {
    const TestDesc plain = desc_with(ShouldPanic::no());
    const TestDesc panics = desc_with(ShouldPanic::with_message("needle"));
    const Duration critical = Duration::from_millis(100);
    // One nanosecond short of the 100 ms limit, which is 100,000,000 ns.
    const Duration just_below = {0, 99'999'999};
    const Duration long_time = Duration::from_secs(1000);

    // Reaching the critical time exactly counts as exceeding it.
    ORBA_ASSERT_EQ(judge_timed(plain, Body::Succeeds, ensuring(true), critical),
                   std::string("TimedFail"));
    ORBA_ASSERT_EQ(judge_timed(plain, Body::Succeeds, ensuring(true), just_below),
                   std::string("Ok"));
    // An expected panic counts as a pass, so it is subject to the time check as well.
    ORBA_ASSERT_EQ(judge_timed(panics, Body::OwnedText, ensuring(true), long_time),
                   std::string("TimedFail"));
    // 1000 s is far over the limit, but without ensure_time it does not change the verdict.
    ORBA_ASSERT_EQ(judge_timed(plain, Body::Succeeds, ensuring(false), long_time),
                   std::string("Ok"));
    ORBA_ASSERT_EQ(judge_timed(plain, Body::Succeeds, ensuring(true), std::nullopt),
                   std::string("Ok"));
    ORBA_ASSERT_EQ(judge_timed(plain, Body::Succeeds, std::nullopt, long_time), std::string("Ok"));
    // Failures keep their verdict whatever the time.
    ORBA_ASSERT_EQ(judge_timed(plain, Body::OwnedText, ensuring(true), long_time),
                   std::string("Failed"));
    ORBA_ASSERT_EQ(judge_timed(panics, Body::Succeeds, ensuring(true), long_time),
                   std::string("FailedMsg: test did not panic as expected at src/lib.cpp:12:5"));
}

ORBA_TEST(time_check_uses_the_threshold_of_the_kind) {
    TestDesc integration = desc_with(ShouldPanic::no());
    // The integration limit is 1000 ms: 999 ms passes, while 1 s equals the limit and fails. Under
    // the unit limit of 100 ms the first case would already fail.
    integration.test_type = TestType::IntegrationTest;
    ORBA_ASSERT_EQ(judge_timed(integration, Body::Succeeds, ensuring(true), Duration::from_millis(999)),
                   std::string("Ok"));
    ORBA_ASSERT_EQ(judge_timed(integration, Body::Succeeds, ensuring(true), Duration::from_secs(1)),
                   std::string("TimedFail"));
    TestDesc unknown = desc_with(ShouldPanic::no());
    unknown.test_type = TestType::Unknown;
    // Unknown has no entry in the options; its limit is 120 s. The outer braces build the optional
    // and the inner ones a Duration one nanosecond short of that.
    ORBA_ASSERT_EQ(judge_timed(unknown, Body::Succeeds, ensuring(true), {{119, 999'999'999}}),
                   std::string("Ok"));
    ORBA_ASSERT_EQ(judge_timed(unknown, Body::Succeeds, ensuring(true), Duration::from_secs(120)),
                   std::string("TimedFail"));
}

} // namespace test_result
