#pragma once
// The run configuration record and the command-line interpretation that fills it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "options.hpp"
#include "time.hpp"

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
    Options options;

    // Whether console output is coloured: Never false, Always true, Auto when output is not
    // left uncaptured and standard output is a terminal.
    bool use_color() const;
};

// parse_opts printed the help text; the run ends with status 0.
struct HelpPrinted {};
// parse_opts failed; the text has no trailing line break.
struct OptError {
    std::string message;
};

using ParseOptsResult = std::variant<TestOpts, HelpPrinted, OptError>;

// Turns the whole command line (program path first) and the environment into the run
// configuration, "help printed", or an error text.
ParseOptsResult parse_opts(const std::vector<std::string>& arguments);

} // namespace orbatest
