// The report files: ORBA_TEST_REPORT's syntax, what a failure's message and position are taken
// from, and the escapes of each format for text that would break it.
#include <optional>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "reports/record.hpp"
#include "reports/request.hpp"
#include "reports/writers.hpp"

namespace reports {

using namespace orbatest::reports;
using orbatest::TestDesc;
using orbatest::TestName;
using orbatest::TestResult;

// "format:path,..." of the parsed requests, or "error: <text>".
std::string show(const char* text) {
    // A null text stands for the variable being unset, which the parser receives as nullopt and
    // not as an empty string.
    auto parsed = parse_report_requests(text ? std::optional<std::string>(text) : std::nullopt);
    if (!parsed) return "error: " + parsed.error();
    std::string out;
    for (const ReportRequest& r : *parsed) {
        if (!out.empty()) out += ',';
        out += std::string(format_name(r.format)) + ":" + r.path;
    }
    return out;
}

ORBA_TEST(requests_and_their_errors) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // Format names are case-sensitive, a trailing comma leaves an empty entry that is refused, and
    // two reports may not share a path even when their formats differ.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"junit:a.xml", "junit:a.xml"},
        {"tap:out/r.tap,teamcity:tc.txt,sonarqube:s.xml,json:e.json",
         "tap:out/r.tap,teamcity:tc.txt,sonarqube:s.xml,json:e.json"},
        // The path is everything after the first ":".
        {"junit:c:/x.xml", "junit:c:/x.xml"},
        {"xml:a.xml", "error: ORBA_TEST_REPORT is `xml:a.xml`: `xml` is not a format"},
        {"junit", "error: ORBA_TEST_REPORT is `junit`: `junit` has no format"},
        {"junit:", "error: ORBA_TEST_REPORT is `junit:`: the junit report has no path"},
        {"junit:a,", "error: ORBA_TEST_REPORT is `junit:a,`: `` has no format"},
        {"junit:a,tap:a", "error: ORBA_TEST_REPORT is `junit:a,tap:a`: two reports go to `a`"},
        {"JUNIT:a", "error: ORBA_TEST_REPORT is `JUNIT:a`: `JUNIT` is not a format"},
    };
    for (const Case& c : cases) {
        std::string got = show(c.text);
        // Errors end with the reminder of the syntax; compare up to it.
        if (got.starts_with("error: ")) got = got.substr(0, got.find(" (expected "));
        ORBA_ASSERT_EQ(got, c.expected, "for ", c.text ? c.text : "(unset)");
    }
}

ORBA_TEST(failure_message_and_position) {
    TestDesc desc;
    desc.name = TestName::owned_name("a::b");
    desc.source_path = "/src/t.cpp";
    desc.start_line = 7;
    // Ordinary output comes first and a note follows, so the message has to be cut out from
    // between the header line and the note.
    const std::string panic = "out\n\nthread 'a::b' (12) panicked at /src/t.cpp:42:5:\nboom\n"
                              "note: run with `ORBA_BACKTRACE=1` environment variable\n";
    const std::string check =
        "thread 'a::b' check failed at /src/u.cpp:9:1:\nassertion failed: x\n";
    struct Case {
        TestResult result;
        std::string output;
        std::string message;
        std::string file;
        std::uint64_t line;
    };
    // The first report in the output wins, so a failed check ahead of a panic supplies both
    // message and position. An unknown location keeps its message but falls back to the test's own
    // line. Without a report the result decides: the first line of a FailedMsg, or a fixed text
    // for a plain failure or a timeout.
    const Case cases[] = {
        {TestResult::Failed{}, panic, "boom", "/src/t.cpp", 42},
        {TestResult::Failed{}, check + panic, "assertion failed: x", "/src/u.cpp", 9},
        // A thread name that holds the marker itself.
        {TestResult::Failed{}, "thread 'x) panicked at y' (3) panicked at f.cpp:1:2:\nm\n", "m",
         "f.cpp", 1},
        {TestResult::Failed{}, "", "test failed", "/src/t.cpp", 7},
        {TestResult::Failed{}, "thread 'a' (1) panicked at <unknown location>:\nlost\n", "lost",
         "/src/t.cpp", 7},
        {TestResult::FailedMsg{"the test's process received signal SIGSEGV\nmore"}, "printed\n",
         "the test's process received signal SIGSEGV", "/src/t.cpp", 7},
        {TestResult::TimedFail{}, "", "time limit exceeded", "/src/t.cpp", 7},
    };
    for (const Case& c : cases) {
        const Failure failure = failure_of(c.result, c.output);
        // The position depends on the description and the output alone; the result is not passed
        // in.
        const SourcePosition position = position_of(desc, c.output);
        // Checks, not assertions, so that one wrong case does not hide those after it.
        ORBA_CHECK_EQ(failure.message, c.message, "output ", c.output);
        ORBA_CHECK_EQ(position.file, c.file, "output ", c.output);
        ORBA_CHECK_EQ(position.line, c.line, "output ", c.output);
        // The whole report keeps the output.
        ORBA_CHECK(failure.text.find(c.output) != std::string::npos);
    }
}

ORBA_TEST(escapes_of_each_format) {
    // Holds markup characters, both kinds of quotes, a newline, the end mark of a CDATA section,
    // TeamCity's bar and brackets, a control character that XML forbids and a byte that is not
    // valid UTF-8.
    const std::string nasty = "a<b>&\"c'\n]]>|[x]\x01\xff";
    // Quotes and newlines may stand in element text. The last two bytes each become U+FFFD, the
    // bytes EF BF BD.
    ORBA_ASSERT_EQ(xml_text(nasty), "a&lt;b&gt;&amp;\"c'\n]]&gt;|[x]\xEF\xBF\xBD\xEF\xBF\xBD");
    // An XML parser turns a raw newline in an attribute into a space, so it is written as a
    // character reference; the double quote would end the value.
    ORBA_ASSERT_EQ(xml_attribute(nasty),
                   "a&lt;b&gt;&amp;&quot;c'&#xA;]]&gt;|[x]\xEF\xBF\xBD\xEF\xBF\xBD");

    RunRecord run;
    run.suite_name = "suite's [1]";
    TestDesc desc;
    desc.name = TestName::owned_name("t::it's|[x]");
    desc.source_path = "f.cpp";
    desc.start_line = 3;
    run.tests.push_back(TestRecord{
        desc, TestResult::FailedMsg{"bad\nthing"}, {0, 5'000'000}, "out # not a directive\n", {}});
    const std::string tc = teamcity_report(run);
    ORBA_ASSERT(tc.find("##teamcity[testSuiteStarted name='suite|'s |[1|]']\n") == 0, tc);
    // TeamCity escapes with a bar, so the name's "|[" becomes "|||[": "||" for the bar, then "|["
    // for the bracket. The message is the first line only, while the details hold the whole
    // message and then the output.
    ORBA_ASSERT(tc.find("##teamcity[testFailed name='t::it|'s|||[x|]' message='bad' details='bad|n"
                        "thing|nout # not a directive|n']\n") != std::string::npos,
                tc);
    // The record's 5'000'000 nanoseconds, in milliseconds.
    ORBA_ASSERT(tc.find("duration='5'") != std::string::npos, tc);

    const std::string tap = tap_report(run);
    ORBA_ASSERT(tap.find("not ok 1 - t::it's|[x]\n") != std::string::npos, tap);
    ORBA_ASSERT(tap.find("  message: \"bad\"\n") != std::string::npos, tap);
    // The 2 in "|2" states the block's indentation, so a YAML reader need not infer it from the
    // first line, and spaces at the start of the output would stay part of the text.
    ORBA_ASSERT(tap.find("    got: |2\n      bad\n      thing\n      out # not a directive\n") !=
                    std::string::npos,
                tap);
    run.tests[0].desc.name = TestName::owned_name("t::hash # x");
    ORBA_ASSERT(tap_report(run).find("not ok 1 - t::hash \\# x\n") != std::string::npos);
}

// One nanosecond counts as a whole millisecond, but exactly zero stays 0. Longer times are cut,
// not rounded up: 2 s and 345'678'901 ns give 2345, not 2346.
ORBA_TEST(short_times_are_never_zero) {
    ORBA_ASSERT_EQ(millis_of({0, 0}), 0u);
    ORBA_ASSERT_EQ(millis_of({0, 1}), 1u);
    ORBA_ASSERT_EQ(millis_of({2, 345'678'901}), 2345u);
}

} // namespace reports
