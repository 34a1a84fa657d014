// The terse formatter against in-memory sinks, byte for byte.

#include <string>

#include "formatters/terse.hpp"
#include "formatters_support.hpp"
#include "orbatest/orbatest.hpp"

namespace formatters_terse {

using namespace orbatest;
using namespace orbatest::formatters;
using namespace orbatest::formatters::testing;

namespace {

std::string dots(std::size_t n) { return std::string(n, '.'); }

// Checks only that the write succeeded. The state is passed as const and never updated here, so a
// test that also calls write_run_finish has to fill in the summary counts itself.
void pass(TerseFormatter& f, const ConsoleTestState& st, const std::string& name = "t") {
    ORBA_ASSERT(f.write_result(desc_named(name), TestResult::Ok{}, std::nullopt, "", st));
}

// Leaves st.failures empty as well, so a test that wants the name in the closing list adds the
// entry by hand.
void fail(TerseFormatter& f, const ConsoleTestState& st, const std::string& name) {
    ORBA_ASSERT(f.write_result(desc_named(name), TestResult::Failed{}, std::nullopt, "", st));
}

} // namespace

// Follows one run from start to summary. The first 87 passes fill a row, which ends in 87/200. The
// next 12 leave an open row, so the failure first prints 99/200 and then takes a line of its own.
// The failure counts as a result without using up a column: the next full row ends at 99 + 1 + 87
// = 187, and 13 dots remain.
ORBA_TEST(two_hundred_tests_with_one_failure) {
    auto sink = raw_sink();
    // The formatter takes over the sink, while sink.writer keeps pointing at the writer inside it.
    // Read the contents while f is alive.
    TerseFormatter f(std::move(sink.out), false, 0, true);
    ConsoleTestState st;
    ORBA_ASSERT(f.write_run_start(200, std::nullopt));
    for (int i = 0; i < 99; ++i) pass(f, st);
    fail(f, st, "tests::boom");
    for (int i = 0; i < 100; ++i) pass(f, st);
    // Set only after the results are written: the 200 in the progress counts comes from
    // write_run_start, whereas the summary line takes its figures from this state.
    st.total = 200;
    st.passed = 199;
    st.failed = 1;
    st.failures.emplace_back(desc_named("tests::boom"), "");
    auto ok = f.write_run_finish(st);
    // The result has two layers: whether the writes succeeded, and, inside it, whether the run
    // passed. A failed run is still a successful write, so the two are checked separately.
    ORBA_ASSERT(ok);
    ORBA_ASSERT_EQ(*ok, false);
    ORBA_ASSERT_EQ(sink.writer->contents,
                   "\nrunning 200 tests\n" + dots(87) + " 87/200\n" + dots(12) + " 99/200\n" +
                       "tests::boom --- FAILED\n" + dots(87) + " 187/200\n" + dots(13) +
                       "\nfailures:\n\nfailures:\n    tests::boom\n" +
                       "\ntest result: FAILED. 199 passed; 1 failed; 0 ignored; 0 measured; "
                       "0 filtered out\n\n");
}

// Pins the edge of the row. 86 dots print no count, the 87th brings one at once, even as the last
// result, and the 88th starts a new row. The summary opens with a line feed in each case: it ends
// an open row after 86 dots, but shows as a blank line after 87, where the count has already ended
// the row.
ORBA_TEST(progress_count_at_the_row_width) {
    struct Case {
        std::size_t passing;
        std::string expected;
    };
    const Case cases[] = {
        {86, dots(86)},
        {87, dots(87) + " 87/87\n"},
        {88, dots(87) + " 87/88\n."},
        {175, dots(87) + " 87/175\n" + dots(87) + " 174/175\n."},
    };
    for (const Case& c : cases) {
        auto sink = raw_sink();
        TerseFormatter f(std::move(sink.out), false, 0, false);
        ConsoleTestState st;
        ORBA_ASSERT(f.write_run_start(c.passing, std::nullopt));
        for (std::size_t i = 0; i < c.passing; ++i) pass(f, st);
        // The formatter's own progress counter does not feed the summary, so without this line it
        // would report 0 passed.
        st.passed = c.passing;
        ORBA_ASSERT(f.write_run_finish(st));
        const std::string head = "\nrunning " + std::to_string(c.passing) + " tests\n";
        ORBA_ASSERT_EQ(sink.writer->contents,
                       head + c.expected + "\ntest result: ok. " + std::to_string(c.passing) +
                           " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n",
                       "with ", c.passing, " passing tests");
    }
}

// Results that get a line of their own print the count only if a dot or an i is waiting on the
// current line. The first failure finds nothing to close. The second follows five dots and prints
// 6/9, one failure plus five passes. The third again starts on a fresh line and prints no count.
ORBA_TEST(progress_count_before_a_failure_only_when_the_line_is_open) {
    auto sink = raw_sink();
    TerseFormatter f(std::move(sink.out), false, 0, true);
    ConsoleTestState st;
    ORBA_ASSERT(f.write_run_start(9, std::nullopt));
    fail(f, st, "a::first");
    for (int i = 0; i < 5; ++i) pass(f, st);
    fail(f, st, "a::second");
    fail(f, st, "a::third");
    // Opens a row with a single i, so the next failure has to close it: 1 + 5 + 2 + 1 = 9 results
    // so far, hence 9/9.
    ORBA_ASSERT(f.write_result(desc_named("a::ign"), TestResult::Ignored{}, std::nullopt, "", st));
    // Neither the message nor the captured output shows up in the progress lines; this variant
    // prints the same FAILED line as a plain failure.
    ORBA_ASSERT(f.write_result(desc_named("a::msg"), TestResult::FailedMsg{"why"}, std::nullopt,
                               "out", st));
    ORBA_ASSERT(
        f.write_result(desc_named("a::slow"), TestResult::TimedFail{}, std::nullopt, "", st));
    ORBA_ASSERT_EQ(sink.writer->contents, "\nrunning 9 tests\n"
                                          "a::first --- FAILED\n"
                                          "..... 6/9\n"
                                          "a::second --- FAILED\n"
                                          "a::third --- FAILED\n"
                                          "i 9/9\n"
                                          "a::msg --- FAILED\n"
                                          "a::slow --- FAILED\n");
}

// A second run start replaces the total but resets neither the number of results nor the open row.
// After two dots, the failure therefore prints 2/1: two results counted so far against the new
// total of one.
ORBA_TEST(run_start_keeps_the_counters) {
    auto sink = raw_sink();
    TerseFormatter f(std::move(sink.out), false, 0, true);
    ConsoleTestState st;
    ORBA_ASSERT(f.write_run_start(3, std::nullopt));
    pass(f, st);
    pass(f, st);
    // The seed is printed only when one is given, and a total of one gives the singular "test".
    ORBA_ASSERT(f.write_run_start(1, 42));
    fail(f, st, "x");
    ORBA_ASSERT_EQ(sink.writer->contents, "\nrunning 3 tests\n.."
                                          "\nrunning 1 test (shuffle seed: 42)\n"
                                          " 2/1\nx --- FAILED\n");
}

// Colour needs both a terminal sink and the colour argument. The three blocks try both together,
// then each without the other, and only the first may contain markers.
ORBA_TEST(colour_only_on_a_terminal_with_colour_on) {
    {
        // There is no write_run_start here, so the total stays 0 and the count reads 2/0. The
        // markers wrap just the dot, the i and the word FAILED, never the count or the test name.
        auto sink = terminal_sink();
        TerseFormatter f(std::move(sink.out), true, 0, true);
        ConsoleTestState st;
        pass(f, st);
        ORBA_ASSERT(
            f.write_result(desc_named("i"), TestResult::Ignored{}, std::nullopt, "", st));
        fail(f, st, "bad");
        // st.failures stays empty although failed is 1, so both failure headings appear with no
        // names below them.
        st.failed = 1;
        st.passed = 1;
        st.ignored = 1;
        ORBA_ASSERT(f.write_run_finish(st));
        ORBA_ASSERT_EQ(sink.terminal->contents,
                       "[fg 2].[reset][fg 3]i[reset] 2/0\n"
                       "bad --- [fg 1]FAILED[reset]\n"
                       "\nfailures:\n\nfailures:\n"
                       "\ntest result: [fg 1]FAILED[reset]. 1 passed; 1 failed; 1 ignored; "
                       "0 measured; 0 filtered out\n\n");
    }
    {
        auto sink = terminal_sink();
        TerseFormatter f(std::move(sink.out), false, 0, true);
        ConsoleTestState st;
        pass(f, st);
        ORBA_ASSERT_EQ(sink.terminal->contents, ".");
    }
    {
        // A raw sink ignores the colour argument. The summary says 0 passed after one dot because
        // st.passed was not set.
        auto sink = raw_sink();
        TerseFormatter f(std::move(sink.out), true, 0, true);
        ConsoleTestState st;
        pass(f, st);
        ORBA_ASSERT(f.write_run_finish(st));
        ORBA_ASSERT_EQ(sink.writer->contents,
                       ".\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
                       "0 filtered out\n\n");
    }
}

// Output has to appear while tests are still running, so each piece is followed by its own flush
// rather than one flush per result.
ORBA_TEST(every_piece_is_flushed) {
    auto sink = raw_sink();
    TerseFormatter f(std::move(sink.out), false, 0, true);
    ConsoleTestState st;
    pass(f, st);
    fail(f, st, "x");
    // The dot; the count, the name, FAILED and the line feed.
    ORBA_ASSERT_EQ(sink.writer->flushes, std::size_t{5});
    // As many chunks as flushes: a piece split into more writes, or two pieces joined into one,
    // would change this number even if the text stayed the same.
    ORBA_ASSERT_EQ(sink.writer->chunks.size(), std::size_t{5});
}

// Covers the optional parts of the summary in one state: the successes section, captured output,
// sorted names, replaced bytes and the suite time.
ORBA_TEST(summary_sections_and_suite_time) {
    auto sink = raw_sink();
    TerseFormatter f(std::move(sink.out), false, 0, true);
    ConsoleTestState st;
    st.options.display_output = true;
    st.passed = 2;
    st.failed = 2;
    st.filtered_out = 3;
    // Added in reverse order to show that the names are sorted for printing. s::b has no output
    // and so gets no stdout block, but it is still listed by name.
    st.not_failures.emplace_back(desc_named("s::b"), "");
    st.not_failures.emplace_back(desc_named("s::a"), "hello\n");
    // A byte that is not valid UTF-8 is printed as U+FFFD, the bytes EF BF BD, so the summary
    // stays valid text. The missing final line feed is supplied after the output.
    st.failures.emplace_back(desc_named("f::z"), "bad \xff byte");
    st.failures.emplace_back(desc_named("f::y"), "");
    // Appears nowhere in the expected text, neither name nor output: the failures section is built
    // from st.failures alone.
    st.time_failures.emplace_back(desc_named("f::slow"), "ignored output");
    // Having a suite time is what adds "finished in" to the result line; the other tests leave it
    // unset and their line ends after the filtered count.
    st.exec_time = TestSuiteExecTime{Duration::from_millis(1500)};
    auto ok = f.write_run_finish(st);
    ORBA_ASSERT(ok);
    ORBA_ASSERT_EQ(*ok, false);
    ORBA_ASSERT_EQ(sink.writer->contents,
                   "\nsuccesses:\n\n---- s::a stdout ----\nhello\n\n\nsuccesses:\n"
                   "    s::a\n    s::b\n"
                   "\nfailures:\n\n---- f::z stdout ----\nbad \xEF\xBF\xBD byte\n"
                   "\nfailures:\n    f::y\n    f::z\n"
                   "\ntest result: FAILED. 2 passed; 2 failed; 0 ignored; 0 measured; "
                   "3 filtered out; finished in " +
                       st.exec_time->to_string() + "\n\n");
}

// The failures section depends on the run having failed, not on there being names to list. With
// only a time failure recorded, both headings are printed and nothing follows them.
ORBA_TEST(only_time_failures_print_an_empty_failures_section) {
    auto sink = raw_sink();
    TerseFormatter f(std::move(sink.out), false, 0, true);
    ConsoleTestState st;
    st.failed = 1;
    st.time_failures.emplace_back(desc_named("slow"), "");
    ORBA_ASSERT(f.write_run_finish(st));
    ORBA_ASSERT_EQ(sink.writer->contents,
                   "\nfailures:\n\nfailures:\n"
                   "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; "
                   "0 filtered out\n\n");
}

// The extra line after the summary needs two things: a run of exactly one test and an ignore
// message. Each of the other two cases takes one of them away.
ORBA_TEST(single_ignored_test_line) {
    struct Case {
        std::size_t total;
        bool with_message;
        bool expect_line;
    };
    const Case cases[] = {{1, true, true}, {1, false, false}, {2, true, false}};
    for (const Case& c : cases) {
        auto sink = raw_sink();
        TerseFormatter f(std::move(sink.out), false, 0, true);
        ConsoleTestState st;
        // The total reaches the formatter only here, as st.total is never set. In the third case
        // two tests are announced and one result is written, which is enough to suppress the line.
        ORBA_ASSERT(f.write_run_start(c.total, std::nullopt));
        TestDesc desc = desc_named("m::later");
        desc.ignore = true;
        if (c.with_message) desc.ignore_message = "not ready";
        ORBA_ASSERT(f.write_result(desc, TestResult::Ignored{}, std::nullopt, "", st));
        st.ignored = 1;
        st.ignored_tests.emplace_back(desc, "");
        ORBA_ASSERT(f.write_run_finish(st));
        const std::string tail = c.expect_line
                                     ? "test: m::later, ignore_message: not ready\n\n"
                                     : "";
        ORBA_ASSERT_EQ(sink.writer->contents,
                       "\nrunning " + std::to_string(c.total) + (c.total == 1 ? " test" : " tests") +
                           "\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                           "0 filtered out\n\n" + tail);
    }
}

ORBA_TEST(benchmarks_have_lines_of_their_own) {
    const BenchSamples samples = bench_samples(1500, 1000, 2000, 30000);
    TestDesc bench = desc_named("b::sum");
    bench.name = bench.name.with_padding(NamePadding::PadOnRight);
    {
        auto sink = raw_sink();
        TerseFormatter f(std::move(sink.out), false, 10, false);
        ConsoleTestState st;
        // Prints nothing: only the benchmark, whose name asks for padding on the right, appears in
        // the output.
        ORBA_ASSERT(f.write_test_start(desc_named("plain")));
        ORBA_ASSERT(f.write_test_start(bench));
        ORBA_ASSERT(f.write_result(bench, TestResult::Bench{samples}, std::nullopt, "", st));
        ORBA_ASSERT_EQ(sink.writer->contents,
                       "test b::sum" + std::string(5, ' ') + "... bench: " + fmt_bench_samples(samples) + "\n");
    }
    {
        auto sink = raw_sink();
        // With the last argument true, the name must still appear exactly once, although both the
        // start and the result of the benchmark are reported.
        TerseFormatter f(std::move(sink.out), false, 10, true);
        ConsoleTestState st;
        ORBA_ASSERT(f.write_run_start(87, std::nullopt));
        ORBA_ASSERT(f.write_test_start(bench));
        ORBA_ASSERT(f.write_result(bench, TestResult::Bench{samples}, std::nullopt, "", st));
        // Benchmarks leave the counters alone: the count still comes after 87 characters.
        for (int i = 0; i < 87; ++i) pass(f, st);
        ORBA_ASSERT_EQ(sink.writer->contents, "\nrunning 87 tests\ntest b::sum" + std::string(5, ' ') + "... bench: " +
                                                  fmt_bench_samples(samples) + "\n" + dots(87) +
                                                  " 87/87\n");
    }
    {
        // Compared with a baseline: the change line follows the bench line.
        auto sink = raw_sink();
        TerseFormatter f(std::move(sink.out), false, 10, true);
        ConsoleTestState st;
        TestResult::Bench compared{samples};
        // The change and its bounds are fractions and are printed as signed percentages with two
        // decimals: 0.3 becomes +30.00%, with 0.25 and 0.35 in the brackets.
        compared.comparison = bench_record::Comparison{
            "main", bench_record::Change{0.3, 0.25, 0.35, 0.0, bench_record::Verdict::Regressed}};
        // Called without a preceding write_test_start, so the result itself has to supply the
        // name.
        ORBA_ASSERT(f.write_result(bench, compared, std::nullopt, "", st));
        ORBA_ASSERT_EQ(sink.writer->contents, "test b::sum" + std::string(5, ' ') + "... bench: " +
                                                  fmt_bench_samples(samples) +
                                                  "\nchange: +30.00% [+25.00% +35.00%] regressed\n");
    }
}

// Discovery start and finish write nothing, so a listing is just one "name: kind" line per test.
// The tests count in the discovery state leaves no trace in the output.
ORBA_TEST(listing_and_timeout_lines) {
    auto sink = raw_sink();
    TerseFormatter f(std::move(sink.out), false, 0, false);
    ConsoleTestDiscoveryState ds;
    ds.tests = 1;
    ORBA_ASSERT(f.write_discovery_start());
    ORBA_ASSERT(f.write_test_discovered(desc_named("tests::parse"), "test"));
    ORBA_ASSERT(f.write_discovery_finish(ds));
    ORBA_ASSERT(f.write_timeout(desc_named("tests::slow")));
    ORBA_ASSERT_EQ(sink.writer->contents,
                   "tests::parse: test\ntest tests::slow has been running for over 60 seconds\n");
}

// The counters may advance only after the write they describe has succeeded; otherwise a later
// count would include output that never reached the sink.
ORBA_TEST(failed_writes_leave_the_counters_as_they_were) {
    {
        // Write 88 is the count after the 87th dot: the column stays at 87, so the failure
        // that follows writes the count first.
        auto sink = raw_sink({88});
        TerseFormatter f(std::move(sink.out), false, 0, true);
        ConsoleTestState st;
        // Each uncoloured dot is one write, so these are writes 1 to 86. The next result makes
        // two, the dot as 87 and the count as 88, and reports the error of the second.
        for (int i = 0; i < 86; ++i) pass(f, st);
        ORBA_ASSERT(!f.write_result(desc_named("t"), TestResult::Ok{}, std::nullopt, "", st));
        fail(f, st, "x");
        ORBA_ASSERT_EQ(sink.writer->contents, dots(87) + " 87/0\nx --- FAILED\n");
    }
    {
        // Write 1 is the first dot: it is not counted.
        auto sink = raw_sink({1});
        TerseFormatter f(std::move(sink.out), false, 0, true);
        ConsoleTestState st;
        auto first = f.write_result(desc_named("t"), TestResult::Ok{}, std::nullopt, "", st);
        ORBA_ASSERT(!first);
        ORBA_ASSERT_EQ(first.error().kind, io::ErrorKind::BrokenPipe);
        // The count that follows is 1/0, not 2/0, because the dot that failed was never added.
        pass(f, st);
        fail(f, st, "x");
        ORBA_ASSERT_EQ(sink.writer->contents, ". 1/0\nx --- FAILED\n");
    }
}

} // namespace formatters_terse
