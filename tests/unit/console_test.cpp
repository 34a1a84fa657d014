// The console run's bookkeeping and the pretty formatter's exact output.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console.hpp"
#include "formatters/pretty.hpp"
#include "orbatest/orbatest.hpp"

namespace console {

using namespace orbatest;

// Other fields keep their defaults; tests that need ignore, should_panic or name padding set them
// on the returned value.
TestDesc desc_named(std::string_view name) {
    TestDesc d;
    d.name = TestName::static_name(name);
    return d;
}

// A terminal that records colour changes as markers.
class MarkingTerminal : public term::Terminal {
public:
    // The string is borrowed and must outlive the terminal. Null is acceptable for a subclass that
    // overrides write, fg and reset, the methods that touch it.
    explicit MarkingTerminal(std::string* out) : out_(out) {}
    io::IoResult<std::size_t> write(std::string_view b) override {
        out_->append(b);
        return b.size();
    }
    io::IoResult<void> flush() override { return {}; }
    // Takes just the first buffer and reports its size, a legal short write; an empty span gives
    // 0. Callers that need everything written use write_all_vectored.
    io::IoResult<std::size_t> write_vectored(std::span<const std::string_view> bufs) override {
        return bufs.empty() ? 0 : write(bufs[0]);
    }
    bool is_write_vectored() const override { return false; }
    io::IoResult<void> write_all_vectored(std::span<const std::string_view> bufs) override {
        for (auto b : bufs) ORBA_TRY(write_all(b));
        return {};
    }
    io::IoResult<void> write_fmt(std::string_view s) override { return write_all(s); }
    // Writes the colour's number into the same string as the text, so a test can check where a
    // colour starts relative to the words around it.
    io::IoResult<bool> fg(term::Color c) override {
        out_->append("[fg " + std::to_string(c) + "]");
        return true;
    }
    io::IoResult<bool> reset() override {
        out_->append("[reset]");
        return true;
    }

private:
    std::string* out_;
};

// A MarkingTerminal that writes through a given writer, as the standard-output terminal does.
class GatheredMarkingTerminal : public MarkingTerminal {
public:
    // The base gets null because write, fg and reset are all overridden here and go to w_ instead.
    explicit GatheredMarkingTerminal(std::unique_ptr<io::Writer> w)
        : MarkingTerminal(nullptr), w_(std::move(w)) {}
    // The inherited write_vectored calls this virtual method, so its bytes reach w_ as well.
    io::IoResult<std::size_t> write(std::string_view b) override { return w_->write(b); }
    // The base's flush does nothing, so without this override a flush would stop here and not
    // reach the wrapped writer.
    io::IoResult<void> flush() override { return w_->flush(); }
    io::IoResult<bool> fg(term::Color c) override {
        // Markers take the same path as the text, so they keep their order and count towards the
        // same gathered write.
        ORBA_TRY(w_->write_all("[fg " + std::to_string(c) + "]"));
        return true;
    }
    io::IoResult<bool> reset() override {
        ORBA_TRY(w_->write_all("[reset]"));
        return true;
    }

private:
    std::unique_ptr<io::Writer> w_;
};

struct Pretty {
    // Borrowed from the writer that fmt owns through its output location, so it is valid as long
    // as fmt lives. Moving a Pretty is fine, since the writer stays at its heap address.
    io::MemoryWriter* memory = nullptr;
    std::unique_ptr<formatters::PrettyFormatter> fmt;
    std::string const& text() const { return memory->contents(); }
};

Pretty pretty(bool multithreaded, std::size_t width = 0,
              std::optional<TestTimeOptions> time = std::nullopt) {
    auto writer = std::make_unique<io::MemoryWriter>();
    Pretty p;
    // Has to come before the move below, which leaves writer null.
    p.memory = writer.get();
    // Colour is requested with the first true, yet a raw location has no colour support, so the
    // expected texts of these tests hold no markers.
    p.fmt = std::make_unique<formatters::PrettyFormatter>(OutputLocation::raw(std::move(writer)),
                                                          true, width, multithreaded, time);
    return p;
}

ORBA_TEST(an_empty_run_prints_the_header_and_summary) {
    auto p = pretty(false);
    ORBA_ASSERT(p.fmt->write_run_start(0, std::nullopt).has_value());
    ConsoleTestState st;
    // The "finished in" part depends on this field; summaries in tests that leave it unset end
    // after "filtered out".
    st.exec_time = TestSuiteExecTime{Duration::from_millis(50)};
    auto ok = p.fmt->write_run_finish(st);
    // Two separate answers: has_value says the writing worked, and the bool inside says the run
    // had no failures.
    ORBA_ASSERT(ok.has_value() && *ok);
    ORBA_ASSERT_EQ(p.text(), "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; "
                             "0 measured; 0 filtered out; finished in 0.05s\n\n");
}

ORBA_TEST(the_header_counts_and_shows_the_seed) {
    auto p = pretty(true);
    (void)p.fmt->write_run_start(1, std::nullopt);
    (void)p.fmt->write_run_start(2, 42);
    // The noun follows the count, "1 test" but "2 tests", and the seed appears when one is given.
    ORBA_ASSERT_EQ(p.text(), "\nrunning 1 test\n\nrunning 2 tests (shuffle seed: 42)\n");
}

ORBA_TEST(result_lines_by_case) {
    // The width of 8 pads no line here: the names printed have no padding mode, and the padded
    // benchmark prints nothing at its start in a multithreaded run.
    auto p = pretty(true, 8);
    ConsoleTestState st;
    TestDesc ignored = desc_named("later");
    ignored.ignore = true;
    ignored.ignore_message = "not ready";
    // Set to show that being ignored takes precedence: the expected line has no " - should panic"
    // suffix.
    ignored.should_panic = ShouldPanic::yes();
    TestDesc boom = desc_named("boom");
    boom.should_panic = ShouldPanic::yes();
    TestDesc bench = desc_named("b");
    bench.name = bench.name.with_padding(NamePadding::PadOnRight);
    (void)p.fmt->write_result(desc_named("ok_test"), TestResult::Ok{}, std::nullopt, "", st);
    (void)p.fmt->write_result(boom, TestResult::FailedMsg{"x"}, std::nullopt, "", st);
    (void)p.fmt->write_result(ignored, TestResult::Ignored{}, std::nullopt, "", st);
    (void)p.fmt->write_result(desc_named("slow"), TestResult::TimedFail{}, std::nullopt, "", st);
    (void)p.fmt->write_test_start(bench);
    (void)p.fmt->write_timeout(desc_named("stuck"));
    // The message "x" of the FailedMsg result is absent from its line; handle_test_result puts
    // such messages into the failure output instead.
    ORBA_ASSERT_EQ(p.text(), "test ok_test ... ok\n"
                             "test boom - should panic ... FAILED\n"
                             "test later ... ignored, not ready\n"
                             "test slow ... FAILED (time limit exceeded)\n"
                             "test stuck has been running for over 60 seconds\n");
}

ORBA_TEST(single_threaded_runs_open_the_line_at_start_and_pad_benchmarks) {
    // Width 6 pads "b" with five spaces, and the separator adds one more before the dots. The name
    // is written at the start, so the result adds just "FAILED" and the newline.
    auto p = pretty(false, 6);
    ConsoleTestState st;
    TestDesc bench = desc_named("b");
    bench.name = bench.name.with_padding(NamePadding::PadOnRight);
    (void)p.fmt->write_test_start(bench);
    (void)p.fmt->write_result(bench, TestResult::Failed{}, std::nullopt, "", st);
    ORBA_ASSERT_EQ(p.text(), "test b      ... FAILED\n");
}

ORBA_TEST(failures_show_output_blocks_in_order_and_sorted_names) {
    auto p = pretty(true);
    ConsoleTestState st;
    // The summary prints this counter and does not derive it from the failures list, so both are
    // filled by hand.
    st.failed = 3;
    st.failures.push_back({desc_named("c"), "out of c"});
    // Empty output gives no stdout block, but the name still appears in the list below.
    st.failures.push_back({desc_named("a"), ""});
    // The byte 0xff cannot occur in UTF-8, so it comes out as U+FFFD, the bytes EF BF BD.
    st.failures.push_back({desc_named("b"), "bad \xff byte"});
    auto ok = p.fmt->write_run_finish(st);
    ORBA_ASSERT(ok.has_value() && !*ok);
    // Blocks keep insertion order, c before b, while the names are sorted. A newline is added
    // after output that lacks one.
    ORBA_ASSERT_EQ(p.text(), "\nfailures:\n\n---- c stdout ----\nout of c\n"
                             "---- b stdout ----\nbad \xEF\xBF\xBD byte\n"
                             "\nfailures:\n    a\n    b\n    c\n"
                             "\ntest result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; "
                             "0 filtered out\n\n");
}

ORBA_TEST(display_output_prints_successes_even_when_empty) {
    auto p = pretty(true);
    ConsoleTestState st;
    st.options.display_output = true;
    (void)p.fmt->write_run_finish(st);
    // With nothing recorded, both headings still appear: one for the output blocks and one for the
    // name list.
    ORBA_ASSERT(p.text().starts_with("\nsuccesses:\n\nsuccesses:\n\ntest result: ok."));
}

ORBA_TEST(time_failures_have_their_own_section) {
    auto p = pretty(true);
    ConsoleTestState st;
    st.failed = 1;
    // Kept apart from failures, so the heading names the time limit and no plain "failures:"
    // section is printed.
    st.time_failures.push_back({desc_named("slow"), ""});
    (void)p.fmt->write_run_finish(st);
    ORBA_ASSERT(p.text().starts_with("\nfailures (time limit exceeded):\n\nfailures (time limit "
                                     "exceeded):\n    slow\n\ntest result: FAILED."));
}

ORBA_TEST(colours_reach_only_a_terminal_and_times_by_threshold) {
    // Declared before the formatter, so it is destroyed after the terminal that points to it.
    std::string out;
    TestTimeOptions time = TestTimeOptions::new_from_env(false);
    formatters::PrettyFormatter colored(
        OutputLocation(OutputLocation::ColorTerminal{std::make_unique<MarkingTerminal>(&out)}),
        true, 0, true, time);
    ConsoleTestState st;
    // The expected colours need one threshold above 1 ms and at most 50 ms, and a second above 50
    // ms and at most 1203 ms: fast stays plain, warn gets colour 3 and slow colour 1.
    TestExecTime slow{Duration::from_millis(1203)};
    TestExecTime warn{Duration::from_millis(50)};
    TestExecTime fast{Duration::from_millis(1)};
    (void)colored.write_result(desc_named("a"), TestResult::Ok{}, slow, "", st);
    (void)colored.write_result(desc_named("b"), TestResult::Ok{}, warn, "", st);
    (void)colored.write_result(desc_named("c"), TestResult::Ok{}, fast, "", st);
    ORBA_ASSERT_EQ(out, "test a ... [fg 2]ok[reset][fg 1] <1.203s>[reset]\n"
                        "test b ... [fg 2]ok[reset][fg 3] <0.050s>[reset]\n"
                        "test c ... [fg 2]ok[reset] <0.001s>\n");

    // The same slow time on a raw location keeps its text and loses the markers.
    auto p = pretty(true, 0, time);
    (void)p.fmt->write_result(desc_named("a"), TestResult::Ok{}, slow, "", st);
    ORBA_ASSERT_EQ(p.text(), "test a ... ok <1.203s>\n");
}

ORBA_TEST(listing_lines_and_the_count_line) {
    auto p = pretty(false);
    (void)p.fmt->write_test_discovered(desc_named("tests::parse"), "test");
    ConsoleTestDiscoveryState st;
    // One and three check that each noun is made singular or plural by its own count.
    st.tests = 1;
    st.benchmarks = 3;
    (void)p.fmt->write_discovery_finish(st);
    ORBA_ASSERT_EQ(p.text(), "tests::parse: test\n\n1 test, 3 benchmarks\n");
    auto empty = pretty(false);
    (void)empty.fmt->write_discovery_finish(ConsoleTestDiscoveryState{});
    // The blank line before the counts separates them from listed tests, so an empty listing
    // starts directly with the counts.
    ORBA_ASSERT_EQ(empty.text(), "0 tests, 0 benchmarks\n");
}

ORBA_TEST(a_sink_error_stops_the_operation) {
    auto writer = std::make_unique<io::MemoryWriter>(2, io::IoError::from_errno(EPIPE));
    auto* memory = writer.get();
    formatters::PrettyFormatter fmt(OutputLocation::raw(std::move(writer)), false, 0, true,
                                    std::nullopt);
    ConsoleTestState st;
    auto r = fmt.write_result(desc_named("a"), TestResult::Ok{}, std::nullopt, "", st);
    ORBA_ASSERT(!r.has_value());
    // What was accepted before the error stays in the sink; the result word and the newline do not
    // follow, as the formatter returns at the first failed write.
    ORBA_ASSERT_EQ(memory->contents(), "test a ... ");
}

ORBA_TEST(results_are_counted_and_failed_messages_noted) {
    ConsoleTestState st;
    // Makes handle_test_result keep the output of the passing test, which the check on
    // not_failures below relies on.
    st.options.display_output = true;
    handle_test_result(st, desc_named("a"), {TestId{0}, TestResult::Ok{}, std::nullopt, "x", std::nullopt});
    handle_test_result(st, desc_named("b"), {TestId{1}, TestResult::FailedMsg{"why"}, std::nullopt, "out", std::nullopt});
    handle_test_result(st, desc_named("c"), {TestId{2}, TestResult::Ignored{}, std::nullopt, "", std::nullopt});
    handle_test_result(st, desc_named("d"), {TestId{3}, TestResult::TimedFail{}, std::nullopt, "", std::nullopt});
    handle_test_result(st, desc_named("e"), {TestId{4}, TestResult::Bench{}, std::nullopt, "y", std::nullopt});
    ORBA_ASSERT_EQ(st.passed, std::size_t{1});
    // FailedMsg and TimedFail both count as failed, although they land in different lists.
    ORBA_ASSERT_EQ(st.failed, std::size_t{2});
    ORBA_ASSERT_EQ(st.ignored, std::size_t{1});
    ORBA_ASSERT_EQ(st.measured, std::size_t{1});
    // The sum of all outcomes, ignored and measured included: 1 + 2 + 1 + 1.
    ORBA_ASSERT_EQ(st.current_test_count(), std::size_t{5});
    // The note is appended directly to the captured output, with no newline between, so "out" and
    // "note: why" run together.
    ORBA_ASSERT_EQ(st.failures.at(0).second, "outnote: why");
    ORBA_ASSERT_EQ(st.time_failures.size(), std::size_t{1});
    ORBA_ASSERT_EQ(st.not_failures.at(0).second, "x");
}

ORBA_TEST(passing_tests_are_kept_only_for_the_successes_section) {
    ConsoleTestState st;
    handle_test_result(st, desc_named("a"), {TestId{0}, TestResult::Ok{}, std::nullopt, "x", std::nullopt});
    handle_test_result(st, desc_named("b"), {TestId{1}, TestResult::Failed{}, std::nullopt, "y", std::nullopt});
    ORBA_ASSERT_EQ(st.passed, std::size_t{1});
    // display_output is off by default, so the passing test is counted but its output is dropped.
    // Failed output is kept regardless.
    ORBA_ASSERT(st.not_failures.empty());
    ORBA_ASSERT_EQ(st.failures.at(0).second, "y");
}

// Each result line, and the name written before a serial test runs, reaches the sink in one
// write when the sink gathers; the bytes are those written piece by piece.
ORBA_TEST(lines_reach_a_gathering_sink_in_one_write) {
    struct Case {
        bool multithreaded;
        bool color;
        std::vector<std::string> writes;
    };
    // A serial run needs the name out before the test body runs, hence two writes a test; a
    // parallel run knows the result already and sends the whole line at once. The 1 ms time is too
    // short to be coloured.
    const Case cases[] = {
        {false, false, {"test a ... ", "ok\n", "test b ... ", "FAILED <0.001s>\n"}},
        {true, false, {"test a ... ok\n", "test b ... FAILED <0.001s>\n"}},
        {true, true, {"test a ... [fg 2]ok[reset]\n", "test b ... [fg 1]FAILED[reset] <0.001s>\n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> writes;
        // Sits beneath the gathering writer and stores one entry per call. It reports the full
        // size each time, so no caller has to retry and split a line into more entries.
        struct Recorder : io::Writer {
            std::vector<std::string>* writes;
            io::IoResult<std::size_t> write(std::string_view b) override {
                writes->emplace_back(b);
                return b.size();
            }
            io::IoResult<void> flush() override { return {}; }
        };
        auto recorder = std::make_unique<Recorder>();
        recorder->writes = &writes;
        auto gather = std::make_unique<io::GatherWriter>(std::move(recorder));
        // Taken before gather is moved into the terminal or the raw location. The formatter's
        // output must gather through the very writer its bytes pass, whichever of the two owns it.
        io::GatherWriter* g = gather.get();
        OutputLocation out =
            c.color ? OutputLocation(OutputLocation::ColorTerminal{
                          std::make_unique<GatheredMarkingTerminal>(std::move(gather))})
                    : OutputLocation::raw(std::move(gather));
        TestTimeOptions time = TestTimeOptions::new_from_env(false);
        formatters::PrettyFormatter fmt(std::move(out.gathering_through(g)), c.color, 0,
                                        c.multithreaded, time);
        ConsoleTestState st;
        // An initializer list needs a single element type, so both results are wrapped in
        // TestResult to give equal pair types.
        for (auto [name, result] : {std::pair{"a", TestResult{TestResult::Ok{}}},
                                    std::pair{"b", TestResult{TestResult::Failed{}}}}) {
            ORBA_ASSERT(fmt.write_test_start(desc_named(name)).has_value());
            std::optional<TestExecTime> t;
            // Giving just "b" a time covers lines with and without one, and shows that the time
            // joins the write of its result.
            if (std::string_view(name) == "b") t = TestExecTime{Duration::from_millis(1)};
            ORBA_ASSERT(fmt.write_result(desc_named(name), result, t, "", st).has_value());
        }
        // The loop does not call flush and fmt is still alive, so each line must have been pushed
        // out by the formatter itself.
        ORBA_ASSERT_EQ(writes, c.writes);
    }
}

ORBA_TEST(log_lines_by_result) {
    ConsoleTestState st;
    auto writer = std::make_unique<io::MemoryWriter>();
    auto* memory = writer.get();
    // The state owns the writer from here on; memory stays usable as long as st does.
    st.log_file = std::move(writer);
    TestDesc ignored = desc_named("i");
    ignored.ignore_message = "later";
    (void)st.write_log_result(desc_named("a"), TestResult::Ok{},
                              TestExecTime{Duration::from_millis(500)});
    (void)st.write_log_result(desc_named("b"), TestResult::FailedMsg{"m"}, std::nullopt);
    (void)st.write_log_result(ignored, TestResult::Ignored{}, std::nullopt);
    (void)st.write_log_result(desc_named("j"), TestResult::Ignored{}, std::nullopt);
    (void)st.write_log_result(desc_named("t"), TestResult::TimedFail{}, std::nullopt);
    (void)st.write_log_result(desc_named("f"), TestResult::Failed{}, std::nullopt);
    // The outcome comes first, then its message if there is one, then the name and the time:
    // "failed: m b" has a message, while "ignored j" has none and so no colon.
    ORBA_ASSERT_EQ(memory->contents(), "ok a <0.500s>\nfailed: m b\nignored: later i\n"
                                       "ignored j\nfailed (time limit exceeded) t\nfailed f\n");
}

} // namespace console
