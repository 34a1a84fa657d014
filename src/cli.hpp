#pragma once
// The run configuration record and the command-line interpretation that fills it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "filter_env.hpp"
#include "repeat_env.hpp"
#include "reports/request.hpp"
#include "io/io_error.hpp"
#include "options.hpp"
#include "result.hpp"
#include "shard.hpp"
#include "time.hpp"

namespace orbatest::optparse {
class ParsedArguments;
} // namespace orbatest::optparse

namespace orbatest::bench_record {
struct Recording;
} // namespace orbatest::bench_record

namespace orbatest {

// Options that formatters read.
struct Options {
    bool display_output = false; // show captured output of successful tests too
};

// The run configuration: built once by parse_opts, read-only afterwards.
struct TestOpts {
    bool list = false;
    std::vector<std::string> filters;
    bool filter_exact = false;
    bool exclude_should_panic = false;
    RunIgnored run_ignored = RunIgnored::No;
    bool run_tests = true;
    bool bench_benchmarks = false;
    std::optional<std::string> logfile;
    bool nocapture = false;
    ColorConfig color = ColorConfig::Auto;
    OutputFormat format = OutputFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::size_t> test_threads; // never 0
    std::vector<std::string> skip;
    std::optional<TestTimeOptions> time_options;
    bool fail_fast = false;
    // Tests run in the process that reports, not in a supervised worker process.
    bool force_run_in_process = false;
    Options options;
    // Set by the entry operation from a test runner's environment, for runs only (a listing
    // shows every test): the shard to run, and where to write a JUnit report as well.
    std::optional<Shard> shard;
    std::optional<std::string> xml_output_file;
    // TESTBRIDGE_TEST_ONLY and ORBA_TEST_TAGS, also for runs only.
    EnvSelection env_selection;
    // ORBA_TEST_REPEAT, ORBA_TEST_RETRIES and ORBA_BREAK_ON_FAILURE.
    RepeatOptions repeat;
    // The report files written beside the console output: XML_OUTPUT_FILE's JUnit report and
    // those of ORBA_TEST_REPORT (set by the entry operation, for runs only).
    std::vector<reports::ReportRequest> reports;
    // ORBA_TEST_MAX_FAILURES: no new test starts after this many failures; 0 for no limit.
    std::size_t max_failures = 0;
    // ORBA_BENCH_*: baselines, comparisons and reports of a --bench run; null when none is asked
    // for (set by the entry operation, for benchmark runs only).
    std::shared_ptr<const bench_record::Recording> bench_recording;

    // Whether console output is coloured: Never false, Always true, Auto when output is not
    // left uncaptured and standard output is a terminal.
    bool use_color() const;
};

// parse_opts printed the help text; the run ends with status 0, or with the I/O error that
// printing it met (status 101).
struct HelpPrinted {
    std::optional<io::IoError> write_error;
};
// parse_opts failed; the text has no trailing line break.
struct OptError {
    std::string message;
};

using ParseOptsResult = std::variant<TestOpts, HelpPrinted, OptError>;

// Turns the whole command line (program path first) and the environment into the run
// configuration, "help printed", or an error text.
ParseOptsResult parse_opts(const std::vector<std::string>& arguments);

// The steps of parse_opts. Each interprets the parsed command line (and, where noted, the
// environment) into one part of the configuration, or fails with the error text shown to the
// user. parse_opts_impl runs them in a fixed order and stops at the first error.

// Whether the unstable options are allowed: "-Z unstable-options" given while ORBAC_BOOTSTRAP is
// set (the variable is read only when -Z is given).
Result<bool, std::string> get_allow_unstable(const optparse::ParsedArguments& matches);
// Present when --report-time or --ensure-time is given; thresholds come from the environment.
Result<std::optional<TestTimeOptions>, std::string>
get_time_options(const optparse::ParsedArguments& matches, bool allow_unstable);
// --shuffle, else ORBA_TEST_SHUFFLE (any value but "0") when unstable options are allowed.
Result<bool, std::string> get_shuffle(const optparse::ParsedArguments& matches,
                                      bool allow_unstable);
// --shuffle-seed, else ORBA_TEST_SHUFFLE_SEED when unstable options are allowed; an unparsable
// variable is a fatal error.
Result<std::optional<std::uint64_t>, std::string>
get_shuffle_seed(const optparse::ParsedArguments& matches, bool allow_unstable);
// The --logfile path, if given.
std::optional<std::string> get_log_file(const optparse::ParsedArguments& matches);
// --include-ignored gives Yes, --ignored Only; both together are an error.
Result<RunIgnored, std::string> get_run_ignored(const optparse::ParsedArguments& matches);
// --no-capture or --nocapture, else ORBA_TEST_NOCAPTURE (any value but "0").
bool get_nocapture(const optparse::ParsedArguments& matches);
// --test-threads as a number above 0, if given.
Result<std::optional<std::size_t>, std::string>
get_test_threads(const optparse::ParsedArguments& matches);
// --color auto|always|never; Auto when not given.
Result<ColorConfig, std::string> get_color_config(const optparse::ParsedArguments& matches);
// --format; without it Terse when --quiet is given, else Pretty. json and junit need the
// unstable options.
Result<OutputFormat, std::string> get_format(const optparse::ParsedArguments& matches,
                                             bool allow_unstable);
// Validates every option in order and assembles the configuration; prints the --logfile
// deprecation warning on standard error once everything else succeeded.
Result<TestOpts, std::string> parse_opts_impl(const optparse::ParsedArguments& matches);

} // namespace orbatest
