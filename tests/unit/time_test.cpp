// Execution-time thresholds from the environment, their comparisons, and the time text forms.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "time.hpp"

namespace time_limits {

using orbatest::Duration;
using orbatest::TestDesc;
using orbatest::TestExecTime;
using orbatest::TestSuiteExecTime;
using orbatest::TestTimeOptions;
using orbatest::TestType;
using orbatest::TimeThreshold;

struct EnvCase {
    const char* name;
    const char* value; // nullptr: left unset
};

// Every variable the tests read, set before main() so that no test thread writes the environment.
const std::vector<EnvCase>& env_cases() {
    // A function-local static is built on the first call, so the list exists when the initialiser
    // of env_ready walks it.
    static const std::vector<EnvCase> cases = {
        {"ORBA_JUDGE_T_ZERO", "0,0"},
        {"ORBA_JUDGE_T_PLUS", "+100,+200"},
        {"ORBA_JUDGE_T_EQUAL", "250,250"},
        {"ORBA_JUDGE_T_SPLIT", "1500,2500"},
        {"ORBA_JUDGE_T_MAX", "18446744073709551615,18446744073709551615"},
        {"ORBA_JUDGE_T_UNSET", nullptr},
        {"ORBA_JUDGE_T_NOT_UTF8", "\xFF,1"},
        {"ORBA_JUDGE_T_REVERSED", "200,100"},
        {"ORBA_JUDGE_T_ONE", "100"},
        {"ORBA_JUDGE_T_EMPTY", ""},
        {"ORBA_JUDGE_T_SPACE", "100, 200"},
        {"ORBA_JUDGE_T_THREE", "100,200,300"},
        {"ORBA_JUDGE_T_MINUS", "-1,5"},
        {"ORBA_JUDGE_T_TOO_BIG", "1,18446744073709551616"},
    };
    return cases;
}

const bool env_ready = [] {
    for (const EnvCase& c : env_cases()) {
        if (c.value) {
            setenv(c.name, c.value, 1);
        } else {
            // An inherited value must go too, or the unset case would read it.
            unsetenv(c.name);
        }
    }
    return true;
}();

// Prints seconds and raw nanoseconds with no padding: 100 ms gives 0s100000000, so the part after
// the s is a count and not a decimal fraction.
std::string show(const std::optional<TimeThreshold>& t) {
    if (!t) return "none";
    auto d = [](const Duration& x) { return std::to_string(x.secs) + "s" + std::to_string(x.nanos); };
    return d(t->warn) + " " + d(t->critical);
}

ORBA_TEST(from_env_var_accepts) {
    ORBA_ASSERT(env_ready);
    struct Row {
        const char* name;
        const char* expected;
    };
    // Values are milliseconds, split into seconds and nanoseconds: 1500 gives 1 s and 500,000,000
    // ns, and the largest unsigned 64-bit value gives 18446744073709551 s and 615,000,000 ns. A
    // leading plus and equal limits are accepted; a value that is not UTF-8 reads like an unset
    // variable.
    const std::vector<Row> rows = {
        {"ORBA_JUDGE_T_ZERO", "0s0 0s0"},
        {"ORBA_JUDGE_T_PLUS", "0s100000000 0s200000000"},
        {"ORBA_JUDGE_T_EQUAL", "0s250000000 0s250000000"},
        {"ORBA_JUDGE_T_SPLIT", "1s500000000 2s500000000"},
        {"ORBA_JUDGE_T_MAX", "18446744073709551s615000000 18446744073709551s615000000"},
        {"ORBA_JUDGE_T_UNSET", "none"},
        {"ORBA_JUDGE_T_NOT_UTF8", "none"},
    };
    for (const Row& row : rows) {
        ORBA_ASSERT_EQ(show(TimeThreshold::from_env_var(row.name)), std::string(row.expected),
                       row.name);
    }
}

// Runs `body` in a child process with capture off and returns its exit status and standard
// error. A fatal error either ends the child itself or, raised as a panic on this
// non-main thread, is caught here and turned into status 101 after its report.
struct ChildRun {
    // Is -1 when the child was ended by a signal and so has no exit code.
    int status = -1;
    std::string stderr_text;
};

ChildRun run_in_child(const std::function<void()>& body) {
    int fds[2];
    ORBA_ASSERT(pipe(fds) == 0);
    // Buffered output would otherwise be written a second time when the child exits.
    std::fflush(nullptr);
    // The child starts with a copy of this process's memory but only the calling thread; it leaves
    // through _exit and must not return into the test runner.
    const pid_t pid = fork();
    ORBA_ASSERT(pid >= 0);
    if (pid == 0) {
        close(fds[0]);
        // Standard error now feeds the pipe; capture is switched off next so that the report goes
        // there and not into a test's buffer.
        dup2(fds[1], 2);
        orbatest::runtime::set_output_capture(nullptr);
        try {
            body();
        } catch (...) {
            // _exit skips the exit handlers and stdio flushing that belong to the parent process.
            _exit(101);
        }
        _exit(0);
    }
    // The parent must drop its own write end: read reports end of file only when no write end is
    // open, and the loop below would otherwise wait forever.
    close(fds[1]);
    ChildRun run;
    // The pipe is drained before waitpid; waiting first could deadlock, because a child blocks
    // once the pipe is full.
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) run.stderr_text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

ORBA_TEST(from_env_var_fatal_errors) {
    ORBA_ASSERT(env_ready);
    struct Row {
        const char* name;
        std::string message;
    };
    // The text is split at the first comma only, so 100,200,300 is reported with the rest 200,300.
    // Nothing is trimmed, which is why the rejected 200 keeps its leading space, and
    // 18446744073709551616 is one more than an unsigned 64-bit number can hold.
    const std::vector<Row> rows = {
        {"ORBA_JUDGE_T_REVERSED",
         "Test execution warn time should be less or equal to the critical time"},
        {"ORBA_JUDGE_T_ONE", "Duration variable ORBA_JUDGE_T_ONE expected to have 2 numbers "
                             "separated by comma, but got 100"},
        {"ORBA_JUDGE_T_EMPTY", "Duration variable ORBA_JUDGE_T_EMPTY expected to have 2 numbers "
                               "separated by comma, but got "},
        {"ORBA_JUDGE_T_SPACE",
         "Duration value in variable ORBA_JUDGE_T_SPACE is expected to be a number, but got  200"},
        {"ORBA_JUDGE_T_THREE", "Duration value in variable ORBA_JUDGE_T_THREE is expected to be a "
                               "number, but got 200,300"},
        {"ORBA_JUDGE_T_MINUS",
         "Duration value in variable ORBA_JUDGE_T_MINUS is expected to be a number, but got -1"},
        {"ORBA_JUDGE_T_TOO_BIG", "Duration value in variable ORBA_JUDGE_T_TOO_BIG is expected to "
                                 "be a number, but got 18446744073709551616"},
    };
    for (const Row& row : rows) {
        // If the value were accepted, the body would return, the child would exit with 0 and the
        // status check below would fail.
        const ChildRun run = run_in_child([&] { (void)TimeThreshold::from_env_var(row.name); });
        ORBA_ASSERT_EQ(run.status, 101, row.name);
        // The report holds the message on a line of its own.
        ORBA_ASSERT(run.stderr_text.find(":\n" + row.message + "\n") != std::string::npos,
                    row.name, ": ", run.stderr_text);
    }
}

ORBA_TEST(new_from_env_reads_each_kind) {
    // The child may change its environment freely: it has a single thread.
    const ChildRun run = run_in_child([] {
        setenv("ORBA_TEST_TIME_UNIT", "10,20", 1);
        // Unset, so the built-in limits of 500 ms and 1000 ms must show up in opts.integration.
        unsetenv("ORBA_TEST_TIME_INTEGRATION");
        setenv("ORBA_TEST_TIME_DOCTEST", "+3,+4", 1);
        const TestTimeOptions opts = TestTimeOptions::new_from_env(true);
        const bool ok = opts.ensure_time && opts.unit.warn == Duration::from_millis(10) &&
                        opts.unit.critical == Duration::from_millis(20) &&
                        opts.integration.warn == Duration::from_millis(500) &&
                        opts.integration.critical == Duration::from_millis(1000) &&
                        opts.doctest.warn == Duration::from_millis(3) &&
                        opts.doctest.critical == Duration::from_millis(4) &&
                        !TestTimeOptions::new_from_env(false).ensure_time;
        // The child reports through its exit code: 1 means a wrong value, which stays distinct
        // from 101 for a panic or fatal error.
        _exit(ok ? 0 : 1);
    });
    ORBA_ASSERT_EQ(run.status, 0, run.stderr_text);
}

ORBA_TEST(new_from_env_reports_the_unit_variable_first) {
    const ChildRun run = run_in_child([] {
        // None of the three values has a comma, so each would be fatal by itself; the assertions
        // require the unit variable in the report and rule out the integration one.
        setenv("ORBA_TEST_TIME_UNIT", "1", 1);
        setenv("ORBA_TEST_TIME_INTEGRATION", "2", 1);
        setenv("ORBA_TEST_TIME_DOCTEST", "3", 1);
        (void)TestTimeOptions::new_from_env(false);
    });
    ORBA_ASSERT_EQ(run.status, 101);
    ORBA_ASSERT(run.stderr_text.find("Duration variable ORBA_TEST_TIME_UNIT expected") !=
                    std::string::npos,
                run.stderr_text);
    ORBA_ASSERT(run.stderr_text.find("ORBA_TEST_TIME_INTEGRATION") == std::string::npos,
                run.stderr_text);
}

TestDesc desc_of(TestType type) {
    TestDesc desc;
    desc.test_type = type;
    return desc;
}

ORBA_TEST(defaults_per_kind) {
    struct Row {
        TestType type;
        Duration warn;
        Duration critical;
    };
    const std::vector<Row> rows = {
        {TestType::UnitTest, Duration::from_millis(50), Duration::from_millis(100)},
        {TestType::IntegrationTest, Duration::from_millis(500), Duration::from_millis(1000)},
        {TestType::DocTest, Duration::from_millis(500), Duration::from_millis(1000)},
        {TestType::Unknown, Duration::from_secs(60), Duration::from_secs(120)},
    };
    TestTimeOptions custom;
    // 1 ms and 2 ms differ from the built-in limits in the table, so the checks at the end show
    // whether a limit came from the options or the defaults.
    custom.unit = custom.integration = custom.doctest = {Duration::from_millis(1),
                                                         Duration::from_millis(2)};
    for (const Row& row : rows) {
        const TimeThreshold t = orbatest::default_threshold(row.type);
        ORBA_ASSERT(t.warn == row.warn && t.critical == row.critical);
    }
    // Unknown ignores the configured thresholds.
    ORBA_ASSERT(custom.warn_time(desc_of(TestType::Unknown)) == Duration::from_secs(60));
    ORBA_ASSERT(custom.critical_time(desc_of(TestType::Unknown)) == Duration::from_secs(120));
    ORBA_ASSERT(custom.critical_time(desc_of(TestType::DocTest)) == Duration::from_millis(2));
}

ORBA_TEST(thresholds_count_equality) {
    TestTimeOptions opts;
    opts.unit = {Duration::from_millis(50), Duration::from_millis(100)};
    opts.integration = {Duration::from_millis(10), Duration::from_millis(20)};
    opts.doctest = {Duration::from_millis(30), Duration::from_millis(40)};
    const TestDesc unit = desc_of(TestType::UnitTest);
    const TestDesc integration = desc_of(TestType::IntegrationTest);
    // One nanosecond short of the 50 ms warning limit.
    const TestExecTime below{{0, 49'999'999}};
    const TestExecTime warn{Duration::from_millis(50)};
    const TestExecTime critical{Duration::from_millis(100)};
    ORBA_ASSERT(!opts.is_warn(unit, below));
    // Exactly 50 ms reaches the warning limit but not the critical one of 100 ms.
    ORBA_ASSERT(opts.is_warn(unit, warn) && !opts.is_critical(unit, warn));
    ORBA_ASSERT(opts.is_critical(unit, critical));
    // 20 ms is critical here, although it would not even be a warning for a unit test.
    ORBA_ASSERT(opts.is_critical(integration, TestExecTime{Duration::from_millis(20)}));
    ORBA_ASSERT(!opts.is_critical(desc_of(TestType::DocTest), TestExecTime{Duration::from_millis(39)}));

    TestTimeOptions zero = opts;
    // Empty braces give limits of zero, and a zero time then counts as critical by the same
    // equality rule.
    zero.unit = {};
    ORBA_ASSERT(zero.is_critical(unit, TestExecTime{}));
}

std::string exec_text(std::uint64_t secs, std::uint32_t nanos) {
    return TestExecTime{Duration{secs, nanos}}.to_string();
}

std::string suite_text(std::uint64_t secs, std::uint32_t nanos) {
    return TestSuiteExecTime{Duration{secs, nanos}}.to_string();
}

ORBA_TEST(text_forms) {
    // Rounded to three decimals: 1.23456789 gives 1.235, and 0.9996 carries over into the seconds
    // as 1.000.
    ORBA_ASSERT_EQ(exec_text(1, 234'567'890), std::string("1.235s"));
    ORBA_ASSERT_EQ(exec_text(0, 5'000'000), std::string("0.005s"));
    ORBA_ASSERT_EQ(exec_text(0, 0), std::string("0.000s"));
    ORBA_ASSERT_EQ(exec_text(0, 999'600'000), std::string("1.000s"));
    // Suite times are rounded to two decimals, so 61.007 gives 61.01, and minutes or hours are not
    // split off.
    ORBA_ASSERT_EQ(suite_text(61, 7'000'000), std::string("61.01s"));
    ORBA_ASSERT_EQ(suite_text(3600, 0), std::string("3600.00s"));
}

} // namespace time_limits
