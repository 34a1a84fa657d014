// The JSON event stream against in-memory sinks, byte for byte.

#include <string>

#include "formatters/json.hpp"
#include "formatters_support.hpp"
#include "orbatest/orbatest.hpp"

namespace formatters_json {

using namespace orbatest;
using namespace orbatest::formatters;
using namespace orbatest::formatters::testing;

namespace {

// The text one call writes, checked to arrive in exactly one write and without a flush.
template <class Call>
std::string one_line(Call&& call, const std::set<std::size_t>& failing = {}) {
    // `failing` lists the writes that are to fail, counted from 1. The writer stays reachable
    // through `sink` after its output side has moved into the formatter, which is how the text is
    // read back.
    auto sink = raw_sink(failing);
    JsonFormatter f(std::move(sink.out));
    // Only the success of the write is checked here. `write_run_finish` returns a bool inside its
    // result, and a false there means a failed run, not a failed write, so it still passes this
    // line.
    ORBA_ASSERT(call(f));
    // A line that arrived in two pieces would fail here even if its text were right: each event
    // has to reach the sink whole.
    ORBA_ASSERT_EQ(sink.writer->chunks.size(), std::size_t{1});
    ORBA_ASSERT_EQ(sink.writer->flushes, std::size_t{0});
    return sink.writer->contents;
}

std::string result_line(const TestDesc& desc, const TestResult& result,
                        std::optional<TestExecTime> exec_time = std::nullopt,
                        std::string_view output = "", bool display_output = false) {
    // Each call gets a fresh state in which only the display option is set, so no counts from
    // earlier results can affect the line.
    ConsoleTestState st;
    st.options.display_output = display_output;
    return one_line(
        [&](JsonFormatter& f) { return f.write_result(desc, result, exec_time, output, st); });
}

TestExecTime millis(std::uint64_t ms) { return TestExecTime{Duration::from_millis(ms)}; }

} // namespace

ORBA_TEST(example_lines) {
    ORBA_ASSERT_EQ(one_line([](JsonFormatter& f) { return f.write_run_start(2, 7); }),
                   "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2, "
                   "\"shuffle_seed\": 7 }\n");
    ORBA_ASSERT_EQ(
        one_line([](JsonFormatter& f) { return f.write_test_start(desc_named("tests::a")); }),
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"tests::a\" }\n");
    ORBA_ASSERT_EQ(
        one_line([](JsonFormatter& f) { return f.write_timeout(desc_named("tests::a")); }),
        "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"tests::a\" }\n");
    ORBA_ASSERT_EQ(result_line(desc_named("tests::a"), TestResult::Ok{}),
                   "{ \"type\": \"test\", \"name\": \"tests::a\", \"event\": \"ok\" }\n");
    ORBA_ASSERT_EQ(result_line(desc_named("tests::b"), TestResult::FailedMsg{"bad"},
                               std::nullopt, "boom\n"),
                   "{ \"type\": \"test\", \"name\": \"tests::b\", \"event\": \"failed\", "
                   "\"stdout\": \"boom\\n\", \"message\": \"bad\" }\n");
    // Times are written in seconds, so 1500 ms becomes 1.5. Running over the limit is reported as
    // an ordinary "failed" event, told apart only by its reason.
    ORBA_ASSERT_EQ(result_line(desc_named("tests::c"), TestResult::TimedFail{}, millis(1500)),
                   "{ \"type\": \"test\", \"name\": \"tests::c\", \"event\": \"failed\", "
                   "\"exec_time\": 1.5, \"reason\": \"time limit exceeded\" }\n");
    // The deviation is the distance between the second and third arguments: 52.5 - 10 = 42.5. The
    // throughput member comes from the last argument, 12, and is missing from the lines below
    // where none is given.
    ORBA_ASSERT_EQ(result_line(desc_named("benches::sum"),
                               TestResult::Bench{bench_samples(1500, 10, 52.5, 0, 12)}),
                   "{ \"type\": \"bench\", \"name\": \"benches::sum\", \"median\": 1500, "
                   "\"deviation\": 42.5, \"mib_per_second\": 12 }\n");
    // Compared with a baseline: the comparison's members follow.
    TestResult::Bench compared{bench_samples(1500, 10, 52.5, 0)};
    // The four numbers come out in the order given here: change, lower bound, upper bound and
    // p-value.
    compared.comparison = bench_record::Comparison{
        "main", bench_record::Change{-0.125, -0.25, 0.5, 0.001, bench_record::Verdict::Improved}};
    ORBA_ASSERT_EQ(result_line(desc_named("benches::sum"), compared),
                   "{ \"type\": \"bench\", \"name\": \"benches::sum\", \"median\": 1500, "
                   "\"deviation\": 42.5, \"baseline\": \"main\", \"verdict\": \"improved\", "
                   "\"change\": -0.125, \"change_low\": -0.25, \"change_high\": 0.5, "
                   "\"p_value\": 0.001 }\n");
    // A benchmark that the baseline lacks has no numbers to report, so the line ends after the
    // verdict. The quote in the baseline's name checks that this member is escaped too.
    compared.comparison = bench_record::Comparison{"v\"2", bench_record::NotInBaseline{}};
    ORBA_ASSERT_EQ(result_line(desc_named("benches::sum"), compared),
                   "{ \"type\": \"bench\", \"name\": \"benches::sum\", \"median\": 1500, "
                   "\"deviation\": 42.5, \"baseline\": \"v\\\"2\", "
                   "\"verdict\": \"not in baseline\" }\n");
    // Two failures are enough to make the event "failed", whatever has passed. The counts not set
    // here are still written, as 0, and 4 ms becomes 0.004.
    ConsoleTestState st;
    st.passed = 1;
    st.failed = 2;
    st.measured = 1;
    st.exec_time = TestSuiteExecTime{Duration::from_millis(4)};
    // `one_line` returns only the text, so the lambda carries the verdict out through this
    // variable. It starts empty so that a failed write cannot be mistaken for a verdict.
    std::optional<bool> passed;
    ORBA_ASSERT_EQ(one_line([&](JsonFormatter& f) {
                       auto r = f.write_run_finish(st);
                       if (r) passed = *r;
                       return r;
                   }),
                   "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2, "
                   "\"ignored\": 0, \"measured\": 1, \"filtered_out\": 0, \"exec_time\": 0.004 }\n");
    ORBA_ASSERT_EQ(passed, std::optional<bool>(false));
}

ORBA_TEST(result_events_by_case) {
    TestDesc ignored = desc_named("t::i");
    ignored.ignore = true;
    // Copied after `ignore` is set, so the two descriptors differ only in the reason. Without a
    // reason the event has no "message" member at all, not an empty one.
    TestDesc with_reason = ignored;
    with_reason.ignore_message = "say \"later\"";
    struct Case {
        TestDesc desc;
        TestResult result;
        std::string expected;
    };
    // In the benchmark row equal bounds give a deviation of 0, which is written, while a
    // throughput of 0 is left out of the line.
    const Case cases[] = {
        {desc_named("t::f"), TestResult::Failed{},
         "{ \"type\": \"test\", \"name\": \"t::f\", \"event\": \"failed\" }\n"},
        {ignored, TestResult::Ignored{},
         "{ \"type\": \"test\", \"name\": \"t::i\", \"event\": \"ignored\" }\n"},
        {with_reason, TestResult::Ignored{},
         "{ \"type\": \"test\", \"name\": \"t::i\", \"event\": \"ignored\", "
         "\"message\": \"say \\\"later\\\"\" }\n"},
        {desc_named("t::m"), TestResult::FailedMsg{"line 1\nline 2"},
         "{ \"type\": \"test\", \"name\": \"t::m\", \"event\": \"failed\", "
         "\"message\": \"line 1\\nline 2\" }\n"},
        {desc_named("b"), TestResult::Bench{bench_samples(0.25, 1, 1, 0, 0)},
         "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 0.25, \"deviation\": 0 }\n"},
    };
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(result_line(c.desc, c.result), c.expected);
    }
}

ORBA_TEST(captured_output_only_by_the_rule) {
    struct Case {
        TestResult result;
        std::string_view output;
        bool display_output;
        bool reported;
    };
    // Output is reported when it is not empty and either the test did something other than pass or
    // the display option is on. Empty output is left out even when display is asked for, and an
    // ignored result counts as not passed.
    const Case cases[] = {
        {TestResult::Ok{}, "out", false, false},
        {TestResult::Ok{}, "out", true, true},
        {TestResult::Ok{}, "", true, false},
        {TestResult::Failed{}, "out", false, true},
        {TestResult::Failed{}, "", false, false},
        {TestResult::TimedFail{}, "out", false, true},
        {TestResult::Ignored{}, "out", false, true},
    };
    for (const Case& c : cases) {
        const std::string line =
            result_line(desc_named("t"), c.result, std::nullopt, c.output, c.display_output);
        ORBA_ASSERT_EQ(line.find("\"stdout\": \"out\"") != std::string::npos, c.reported,
                       "line ", line);
        // Looks for the bare key as well, so that an unreported case cannot slip through with an
        // empty or different "stdout" value, which the check above would not notice.
        ORBA_ASSERT_EQ(line.find("stdout") != std::string::npos, c.reported, "line ", line);
    }
}

ORBA_TEST(escapes_in_names_and_output) {
    // Quote, backslash and tab are escaped, while the two bytes of a valid UTF-8 character and the
    // slash pass through unchanged.
    ORBA_ASSERT_EQ(result_line(desc_named("a\"b\\c\td\xC3\xA9/"), TestResult::Ok{}),
                   "{ \"type\": \"test\", \"name\": \"a\\\"b\\\\c\\td\xC3\xA9/\", "
                   "\"event\": \"ok\" }\n");
    ORBA_ASSERT_EQ(result_line(desc_named("t"), TestResult::Failed{}, std::nullopt,
                               std::string_view("\x1b[1m\x7f\x00\xff!", 8)),
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", "
                   "\"stdout\": \"\\u001b[1m\\u007f\\u0000\xEF\xBF\xBD!\" }\n");
}

ORBA_TEST(listing_lines) {
    // Quotes and backslashes are put into the name, the reason and the path, so that each of these
    // members has its own escaping checked.
    TestDesc desc = desc_named("tests::\"q\"");
    desc.ignore = true;
    desc.ignore_message = "not \"yet\"";
    desc.source_path = "src\\lib.cpp";
    desc.start_line = 3;
    desc.start_col = 4;
    desc.end_line = 5;
    desc.end_col = 6;
    ORBA_ASSERT_EQ(one_line([](JsonFormatter& f) { return f.write_discovery_start(); }),
                   "{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
    ORBA_ASSERT_EQ(
        one_line([&](JsonFormatter& f) { return f.write_test_discovered(desc, "benchmark"); }),
        "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"tests::\\\"q\\\"\", "
        "\"ignore\": true, \"ignore_message\": \"not \\\"yet\\\"\", "
        "\"source_path\": \"src\\\\lib.cpp\", \"start_line\": 3, \"start_col\": 4, "
        "\"end_line\": 5, \"end_col\": 6 }\n");
    // The kind passed in becomes the "type". Members that were never set are still written, as ""
    // or 0, unlike in result events, where a missing reason removes its member.
    ORBA_ASSERT_EQ(
        one_line([](JsonFormatter& f) { return f.write_test_discovered(desc_named("x"), "test"); }),
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"x\", \"ignore\": false, "
        "\"ignore_message\": \"\", \"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, "
        "\"end_line\": 0, \"end_col\": 0 }\n");
    // The total is tests plus benchmarks, 2 + 1 = 3. The ignored count is reported beside it and
    // not added, since those entries are already among the others.
    ConsoleTestDiscoveryState ds;
    ds.tests = 2;
    ds.benchmarks = 1;
    ds.ignored = 1;
    ORBA_ASSERT_EQ(one_line([&](JsonFormatter& f) { return f.write_discovery_finish(ds); }),
                   "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, "
                   "\"benchmarks\": 1, \"total\": 3, \"ignored\": 1 }\n");
}

ORBA_TEST(run_without_tests_writes_two_lines) {
    auto sink = raw_sink();
    JsonFormatter f(std::move(sink.out));
    ConsoleTestState st;
    // With no seed the "shuffle_seed" member is left out, and with no time in the state so is
    // "exec_time". A run without tests has no failures, so it ends as "ok".
    ORBA_ASSERT(f.write_run_start(0, std::nullopt));
    auto passed = f.write_run_finish(st);
    ORBA_ASSERT(passed);
    ORBA_ASSERT(*passed);
    ORBA_ASSERT_EQ(sink.writer->contents,
                   "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
                   "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, "
                   "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 }\n");
}

ORBA_TEST(write_error_is_returned) {
    // The very first write is set to fail. The error has to come back to the caller with its kind
    // intact, and nothing may have reached the sink.
    auto sink = raw_sink({1});
    JsonFormatter f(std::move(sink.out));
    auto r = f.write_run_start(0, std::nullopt);
    ORBA_ASSERT(!r);
    ORBA_ASSERT_EQ(r.error().kind, io::ErrorKind::BrokenPipe);
    ORBA_ASSERT_EQ(sink.writer->contents, "");
}

} // namespace formatters_json
