/*
 * Drives a console run from the selected tests to the final verdict. run_tests_console calls
 * run_once one or more times; each run builds a formatter and a ConsoleTestState, then passes
 * run_tests a callback that receives its events. The callback retries a failed test first, then
 * on_test_event logs the result, shows it and adds it to the counts. Those counts arm the failure
 * limit, are checked against the announced total and feed the summary. I/O errors are returned
 * upward and end the run.
 */
#include "overloaded.hpp"
#include "console.hpp"

#include <chrono>
#include <string>
#include <unordered_map>

#include "bench_samples.hpp"
#include "break_on_failure.hpp"
#include "formatters/bench_record_tee.hpp"
#include "formatters/json.hpp"
#include "formatters/junit.hpp"
#include "formatters/pretty.hpp"
#include "formatters/terse.hpp"
#include "helpers/concurrency.hpp"
#include "io/stdout.hpp"
#include "reports/tee.hpp"
#include "scheduler.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

namespace orbatest {
// The location holds either a colour terminal or a plain stream, and the visit forwards to
// whichever is there; callers need not know which.
io::IoResult<void> OutputLocation::write_all(std::string_view bytes) {
    return std::visit(overloaded{
                          [&](ColorTerminal& t) { return t.terminal->write_all(bytes); },
                          [&](RawStream& s) { return s.stream->write_all(bytes); },
                      },
                      v_);
}

io::IoResult<void> OutputLocation::flush() {
    return std::visit(overloaded{
                          [](ColorTerminal& t) { return t.terminal->flush(); },
                          [](RawStream& s) { return s.stream->flush(); },
                      },
                      v_);
}

// The pointer is borrowed and lives no longer than this location. Null means a raw stream, so
// callers must test it before using colours.
term::Terminal* OutputLocation::terminal() {
    if (auto* t = std::get_if<ColorTerminal>(&v_)) return t->terminal.get();
    return nullptr;
}

OutputLocation make_stdout_location(bool hold_lock, bool color) {
    auto out = std::make_unique<io::StdoutWriter>(hold_lock);
    // `direct` and `gather` are borrowed pointers into the chain of writers. They stay valid while
    // ownership moves from one unique_ptr to the next, because the objects themselves don't move
    // on the heap; they must not outlive the OutputLocation that ends up owning the chain.
    io::StdoutWriter* direct = out.get();
    auto writer = std::make_unique<io::GatherWriter>(std::move(out));
    io::GatherWriter* gather = writer.get();
    if (color) {
        if (auto terminal = term::stdout_terminal(std::move(writer))) {
            return std::move(OutputLocation(OutputLocation::ColorTerminal{std::move(terminal)})
                                 .gathering_through(gather)
                                 .writing_directly_to(direct));
        }
        // The first chain was handed over to stdout_terminal and can't be used again after it
        // returned nothing. A new one is built, and both borrowed pointers are set to it so that
        // neither refers to the old writers.
        out = std::make_unique<io::StdoutWriter>(hold_lock);
        direct = out.get();
        writer = std::make_unique<io::GatherWriter>(std::move(out));
        gather = writer.get();
    }
    return std::move(OutputLocation(OutputLocation::RawStream{std::move(writer)})
                         .gathering_through(gather)
                         .writing_directly_to(direct));
}

io::IoResult<ConsoleTestState> ConsoleTestState::create(const TestOpts& opts) {
    ConsoleTestState st;
    if (opts.logfile) {
        auto file = io::FileWriter::create(*opts.logfile);
        // An unusable log path fails here, before run_once has started any test.
        if (!file) return unexpected(std::move(file).error());
        st.log_file = std::move(*file);
    }
    st.options = opts.options;
    return st;
}

io::IoResult<void> ConsoleTestState::write_log(std::string_view text) {
    // Having no log file counts as success, so callers can log without asking first.
    if (!log_file) return {};
    return log_file->write_all(text);
}

io::IoResult<void>
ConsoleTestState::write_log_result(const TestDesc& desc, const TestResult& result,
                                   const std::optional<TestExecTime>& exec_time) {
    if (!log_file) return {};
    // A log line is the result, the name and, when measured, the time in angle brackets. A test
    // "t::a" ignored with the message "slow" gives "ignored: slow t::a".
    std::string text =
        std::visit(overloaded{
                       [](const TestResult::Ok&) { return std::string("ok"); },
                       [](const TestResult::Failed&) { return std::string("failed"); },
                       [](const TestResult::FailedMsg& f) { return "failed: " + f.message; },
                       [&](const TestResult::Ignored&) {
                           return desc.ignore_message
                                      ? "ignored: " + std::string(*desc.ignore_message)
                                      : std::string("ignored");
                       },
                       [](const TestResult::Bench& b) { return fmt_bench_samples(b.samples); },
                       [](const TestResult::TimedFail&) {
                           return std::string("failed (time limit exceeded)");
                       },
                   },
                   result.value);
    ORBA_TRY(write_log(text + " " + std::string(desc.name.as_slice())));
    if (exec_time) ORBA_TRY(write_log(" <" + exec_time->to_string() + ">"));
    return write_log("\n");
}

void handle_test_result(ConsoleTestState& st, const TestDesc& desc, CompletedTest&& completed) {
    // `entry` moves the captured output out of `completed`, so it may run once per result at most;
    // each branch below keeps to that. It leaves `completed.result` alone, which the visited
    // alternative still refers to.
    auto entry = [&] { return DescAndOutput{desc, std::move(completed.stdout_bytes)}; };
    std::visit(overloaded{
                   [&](const TestResult::Ok&) {
                       ++st.passed;
                       // Only the successes section of --show-output reads them: a run without
                       // it keeps nothing per passing test.
                       if (st.options.display_output) st.not_failures.push_back(entry());
                   },
                   [&](const TestResult::Ignored&) {
                       ++st.ignored;
                       st.ignored_tests.push_back(entry());
                   },
                   [&](const TestResult::Bench&) { ++st.measured; },
                   [&](const TestResult::Failed&) {
                       ++st.failed;
                       st.failures.push_back(entry());
                   },
                   [&](const TestResult::FailedMsg& f) {
                       ++st.failed;
                       // The note has to be appended before entry() moves the bytes away, or the
                       // failure section would lack the message.
                       completed.stdout_bytes += "note: " + f.message;
                       st.failures.push_back(entry());
                   },
                   [&](const TestResult::TimedFail&) {
                       ++st.failed;
                       // A test over its time limit counts as failed like the others but is kept
                       // in a list of its own, so `failed` can exceed the size of `failures`.
                       st.time_failures.push_back(entry());
                   },
               },
               completed.result.value);
}

io::IoResult<void> on_test_event(TestEvent&& event, ConsoleTestState& st,
                                 formatters::OutputFormatter& out) {
    return std::visit(
        overloaded{
            [&](TestEvent::Filtered& e) -> io::IoResult<void> {
                // The announced number is stored before any result arrives; run_once compares it
                // with the counted results at the end.
                st.total = e.test_count;
                return out.write_run_start(e.test_count, e.shuffle_seed);
            },
            [&](TestEvent::FilteredOut& e) -> io::IoResult<void> {
                st.filtered_out = e.count;
                return {};
            },
            [&](TestEvent::Wait& e) { return out.write_test_start(e.desc); },
            [&](TestEvent::Timeout& e) { return out.write_timeout(e.desc); },
            [&](TestEvent::Result& e) -> io::IoResult<void> {
                CompletedTest& c = e.completed;
                // The order matters: the log and the formatter read the result and its output, and
                // handle_test_result then takes the output away. The formatter therefore sees
                // counts in `st` that don't include this test yet, and a failed write leaves the
                // test uncounted.
                ORBA_TRY(st.write_log_result(e.desc, c.result, c.exec_time));
                ORBA_TRY(out.write_result(e.desc, c.result, c.exec_time, c.stdout_bytes, st));
                handle_test_result(st, e.desc, std::move(c));
                return {};
            },
        },
        event.value);
}

std::unique_ptr<formatters::OutputFormatter>
get_formatter(const TestOpts& opts, std::size_t max_name_len, bool any_tests) {
    bool use_color = opts.use_color();
    OutputLocation out = make_stdout_location(false, use_color);
    // An explicit --test-threads wins. Otherwise a run with tests asks for the full concurrency,
    // while an empty one uses only a configured value, or 1 when there is none, and so counts as
    // single-threaded.
    std::size_t concurrency = opts.test_threads ? *opts.test_threads
                              : any_tests       ? helpers::get_concurrency()
                                                : helpers::configured_concurrency().value_or(1);
    bool is_multithreaded = concurrency > 1;
    switch (opts.format) {
    case OutputFormat::Pretty:
        return std::make_unique<formatters::PrettyFormatter>(
            std::move(out), use_color, max_name_len, is_multithreaded, opts.time_options);
    case OutputFormat::Terse:
        return std::make_unique<formatters::TerseFormatter>(std::move(out), use_color, max_name_len,
                                                            is_multithreaded);
    case OutputFormat::Json:
        return std::make_unique<formatters::JsonFormatter>(std::move(out));
    case OutputFormat::Junit:
        return std::make_unique<formatters::JunitFormatter>(std::move(out));
    }
    // Each of the four formats returns above; this only covers a value outside them.
    return nullptr;
}

namespace {

// The tests of `list` by name, for retries: copies, since the run takes the list.
std::unordered_map<std::string, TestDescAndFn> tests_by_name(const TestList& list) {
    std::unordered_map<std::string, TestDescAndFn> by_name;
    for (const TestDescAndFn& test : list.tests) {
        // Benchmarks are left out, so retry_failed doesn't find them and returns their first
        // result unchanged. For a repeated name emplace keeps the first test.
        if (!test.body.is_benchmark()) by_name.emplace(test.desc.name.as_slice(), test);
    }
    return by_name;
}

// Runs `test` once more, alone, the way the run runs its tests (`run_selected`: in a worker
// process when supervised), and returns its result.
io::IoResult<CompletedTest> run_again(const TestOpts& opts, const TestDescAndFn& test,
                                      RunSelected run_selected) {
    // The selection was already made when the test first ran, so everything that could drop it
    // from a list of one is reset: filters, skips, shard and environment selection. The remaining
    // options, such as `run_ignored`, stay as given, so the test runs under the same conditions.
    TestOpts alone = opts;
    alone.filters.clear();
    alone.skip.clear();
    alone.filter_exact = false;
    alone.exclude_should_panic = false;
    alone.shuffle = false;
    alone.shuffle_seed.reset();
    alone.test_threads = 1;
    alone.fail_fast = false;
    alone.shard.reset();
    alone.env_selection = EnvSelection{};
    TestList list;
    list.tests.push_back(test);
    // A list of one test is trivially sorted.
    list.sorted_by_name = true;
    std::optional<CompletedTest> result;
    ORBA_TRY(run_tests(
        alone, std::move(list),
        [&](TestEvent&& event) -> io::IoResult<void> {
            // Only the result is kept. The other events of this inner run are dropped, so the
            // formatter doesn't see a second run start or test start.
            if (auto* done = std::get_if<TestEvent::Result>(&event.value)) {
                result.emplace(std::move(done->completed));
            }
            return {};
        },
        run_selected));
    if (!result) runtime::fatal_error("a test run again gave no result");
    return std::move(*result);
}

// ORBA_TEST_RETRIES: a failed test runs again, up to `retries` times, until it passes. Its result
// becomes the last run's; `retries_of_result` tells how many runs followed the first.
io::IoResult<void> retry_failed(const TestOpts& opts,
                                const std::unordered_map<std::string, TestDescAndFn>& by_name,
                                RunSelected run_selected, const TestDesc& desc,
                                CompletedTest& completed, ConsoleTestState& st) {
    // Both fields describe the current result only and are cleared even for a passing one;
    // otherwise it would show the retries of an earlier test.
    st.retries_of_result = 0;
    st.failed_runs_of_result.clear();
    if (!completed.result.is_failing()) return {};
    auto found = by_name.find(std::string(desc.name.as_slice()));
    if (found == by_name.end()) return {};
    // With retries = 2 and the runs fail, fail, pass, two failed runs are stored,
    // `retries_of_result` ends at 2, `flaky` grows by one and `completed` holds the pass. If the
    // third run fails too, the same two runs are stored and `completed` holds the third failure.
    for (std::size_t retry = 1; retry <= opts.repeat.retries; ++retry) {
        auto again = run_again(opts, found->second, run_selected);
        if (!again) return unexpected(std::move(again).error());
        // The failed run is saved before the next lines overwrite `completed` with the new one.
        st.failed_runs_of_result.emplace_back(std::move(completed.result),
                                              std::move(completed.stdout_bytes));
        completed.result = std::move(again->result);
        completed.exec_time = again->exec_time;
        completed.stdout_bytes = std::move(again->stdout_bytes);
        completed.skip_reason = again->skip_reason;
        st.retries_of_result = retry;
        if (!completed.result.is_failing()) {
            ++st.flaky;
            return {};
        }
    }
    return {};
}

// Writes one line of the harness's own to standard error.
void write_stderr_line(const std::string& line) {
    // The lock is held for the whole write, so the line doesn't mix with output of other threads
    // that take it. The caller supplies the line break.
    std::lock_guard lock(runtime::stderr_lock());
    runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
}

// A selection that the name filters emptied is most often a mistyped filter: the run still
// passes as it always has, but says so.
void warn_nothing_selected(const std::vector<std::string>& filters) {
    std::string line = "warning: no test matches the filter";
    if (filters.size() > 1) line += 's';
    for (std::size_t i = 0; i < filters.size(); ++i) {
        // Filters "a" and "b" give "warning: no test matches the filters `a`, `b`".
        line += i == 0 ? " `" : ", `";
        line += filters[i] + "`";
    }
    write_stderr_line(line + "\n");
}

// One run of the selection: its own formatter, state and summary.
io::IoResult<bool> run_once(const TestOpts& opts, TestList list, PrepareRun& prepare,
                            RunSelected run_selected,
                            const std::unordered_map<std::string, TestDescAndFn>& by_name);

} // namespace

io::IoResult<bool> run_tests_console(const TestOpts& opts, TestList list, PrepareRun prepare,
                                     RunSelected run_selected) {
    std::unordered_map<std::string, TestDescAndFn> by_name;
    // The copies must be made before the list is moved into a run. They are made once and shared
    // by the iterations, and skipped entirely when nothing can be retried.
    if (opts.repeat.retries > 0) by_name = tests_by_name(list);
    if (!opts.repeat.repeats()) {
        return run_once(opts, std::move(list), prepare, run_selected, by_name);
    }

    // ORBA_TEST_REPEAT: every iteration is a whole run with its own report; the pretty and terse
    // formats announce each.
    const bool announce = opts.format == OutputFormat::Pretty || opts.format == OutputFormat::Terse;
    bool all_passed = true;
    // A count of 0 repeats until an iteration fails. A positive count runs in full even after a
    // failure: with 3 iterations of which the second fails, the third still runs and the result is
    // false.
    for (std::size_t iteration = 1; opts.repeat.repeat == 0 || iteration <= opts.repeat.repeat;
         ++iteration) {
        if (announce) {
            OutputLocation out = make_stdout_location(false, false);
            std::string line = "\niteration " + std::to_string(iteration);
            if (opts.repeat.repeat != 0) line += " of " + std::to_string(opts.repeat.repeat);
            ORBA_TRY(out.write_all(line + "\n"));
            // Each run writes through an output of its own, so the announcement is flushed first
            // to appear above that run's report.
            ORBA_TRY(out.flush());
        }
        // The list is passed by copy because the next iteration needs it again. An I/O error,
        // unlike a failed test, ends the repetition at once.
        auto passed = run_once(opts, list, prepare, run_selected, by_name);
        if (!passed) return passed;
        all_passed = all_passed && *passed;
        if (!*passed && opts.repeat.repeat == 0) break;
    }
    return all_passed;
}

namespace {

io::IoResult<bool> run_once(const TestOpts& opts, TestList list, PrepareRun& prepare,
                            RunSelected run_selected,
                            const std::unordered_map<std::string, TestDescAndFn>& by_name) {
    // The width of benchmark names: the longest padded name, taken from the last entry that
    // has the greatest padded length.
    std::size_t best = 0;
    std::size_t max_name_len = 0;
    for (const auto& t : list.tests) {
        std::size_t len_if_padded =
            t.body.padding() == NamePadding::PadOnRight ? t.desc.name.as_slice().size() : 0;
        // Names without right padding count as 0 here. After a padded name of 2 characters, an
        // unpadded one of 9 changes nothing and the width stays 2. If no name is padded, 0 >= 0
        // holds each time and the width is the length of the last name.
        if (len_if_padded >= best) {
            best = len_if_padded;
            max_name_len = t.desc.name.as_slice().size();
        }
    }

    std::unique_ptr<formatters::OutputFormatter> out =
        get_formatter(opts, max_name_len, !list.tests.empty());
    if (!opts.reports.empty()) {
        // The tee takes ownership of the formatter and replaces it in `out`, so the code below
        // drives a single formatter however many reports are asked for. The recording below wraps
        // the result again and is outermost.
        out = std::make_unique<reports::ReportTee>(
            std::move(out), opts.reports, [](const std::string& line) { write_stderr_line(line); });
    }
    if (opts.bench_recording) {
        out = std::make_unique<formatters::BenchRecordTee>(
            std::move(out), opts.bench_recording, [](const std::string& line) {
                std::lock_guard lock(runtime::stderr_lock());
                runtime::write_fd_ignoring_errors(runtime::harness_fd(2), line);
            });
    }
    auto state = ConsoleTestState::create(opts);
    if (!state) return unexpected(std::move(state).error());
    ConsoleTestState& st = *state;

    // ORBA_TEST_MAX_FAILURES: the schedulers stop at a failing result while fail_fast is set, so
    // the run's copy of the options sets it once the next failure would reach the limit.
    TestOpts run_opts = opts;
    auto arm_max_failures = [&] {
        // With a limit of 2, nothing happens at 0 failures; after the first, 1 + 1 reaches the
        // limit, so the second failure stops the run. The flag is never cleared again.
        if (opts.max_failures != 0 && st.failed + 1 >= opts.max_failures) run_opts.fail_fast = true;
    };
    // A limit of 1 has to be armed before the first result comes in.
    arm_max_failures();

    auto start = std::chrono::steady_clock::now();
    ORBA_TRY(run_tests(run_opts, std::move(list), [&](TestEvent&& event) -> io::IoResult<void> {
        if (const auto* filtered = std::get_if<TestEvent::Filtered>(&event.value);
            filtered != nullptr && filtered->test_count == 0 && !opts.filters.empty()) {
            warn_nothing_selected(opts.filters);
        }
        if (prepare != nullptr) {
            const auto* filtered = std::get_if<TestEvent::Filtered>(&event.value);
            if (filtered != nullptr && filtered->test_count > 0) {
                // This happens before the formatter writes the run start, and not at all for an
                // empty selection. `prepare` is a reference to the caller's variable, so clearing
                // it also holds for later iterations.
                prepare(opts);
                // The runtime is set up once, however often the selection runs.
                prepare = nullptr;
            }
        }
        if (auto* result = std::get_if<TestEvent::Result>(&event.value)) {
            if (opts.repeat.retries > 0) {
                // Retries come before on_test_event, so the log, the formatter and the counts see
                // one result per test, the final one. A test that passes on a retry therefore
                // doesn't count towards the failure limit.
                ORBA_TRY(retry_failed(opts, by_name, run_selected, result->desc, result->completed,
                                      st));
            }
        }
        ORBA_TRY(on_test_event(std::move(event), st, *out));
        // The counts have just changed, so the limit is tested again before control returns to the
        // scheduler.
        arm_max_failures();
        return {};
    }, run_selected));
    // The measured time includes the retries, since they run inside the callback.
    auto elapsed = std::chrono::steady_clock::now() - start;
    st.exec_time = TestSuiteExecTime{Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()))};

    // Without fail_fast, every announced test must have been counted; a difference means that a
    // result was lost. `run_opts` is tested rather than `opts` because the failure limit sets the
    // flag only there.
    if (!run_opts.fail_fast && st.current_test_count() != st.total) {
        runtime::fatal_error(
            "assertion failed: opts.fail_fast || st.current_test_count() == st.total");
    }
    // The verdict is held back until the note below is written; a failed summary write is returned
    // the same way.
    auto passed = out->write_run_finish(st);
    // After the summary, so that it never lands inside a line of the console output.
    if (opts.max_failures != 0 && st.failed >= opts.max_failures &&
        st.current_test_count() < st.total) {
        // The condition above keeps this subtraction from wrapping. With 10 tests announced, 3
        // counted and a limit of 2 reached, the note says "stopped after 2 failures" and "7 tests
        // not run".
        const std::size_t not_run = st.total - st.current_test_count();
        write_stderr_line("note: stopped after " + std::to_string(st.failed) +
                          (st.failed == 1 ? " failure" : " failures") +
                          " (ORBA_TEST_MAX_FAILURES=" + std::to_string(opts.max_failures) + "); " +
                          std::to_string(not_run) + (not_run == 1 ? " test" : " tests") +
                          " not run\n");
    }
    return passed;
}

} // namespace

} // namespace orbatest
