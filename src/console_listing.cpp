// The listing mode: reports the selected tests and benchmarks without running them.
#include <memory>
#include <string>

#include "console.hpp"
#include "filter.hpp"
#include "formatters/json.hpp"
#include "formatters/pretty.hpp"
#include "formatters/terse.hpp"
#include "io/writer.hpp"

namespace orbatest {

io::IoResult<ConsoleTestDiscoveryState> ConsoleTestDiscoveryState::create(const TestOpts& opts) {
    ConsoleTestDiscoveryState state;
    if (opts.logfile) {
        auto file = io::FileWriter::create(*opts.logfile);
        if (!file) return unexpected(std::move(file).error());
        state.log_file = std::move(file).value();
    }
    return state;
}

io::IoResult<void> ConsoleTestDiscoveryState::write_log(std::string_view text) {
    // Without a log file this succeeds, so list_tests_console can call it for each test without
    // checking opts.logfile.
    if (!log_file) return {};
    return log_file->write_all(text);
}

namespace {

// A listing never colours, never aligns names and never runs anything in parallel.
std::unique_ptr<formatters::OutputFormatter> listing_formatter(OutputFormat format,
                                                               OutputLocation sink) {
    switch (format) {
    // Junit has no listing form of its own and gives the same output as Pretty.
    case OutputFormat::Pretty:
    case OutputFormat::Junit:
        return std::make_unique<formatters::PrettyFormatter>(std::move(sink), false, 0, false,
                                                             std::nullopt);
    case OutputFormat::Terse:
        return std::make_unique<formatters::TerseFormatter>(std::move(sink), false, 0, false);
    case OutputFormat::Json:
        return std::make_unique<formatters::JsonFormatter>(std::move(sink));
    }
    // Reached only by a value without a case above. A new format needs its own case, because
    // list_tests_console uses the result without a null check.
    return nullptr;
}

} // namespace

io::IoResult<void> list_tests_console(const TestOpts& opts, TestList list) {
    // The formatter takes over the sink, so the standard-output lock is held until `out` is
    // destroyed when this function returns.
    auto out =
        listing_formatter(opts.format, make_stdout_location(/*hold_lock=*/true, /*color=*/false));

    // Comes before write_discovery_start, so a log file that cannot be created ends the listing
    // before the formatter is asked for any output.
    auto created = ConsoleTestDiscoveryState::create(opts);
    if (!created) return unexpected(std::move(created).error());
    ConsoleTestDiscoveryState& state = created.value();

    ORBA_TRY(out->write_discovery_start());
    for (const TestDescAndFn& test : filter_tests(opts, std::move(list))) {
        const std::string_view kind = test.body.is_benchmark() ? "benchmark" : "test";
        if (test.body.is_benchmark()) {
            ++state.benchmarks;
        } else {
            ++state.tests;
        }
        // Counted on top of the kind, not instead of it: two tests and one ignored benchmark give
        // tests 2, benchmarks 1, ignored 1.
        if (test.desc.ignore) ++state.ignored;
        ORBA_TRY(out->write_test_discovered(test.desc, kind));
        // The log line has the same form whatever opts.format is, for example "benchmark parse"
        // and a newline.
        std::string line(kind);
        line += ' ';
        line += test.desc.name.as_slice();
        line += '\n';
        ORBA_TRY(state.write_log(line));
    }
    return out->write_discovery_finish(state);
}

} // namespace orbatest
