// The JUnit report against in-memory sinks, byte for byte.

#include <string>

#include "formatters/junit.hpp"
#include "formatters_support.hpp"
#include "orbatest/orbatest.hpp"

namespace formatters_junit {

using namespace orbatest;
using namespace orbatest::formatters;
using namespace orbatest::formatters::testing;

namespace {

// No newline follows the declaration, and the only one in the report's framing is at the end of
// `tail`.
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view tail = "<system-out/><system-err/></testsuite></testsuites>\n";

// Builds the opening of the report for given counts. Only these three numbers vary; "errors" and
// "id" are fixed at 0.
std::string suite_open(std::size_t failures, std::size_t tests, std::size_t skipped) {
    return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
           "failures=\"" +
           std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >";
}

// The fields follow the argument order of `write_result`, so a table of these can be replayed as a
// run. The list order is the order of completion.
struct Completed {
    TestDesc desc;
    TestResult result;
    std::optional<TestExecTime> exec_time;
    std::string output;
};

// The test cases written for `completed` (everything between the suite's opening tag and the
// closing elements), checking the surrounding report too.
std::string cases_of(const std::vector<Completed>& completed, bool display_output = false) {
    auto sink = raw_sink();
    JunitFormatter f(std::move(sink.out));
    ConsoleTestState st;
    st.options.display_output = display_output;
    ORBA_ASSERT(f.write_run_start(completed.size(), std::nullopt));
    for (const Completed& c : completed) {
        ORBA_ASSERT(f.write_result(c.desc, c.result, c.exec_time, c.output, st));
    }
    // After all results have been handed over, the sink still holds only the declaration. The
    // formatter keeps the entries until `write_run_finish`, because the counts in the opening tag
    // come before them.
    ORBA_ASSERT_EQ(sink.writer->contents, declaration);
    // The suite's counts are taken from this state, not worked out from the entries. Only the
    // total is set, so `head` expects 0 failures and 0 skipped even for runs that contain failed
    // or ignored tests.
    st.total = completed.size();
    ORBA_ASSERT(f.write_run_finish(st));
    const std::string& all = sink.writer->contents;
    const std::string head = std::string(declaration) + suite_open(0, completed.size(), 0);
    ORBA_ASSERT_EQ(all.substr(0, head.size()), head);
    ORBA_ASSERT_EQ(all.substr(all.size() - tail.size()), tail);
    // What remains once both ends are cut off. The two checks above must come first, since they
    // show that the cut falls in the right places.
    return all.substr(head.size(), all.size() - head.size() - tail.size());
}

TestExecTime millis(std::uint64_t ms) { return TestExecTime{Duration::from_millis(ms)}; }

} // namespace

ORBA_TEST(example_report) {
    auto sink = raw_sink();
    JunitFormatter f(std::move(sink.out));
    ConsoleTestState st;
    ORBA_ASSERT(f.write_run_start(3, std::nullopt));
    TestDesc ignored = desc_named("a::later");
    ignored.ignore = true;
    // A start and a timeout notice are accepted but leave no trace: the sink is unchanged below,
    // and the final report has no element for them.
    ORBA_ASSERT(f.write_test_start(ignored));
    ORBA_ASSERT(f.write_timeout(ignored));
    ORBA_ASSERT(f.write_result(desc_named("a::ok_test"), TestResult::Ok{}, millis(500), "", st));
    ORBA_ASSERT(f.write_result(desc_named("a::bad"), TestResult::Failed{}, millis(10), "x", st));
    ORBA_ASSERT(f.write_result(ignored, TestResult::Ignored{}, std::nullopt, "", st));
    ORBA_ASSERT_EQ(sink.writer->contents, declaration);
    st.total = 3;
    st.passed = 1;
    st.failed = 1;
    st.ignored = 1;
    auto passed = f.write_run_finish(st);
    ORBA_ASSERT(passed);
    // The write succeeded, so the result holds a value, and that value is false because one test
    // failed.
    ORBA_ASSERT_EQ(*passed, false);
    // The ignored test has no element of its own and appears only in skipped="1", so three tests
    // are counted but two are listed.
    ORBA_ASSERT_EQ(
        sink.writer->contents,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
        "package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"3\" skipped=\"1\" >"
        "<testcase classname=\"a\" name=\"ok_test\" time=\"0.5\"/><testcase classname=\"a\" "
        "name=\"bad\" time=\"0.01\"><failure type=\"assert\"/><system-out><![CDATA[x]]>"
        "</system-out></testcase><system-out/><system-err/></testsuite></testsuites>\n");
    ORBA_ASSERT_EQ(sink.writer->flushes, std::size_t{0});
}

ORBA_TEST(run_without_tests) {
    auto sink = raw_sink();
    JunitFormatter f(std::move(sink.out));
    ConsoleTestState st;
    ORBA_ASSERT(f.write_run_start(0, std::nullopt));
    auto passed = f.write_run_finish(st);
    ORBA_ASSERT(passed);
    ORBA_ASSERT(*passed);
    ORBA_ASSERT_EQ(sink.writer->contents,
                   std::string(declaration) + suite_open(0, 0, 0) + std::string(tail));
}

ORBA_TEST(passing_test_output_only_with_display_output) {
    // One test has a time and no output, the other output and no time. A missing time is written
    // as "0", since the attribute is always present on these elements.
    const std::vector<Completed> run = {
        {desc_named("m::quiet"), TestResult::Ok{}, millis(250), ""},
        {desc_named("m::loud"), TestResult::Ok{}, std::nullopt, "hi\n"},
    };
    ORBA_ASSERT_EQ(cases_of(run, false),
                   "<testcase classname=\"m\" name=\"quiet\" time=\"0.25\"/>"
                   "<testcase classname=\"m\" name=\"loud\" time=\"0\"/>");
    // A newline is moved out of the CDATA section: the section is closed, "&#xA;" is written, and
    // a new one is opened. As "hi\n" ends with the newline, the last section is empty.
    ORBA_ASSERT_EQ(cases_of(run, true),
                   "<testcase classname=\"m\" name=\"quiet\" time=\"0.25\"/>"
                   "<testcase classname=\"m\" name=\"loud\" time=\"0\"><system-out>"
                   "<![CDATA[hi]]>&#xA;<![CDATA[]]></system-out></testcase>");
}

ORBA_TEST(failure_elements_by_case) {
    struct Case {
        Completed completed;
        std::string expected;
    };
    // A name without "::" gets the fixed class name seen here. A timed-out test loses its output,
    // unlike other failures. A benchmark takes its time from its samples, 1234.5, and not from the
    // 7 ms measured, and its output is dropped. An ignored test adds nothing.
    const Case cases[] = {
        {{desc_named("f"), TestResult::Failed{}, std::nullopt, ""},
         "<testcase classname=\"quelm\" name=\"f\" time=\"0\"><failure type=\"assert\"/>"
         "</testcase>"},
        {{desc_named("f"), TestResult::FailedMsg{"a < b & \"c\"\nnext"}, std::nullopt, "o"},
         "<testcase classname=\"quelm\" name=\"f\" time=\"0\"><failure message=\"a &lt; b "
         "&amp; &quot;c&quot;&#xA;next\" type=\"assert\"/><system-out><![CDATA[o]]>"
         "</system-out></testcase>"},
        {{desc_named("f"), TestResult::TimedFail{}, millis(1001), "printed"},
         "<testcase classname=\"quelm\" name=\"f\" time=\"1.001\"><failure type=\"timeout\"/>"
         "</testcase>"},
        {{desc_named("b::sum"), TestResult::Bench{bench_samples(1, 1, 1, 1234.5)}, millis(7), "x"},
         "<testcase classname=\"benchmark::b\" name=\"sum\" time=\"1234.5\" />"},
        {{desc_named("i"), TestResult::Ignored{}, millis(7), "x"}, ""},
    };
    for (const Case& c : cases) {
        // Each case runs as a report of its own, so an entry cannot hide behind another's text.
        ORBA_ASSERT_EQ(cases_of({c.completed}), c.expected);
    }
}

ORBA_TEST(output_that_would_end_cdata_stays_well_formed) {
    // "]]>" would close the section early, so it is split after "]]" and the ">" opens the next
    // section. "<?" is split between its two characters in the same way, and the invalid byte 0xff
    // becomes U+FFFD.
    ORBA_ASSERT_EQ(
        cases_of({{desc_named("f"), TestResult::Failed{}, std::nullopt, "a]]>b<?c\xff"}}),
        "<testcase classname=\"quelm\" name=\"f\" time=\"0\"><failure type=\"assert\"/>"
        "<system-out><![CDATA[a]]]]><![CDATA[>b<]]><![CDATA[?c\xEF\xBF\xBD]]></system-out>"
        "</testcase>");
}

ORBA_TEST(entries_in_completion_order_with_class_names_by_type) {
    // "z::last" comes first and must stay first, which shows that entries are not sorted. A unit
    // test takes its class from its path and a doc test from the text before " - ", while
    // integration and unknown tests get a fixed class and keep their whole name.
    const std::vector<Completed> run = {
        {desc_named("z::last"), TestResult::Ok{}, std::nullopt, ""},
        {desc_named("it \"x\"", TestType::IntegrationTest), TestResult::Ok{}, std::nullopt, ""},
        {desc_named("src/a.cpp - a::f (line 3)", TestType::DocTest), TestResult::Ok{},
         std::nullopt, ""},
        {desc_named("a&b", TestType::Unknown), TestResult::Ok{}, std::nullopt, ""},
    };
    ORBA_ASSERT_EQ(cases_of(run),
                   "<testcase classname=\"z\" name=\"last\" time=\"0\"/>"
                   "<testcase classname=\"integration\" name=\"it &quot;x&quot;\" time=\"0\"/>"
                   "<testcase classname=\"src/a.cpp\" name=\"a::f (line 3)\" time=\"0\"/>"
                   "<testcase classname=\"unknown\" name=\"a&amp;b\" time=\"0\"/>");
}

ORBA_TEST(finish_takes_the_results_out) {
    auto sink = raw_sink();
    JunitFormatter f(std::move(sink.out));
    ConsoleTestState st;
    // No run start is written in this test, so the expected text begins with the suite and has no
    // declaration.
    ORBA_ASSERT(f.write_result(desc_named("a::t"), TestResult::Ok{}, std::nullopt, "", st));
    ORBA_ASSERT(f.write_run_finish(st));
    // The first finish already took the entry out. The second must therefore write an empty suite
    // and not list the test again.
    ORBA_ASSERT(f.write_run_finish(st));
    ORBA_ASSERT_EQ(sink.writer->contents,
                   suite_open(0, 0, 0) + "<testcase classname=\"a\" name=\"t\" time=\"0\"/>" +
                       std::string(tail) + suite_open(0, 0, 0) + std::string(tail));
}

ORBA_TEST(write_error_ends_the_report_and_drops_the_rest) {
    // Writes: declaration, suites, suite, first test case (one write), second test case.
    auto sink = raw_sink({5});
    JunitFormatter f(std::move(sink.out));
    ConsoleTestState st;
    ORBA_ASSERT(f.write_run_start(2, std::nullopt));
    ORBA_ASSERT(f.write_result(desc_named("a::one"), TestResult::Ok{}, std::nullopt, "", st));
    ORBA_ASSERT(f.write_result(desc_named("a::two"), TestResult::Ok{}, std::nullopt, "", st));
    auto r = f.write_run_finish(st);
    ORBA_ASSERT(!r);
    ORBA_ASSERT_EQ(r.error().kind, io::ErrorKind::BrokenPipe);
    // The text stops inside the first element, before its closing "/>". Nothing of the second test
    // is written, and neither is the end of the report.
    ORBA_ASSERT_EQ(sink.writer->contents,
                   std::string(declaration) + suite_open(0, 0, 0) +
                       "<testcase classname=\"a\" name=\"one\" time=\"0\"");
    // The remaining entries were dropped with the failed report.
    ORBA_ASSERT(f.write_run_finish(st));
    // Only the end is compared, because the sink still begins with the report that was cut short.
    // An empty suite directly before the tail proves that neither test was carried over.
    ORBA_ASSERT(sink.writer->contents.ends_with(suite_open(0, 0, 0) + std::string(tail)));
}

} // namespace formatters_junit
