// parse_opts: command line and environment to run configuration, help, or error text.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "orbatest/orbatest.hpp"

namespace cli_test {

using orbatest::ColorConfig;
using orbatest::OutputFormat;
using orbatest::RunIgnored;
using orbatest::TestOpts;

// The fields that differ from the default configuration, space-separated; "default" when none
// does. Errors render as "error: <text>", help as "help".
std::string describe(const orbatest::ParseOptsResult& result) {
    // Errors and help are handled first, so the std::get below can only meet a configuration.
    if (const auto* e = std::get_if<orbatest::OptError>(&result)) return "error: " + e->message;
    if (std::holds_alternative<orbatest::HelpPrinted>(result)) return "help";
    const TestOpts& o = std::get<TestOpts>(result);
    std::string out;
    // Puts one space between entries. The order of the checks below fixes the order of the text,
    // whatever the command line looked like: --show-output before --skip x still gives "skip=x
    // show_output".
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    if (o.list) add("list");
    for (const auto& f : o.filters) add("filter=" + f);
    if (o.filter_exact) add("exact");
    if (o.exclude_should_panic) add("exclude_should_panic");
    if (o.run_ignored == RunIgnored::Yes) add("run_ignored=Yes");
    if (o.run_ignored == RunIgnored::Only) add("run_ignored=Only");
    // Running tests is the default, so it is the absence that gets reported; --bench alone turns
    // it off.
    if (!o.run_tests) add("!run_tests");
    if (o.bench_benchmarks) add("bench");
    if (o.logfile) add("logfile=" + *o.logfile);
    if (o.nocapture) add("nocapture");
    if (o.color == ColorConfig::Always) add("color=Always");
    if (o.color == ColorConfig::Never) add("color=Never");
    if (o.format == OutputFormat::Terse) add("format=Terse");
    if (o.format == OutputFormat::Json) add("format=Json");
    if (o.format == OutputFormat::Junit) add("format=Junit");
    if (o.shuffle) add("shuffle");
    if (o.shuffle_seed) add("seed=" + std::to_string(*o.shuffle_seed));
    if (o.test_threads) add("threads=" + std::to_string(*o.test_threads));
    for (const auto& s : o.skip) add("skip=" + s);
    if (o.time_options) {
        add(o.time_options->ensure_time ? "time=ensure" : "time=report");
        // Tells only that the unit threshold moved away from 50 ms, not its value. The value
        // "10,20" in the table is seen through this.
        if (o.time_options->unit.warn != orbatest::Duration::from_millis(50)) add("unit_warn!=50");
    }
    if (o.fail_fast) add("fail_fast");
    if (o.options.display_output) add("show_output");
    return out.empty() ? "default" : out;
}

// Variables not named in `env` are unset while the case runs, and `expected` is compared with the
// whole text from describe().
struct Case {
    std::vector<std::string> args; // without the program name
    std::map<std::string, std::string> env;
    std::string expected;
};

// The test clears these before each case and puts them back at the end. A variable that parse_opts
// reads has to be listed here, or a value from the surrounding shell could change the results. Two
// of them are set by no case and are listed for that reason alone.
const char* const kVariables[] = {
    "ORBAC_BOOTSTRAP",     "ORBA_TEST_NOCAPTURE",        "ORBA_TEST_SHUFFLE",
    "ORBA_TEST_SHUFFLE_SEED", "ORBA_TEST_TIME_UNIT",     "ORBA_TEST_TIME_INTEGRATION",
    "ORBA_TEST_TIME_DOCTEST",
};

// Being set is what counts: an empty value is accepted too, as the -Z cases show, while a value
// that is not UTF-8 is treated like an unset variable.
const std::map<std::string, std::string> kNightly = {{"ORBAC_BOOTSTRAP", "1"}};
// Unstable features need this flag and the variable above together. The flag without the variable
// is itself an error, and the variable without the flag leaves the unstable options refused.
const std::string kUnstable = "-Zunstable-options";

// The wording shared by the on/off flags. The messages for --format and --shuffle-seed say
// "format" and "option" instead, so the table spells those out.
std::string nightly_msg(const std::string& what) {
    return "error: The \"" + what + "\" flag is only accepted on the nightly compiler with -Z " +
           "unstable-options";
}

// Every case that reads the environment lives in this one test, since the environment is shared
// by all test threads of the process; CTest runs this executable one test at a time, so no other
// test reads the environment while this one sets it.
ORBA_TEST(configuration_from_command_line_and_environment) {
    // Cases with several mistakes pin down which one is reported. The row with six unstable flags
    // names force-run-in-process, and each following row drops the flag just named to reveal the
    // next. Likewise a bad --test-threads is reported before a bad --color, and a bad --color
    // before a bad --format. An explicit --format overrides -q in whichever order they come.
    const std::vector<Case> cases = {
        {{}, {}, "default"},
        {{"a", "b"}, {}, "filter=a filter=b"},
        {{"-q"}, {}, "format=Terse"},
        {{"-q", "--format", "pretty"}, {}, "default"},
        {{"--format", "terse"}, {}, "format=Terse"},
        {{"-q", "--format", "json"},
         {},
         "error: The \"json\" format is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        {{"--format", "junit"},
         {},
         "error: The \"junit\" format is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        {{kUnstable, "--format", "json"}, kNightly, "format=Json"},
        {{kUnstable, "--format=junit", "-q"}, kNightly, "format=Junit"},
        {{"--format", "xml"},
         {},
         "error: argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--bench"}, {}, "!run_tests bench"},
        {{"--bench", "--test"}, {}, "bench"},
        {{"--test"}, {}, "default"},
        {{"--list", "--exact", "--show-output", "--skip", "x", "--skip", "y"},
         {},
         "list exact skip=x skip=y show_output"},
        {{"--include-ignored"}, {}, "run_ignored=Yes"},
        {{"--ignored"}, {}, "run_ignored=Only"},
        {{"--include-ignored", "--ignored", "--test-threads", "0", "--color", "x"},
         {},
         "error: the options --include-ignored and --ignored are mutually exclusive"},
        // -Z and the nightly condition.
        {{"-Z", "unstable-options"},
         {},
         "error: the option `Z` is only accepted on the nightly compiler"},
        {{"-Z", "foo"}, {}, "error: the option `Z` is only accepted on the nightly compiler"},
        {{"-Z", "foo"}, {{"ORBAC_BOOTSTRAP", ""}}, "error: Unrecognized option to `Z`"},
        {{"-Z", "unstable-options"}, {{"ORBAC_BOOTSTRAP", ""}}, "default"},
        {{"-Z", "unstable-options"},
         {{"ORBAC_BOOTSTRAP", "\xff"}},
         "error: the option `Z` is only accepted on the nightly compiler"},
        {{"-Z", "x", "--format", "json"},
         {},
         "error: the option `Z` is only accepted on the nightly compiler"},
        // The unstable flags, in their checking order.
        {{"--shuffle", "--ensure-time", "--report-time", "--fail-fast", "--exclude-should-panic",
          "--force-run-in-process"},
         {},
         nightly_msg("force-run-in-process")},
        {{"--shuffle", "--ensure-time", "--report-time", "--fail-fast", "--exclude-should-panic"},
         {},
         nightly_msg("exclude-should-panic")},
        {{"--shuffle", "--ensure-time", "--report-time", "--fail-fast"},
         {},
         nightly_msg("fail-fast")},
        {{"--shuffle", "--ensure-time", "--report-time"}, {}, nightly_msg("report-time")},
        {{"--shuffle", "--ensure-time"}, {}, nightly_msg("ensure-time")},
        {{"--shuffle-seed", "1", "--shuffle"}, {}, nightly_msg("shuffle")},
        {{"--shuffle-seed", "abc"},
         {},
         "error: The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        {{kUnstable, "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
         kNightly,
         "exclude_should_panic fail_fast"},
        // Time options; the thresholds are read only when asked for.
        {{kUnstable, "--ensure-time"}, kNightly, "time=ensure"},
        {{kUnstable, "--report-time"}, kNightly, "time=report"},
        {{kUnstable, "--report-time"},
         {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_TIME_UNIT", "10,20"}},
         "time=report unit_warn!=50"},
        {{}, {{"ORBA_TEST_TIME_UNIT", "garbage"}}, "default"},
        // Shuffle and its seed.
        {{kUnstable, "--shuffle"}, kNightly, "shuffle"},
        {{kUnstable, "--shuffle-seed", "abc"},
         kNightly,
         "error: argument for --shuffle-seed must be a number (error: invalid digit found in "
         "string)"},
        {{kUnstable, "--shuffle-seed", "+18446744073709551615"},
         kNightly,
         "seed=18446744073709551615"},
        {{kUnstable, "--shuffle-seed", "5"},
         {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_SHUFFLE_SEED", "abc"}},
         "seed=5"},
        {{kUnstable}, {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_SHUFFLE_SEED", "42"}}, "seed=42"},
        {{kUnstable},
         {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_SHUFFLE_SEED", "4\xff"}},
         "default"},
        {{}, {{"ORBA_TEST_SHUFFLE_SEED", "abc"}}, "default"},
        {{kUnstable}, {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_SHUFFLE", "0"}}, "default"},
        {{kUnstable}, {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_SHUFFLE", ""}}, "shuffle"},
        {{kUnstable}, {{"ORBAC_BOOTSTRAP", "1"}, {"ORBA_TEST_SHUFFLE", "\xff"}}, "default"},
        {{}, {{"ORBA_TEST_SHUFFLE", ""}}, "default"},
        // Capture.
        {{"--no-capture"}, {}, "nocapture"},
        {{"--nocapture", "--no-capture"}, {{"ORBA_TEST_NOCAPTURE", "0"}}, "nocapture"},
        {{}, {{"ORBA_TEST_NOCAPTURE", "0"}}, "default"},
        {{}, {{"ORBA_TEST_NOCAPTURE", "false"}}, "nocapture"},
        {{}, {{"ORBA_TEST_NOCAPTURE", ""}}, "nocapture"},
        {{}, {{"ORBA_TEST_NOCAPTURE", "\xc3"}}, "default"},
        // Threads and colour.
        {{"--test-threads", "+8"}, {}, "threads=8"},
        {{"--test-threads", "0"}, {}, "error: argument for --test-threads must not be 0"},
        {{"--test-threads", "+0"}, {}, "error: argument for --test-threads must not be 0"},
        {{"--test-threads", ""},
         {},
         "error: argument for --test-threads must be a number > 0 (error: cannot parse integer "
         "from empty string)"},
        {{"--test-threads", "-1"},
         {},
         "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
         "string)"},
        {{"--test-threads", "18446744073709551616"},
         {},
         "error: argument for --test-threads must be a number > 0 (error: number too large to "
         "fit in target type)"},
        {{"--color", "always"}, {}, "color=Always"},
        {{"--color=never"}, {}, "color=Never"},
        {{"--color", "AUTO"},
         {},
         "error: argument for --color must be auto, always, or never (was AUTO)"},
        {{"--color", "bad", "--format", "bad"},
         {},
         "error: argument for --color must be auto, always, or never (was bad)"},
        {{"--test-threads", "x", "--color", "bad"},
         {},
         "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
         "string)"},
        // Syntax failures beat everything, help included.
        {{"--help", "--bogus"}, {}, "error: Unrecognized option: 'bogus'"},
        {{"-Z", "x", "-h", "-h"}, {}, "error: Option 'help' given more than once"},
        {{"--logfile", "x", "--color", "bad"},
         {},
         "error: argument for --color must be auto, always, or never (was bad)"},
        {{"--logfile", "x"}, {}, "logfile=x"},
    };

    // An empty optional means the variable was not set. That must stay distinct from set but
    // empty, since an empty ORBA_TEST_NOCAPTURE switches capture off.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* v : kVariables) {
        const char* value = std::getenv(v);
        // Copied at once, because the pointer from getenv may no longer be valid after the setenv
        // and unsetenv calls below.
        saved[v] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    for (const Case& c : cases) {
        // Removes what the previous case set, so the cases do not depend on their order.
        for (const char* v : kVariables) ::unsetenv(v);
        // The exact value matters for the on/off variables: "0" means off, while an empty value or
        // even "false" means on. Values that are not UTF-8 are ignored.
        for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);
        // The first entry stands for the program name and is not parsed as an argument.
        std::vector<std::string> argv = {"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The brackets make an empty argument visible in a failure message: `--test-threads` with
        // an empty value reads <--test-threads><>.
        std::string label;
        for (const std::string& a : c.args) label += "<" + a + ">";
        for (const auto& [name, value] : c.env) label += " " + name + "=" + value;
        const std::string got = describe(orbatest::parse_opts(argv));
        // A failing assertion leaves the test here, so the environment is put back first. After a
        // match nothing needs restoring yet, as the next round clears the variables anyway.
        if (got != c.expected) {
            for (const auto& [name, value] : saved) {
                if (value) ::setenv(name.c_str(), value->c_str(), 1);
                else ::unsetenv(name.c_str());
            }
        }
        ORBA_ASSERT_EQ(got, c.expected, "case ", label);
    }
    // Not even a program name.
    for (const char* v : kVariables) ::unsetenv(v);
    // The result is kept as text so that the environment can be restored before the assertion,
    // which might end the test.
    const std::string empty = describe(orbatest::parse_opts({}));
    // The regular restore, reached when all cases have passed.
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ORBA_ASSERT_EQ(empty, "default");
}

// Neither help nor a syntax failure looks at the environment.
ORBA_TEST(help_is_printed_after_a_clean_parse) {
    ORBA_ASSERT_EQ(describe(orbatest::parse_opts({"prog", "-h"})), "help");
    // `--h` works like -h, and the invalid colour goes unnoticed because values are not checked
    // once help is requested.
    ORBA_ASSERT_EQ(describe(orbatest::parse_opts({"prog", "--h", "--color", "bad"})), "help");
    // The same -Z x without --help is an error in the table above.
    ORBA_ASSERT_EQ(describe(orbatest::parse_opts({"prog", "-Z", "x", "--help"})), "help");
    // A repeated option is already a syntax failure, so it is reported although --help comes
    // first.
    ORBA_ASSERT_EQ(describe(orbatest::parse_opts({"prog", "--help", "--list", "--list"})),
                   "error: Option 'list' given more than once");
}

} // namespace cli_test
