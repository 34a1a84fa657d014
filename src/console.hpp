#pragma once
// The console run and listing: output sink, run and listing state, event handling.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "event.hpp"
#include "scheduler.hpp"
#include "io/stdout.hpp"
#include "io/writer.hpp"
#include "term.hpp"
#include "types.hpp"

namespace orbatest {

namespace formatters {
class OutputFormatter;
}

// The console's output sink: a colour terminal when a terminal description loads, else the raw
// standard-output stream.
class OutputLocation {
public:
    struct ColorTerminal {
        std::unique_ptr<term::Terminal> terminal;
    };
    struct RawStream {
        std::unique_ptr<io::Writer> stream;
    };

    explicit OutputLocation(ColorTerminal t) : v_(std::move(t)) {}
    explicit OutputLocation(RawStream s) : v_(std::move(s)) {}

    // A sink that writes to an in-memory or other given writer (for tests and embedding).
    static OutputLocation raw(std::unique_ptr<io::Writer> w) {
        return OutputLocation(RawStream{std::move(w)});
    }

    io::IoResult<void> write_all(std::string_view bytes);
    io::IoResult<void> flush();
    // Keeps what is written from here to the next flush() and writes it then in one piece, when
    // the sink was made with a GatherWriter (standard output); otherwise nothing changes.
    void gather() {
        if (gather_) gather_->gather();
    }
    // True when gather() has an effect.
    bool gathers() const { return gather_ != nullptr; }
    // The GatherWriter under this sink, for gather().
    OutputLocation& gathering_through(io::GatherWriter* writer) {
        gather_ = writer;
        return *this;
    }
    // The terminal of a ColorTerminal sink; nullptr for a raw stream.
    term::Terminal* terminal();

    // True when write_direct() can be used: the sink is standard output.
    bool writes_directly() const { return direct_ != nullptr; }
    // Writes `bytes` whole to standard output past the layers above it, which would only pass
    // them on (plain text needs no terminal; between lines nothing is gathered): the same bytes
    // in the same write calls, for less work per line. With `hold`, short bytes go out with the
    // next write (see io::StdoutWriter::write_all_locked).
    io::IoResult<void> write_direct(std::string_view bytes, bool hold = false) {
        return direct_->write_all_locked(bytes, hold);
    }
    // The standard-output writer under this sink, for write_direct().
    OutputLocation& writing_directly_to(io::StdoutWriter* writer) {
        direct_ = writer;
        return *this;
    }

private:
    std::variant<ColorTerminal, RawStream> v_;
    io::GatherWriter* gather_ = nullptr;
    io::StdoutWriter* direct_ = nullptr;
};

// Builds the sink on standard output: with `color`, a ColorTerminal when the current terminal's
// description loads, else a RawStream (a sink that never colours does not read the terminal
// database). `hold_lock` keeps the standard-output lock for the sink's lifetime (listing);
// otherwise the lock is taken for every write.
OutputLocation make_stdout_location(bool hold_lock, bool color);

// A test's description with the output captured for it.
using DescAndOutput = std::pair<TestDesc, std::string>;

// The console's record of one run.
class ConsoleTestState {
public:
    // The initial state; creates the log file when `opts.logfile` is set.
    static io::IoResult<ConsoleTestState> create(const TestOpts& opts);

    // Appends `text` to the log file when there is one.
    io::IoResult<void> write_log(std::string_view text);
    // Writes one result's log line: "<result> <name>[ <time>]\n".
    io::IoResult<void> write_log_result(const TestDesc& desc, const TestResult& result,
                                        const std::optional<TestExecTime>& exec_time);
    // passed + failed + ignored + measured.
    std::size_t current_test_count() const { return passed + failed + ignored + measured; }

    std::unique_ptr<io::Writer> log_file;
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    std::optional<TestSuiteExecTime> exec_time;
    std::vector<DescAndOutput> failures;
    std::vector<DescAndOutput> not_failures; // kept only when options.display_output is set
    std::vector<DescAndOutput> ignored_tests;
    std::vector<DescAndOutput> time_failures;
    Options options;
    // ORBA_TEST_RETRIES: the tests that passed only on a retry, and the retries of the result
    // being reported (0: it is the first run's).
    std::size_t flaky = 0;
    std::size_t retries_of_result = 0;
    // The failed runs before the result being reported, with their output, oldest first.
    std::vector<std::pair<TestResult, std::string>> failed_runs_of_result;
};

// Counts one finished test into the state: keeps a copy of its description and takes its output.
void handle_test_result(ConsoleTestState& st, const TestDesc& desc, CompletedTest&& completed);

// The scheduler's callback: log line, formatter call and counters for one event.
io::IoResult<void> on_test_event(TestEvent&& event, ConsoleTestState& st,
                                 formatters::OutputFormatter& out);

// The formatter for `opts.format` writing to a new standard-output sink. Without `any_tests` the
// number of processors is not looked up: no test line is ever written.
std::unique_ptr<formatters::OutputFormatter>
get_formatter(const TestOpts& opts, std::size_t max_name_len, bool any_tests = true);

// Sets up what tests run under; called once, before the first test of a run that has any.
using PrepareRun = void (*)(const TestOpts& opts);

// Runs the list and reports on standard output; the flag is true when the run passed.
// `prepare`, when given, is called once the run is known to start at least one test.
io::IoResult<bool> run_tests_console(const TestOpts& opts, TestList list,
                                     PrepareRun prepare = nullptr,
                                     RunSelected run_selected = nullptr);

// The listing's counters.
class ConsoleTestDiscoveryState {
public:
    // The initial state; creates the log file when `opts.logfile` is set.
    static io::IoResult<ConsoleTestDiscoveryState> create(const TestOpts& opts);
    // Appends `text` to the log file when there is one.
    io::IoResult<void> write_log(std::string_view text);

    std::unique_ptr<io::Writer> log_file;
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

// Lists the selected tests and benchmarks on standard output.
io::IoResult<void> list_tests_console(const TestOpts& opts, TestList list);

} // namespace orbatest
