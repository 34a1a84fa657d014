/*
 * Turns the command line and some environment variables into a TestOpts, a help result or an error
 * text. parse_opts parses the arguments against the option table, answers --help, and hands the
 * rest to parse_opts_impl, which calls one get_ function per setting. Whether unstable options are
 * allowed is settled first, because many later steps take that answer as a parameter. Errors
 * travel back as Result values and the first one ends the parse; a malformed seed variable is the
 * exception and stops the process.
 */
#include "cli.hpp"

#include "env.hpp"
#include "optparse/help.hpp"
#include "optparse/number.hpp"
#include "optparse/options.hpp"
#include "optparse/parser.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

namespace orbatest {

using optparse::ParsedArguments;

namespace {

std::string unstable_flag_message(std::string_view flag) {
    return "The \"" + std::string(flag) +
           "\" flag is only accepted on the nightly compiler with -Z unstable-options";
}

// The presence of an unstable flag, or an error when it is given without the unstable options.
Result<bool, std::string> unstable_flag(const ParsedArguments& matches, bool allow_unstable,
                                        std::string_view flag) {
    const bool present = matches.is_present(flag);
    // Only presence needs permission: an absent flag yields false whether or not unstable options
    // are allowed.
    if (present && !allow_unstable) return unexpected(unstable_flag_message(flag));
    return present;
}

// Switch variables count as on for any value except exactly "0".
bool env_switch_on(const char* name) {
    const std::optional<std::string> value = env_var_utf8(name);
    // An unset variable is off, but one set to the empty string is on, and so is "00" or "false".
    return value && *value != "0";
}

// NO_COLOR (no-color.org): any non-empty value asks for plain output.
bool no_color_requested() {
    const std::optional<std::string> value = env_var_utf8("NO_COLOR");
    return value && !value->empty();
}

// The nightly condition: ORBAC_BOOTSTRAP holds a value (possibly empty).
bool is_nightly() {
    return env_var_utf8("ORBAC_BOOTSTRAP").has_value();
}

} // namespace

// The absence of -Z is no error; it just leaves the unstable options off. Only the first -Z value
// is looked at. The nightly condition is tested before the value, so "-Z foo" without
// ORBAC_BOOTSTRAP reports the compiler restriction, not the unrecognized option.
Result<bool, std::string> get_allow_unstable(const ParsedArguments& matches) {
    const std::optional<std::string> z = matches.first_value("Z");
    if (!z) return false;
    if (!is_nightly()) {
        return unexpected(std::string("the option `Z` is only accepted on the nightly compiler"));
    }
    if (*z != "unstable-options") return unexpected(std::string("Unrecognized option to `Z`"));
    return true;
}

Result<std::optional<TestTimeOptions>, std::string> get_time_options(const ParsedArguments& matches,
                                                                     bool allow_unstable) {
    Result<bool, std::string> report_time = unstable_flag(matches, allow_unstable, "report-time");
    if (!report_time) return unexpected(std::move(report_time).error());
    Result<bool, std::string> ensure_time = unstable_flag(matches, allow_unstable, "ensure-time");
    if (!ensure_time) return unexpected(std::move(ensure_time).error());
    // With neither flag the result is a success holding an empty optional, which callers must tell
    // apart from an error.
    if (!*report_time && !*ensure_time) return std::optional<TestTimeOptions>{};
    // Either flag turns timing on, and the argument tells which: --report-time alone passes false,
    // --ensure-time passes true with or without --report-time.
    return std::optional<TestTimeOptions>{TestTimeOptions::new_from_env(*ensure_time)};
}

Result<bool, std::string> get_shuffle(const ParsedArguments& matches, bool allow_unstable) {
    const bool given = matches.is_present("shuffle");
    // Without the unstable options the flag is an error but ORBA_TEST_SHUFFLE is silently ignored,
    // so a variable left in the environment can't make an ordinary run fail.
    if (!allow_unstable) {
        if (given) return unexpected(unstable_flag_message("shuffle"));
        return false;
    }
    return given || env_switch_on("ORBA_TEST_SHUFFLE");
}

Result<std::optional<std::uint64_t>, std::string> get_shuffle_seed(const ParsedArguments& matches,
                                                                   bool allow_unstable) {
    const std::optional<std::string> given = matches.first_value("shuffle-seed");
    // An explicit seed settles the matter before the variable is read: "--shuffle-seed 7" gives 7
    // even if ORBA_TEST_SHUFFLE_SEED holds "abc", which would otherwise be fatal.
    if (given) {
        if (!allow_unstable) {
            return unexpected(std::string("The \"shuffle-seed\" option is only accepted on the "
                                          "nightly compiler with -Z unstable-options"));
        }
        Result<std::uint64_t, std::string> seed = optparse::parse_u64(*given);
        if (!seed) {
            return unexpected("argument for --shuffle-seed must be a number (error: " +
                              seed.error() + ")");
        }
        return std::optional<std::uint64_t>{*seed};
    }
    // As with shuffling itself, the variable has no effect unless unstable options are allowed, so
    // a malformed value goes unnoticed then.
    if (!allow_unstable) return std::optional<std::uint64_t>{};
    const std::optional<std::string> var = env_var_utf8("ORBA_TEST_SHUFFLE_SEED");
    if (!var) return std::optional<std::uint64_t>{};
    Result<std::uint64_t, std::string> seed = optparse::parse_u64(*var);
    if (!seed) runtime::fatal_error("ORBA_TEST_SHUFFLE_SEED is `" + *var + "`, should be a number.");
    return std::optional<std::uint64_t>{*seed};
}

std::optional<std::string> get_log_file(const ParsedArguments& matches) {
    return matches.first_value("logfile");
}

Result<RunIgnored, std::string> get_run_ignored(const ParsedArguments& matches) {
    const bool include_ignored = matches.is_present("include-ignored");
    const bool ignored = matches.is_present("ignored");
    // The conflict has to be tested before the two single cases, or --include-ignored would win
    // without a word when both are given.
    if (include_ignored && ignored) {
        return unexpected(
            std::string("the options --include-ignored and --ignored are mutually exclusive"));
    }
    if (include_ignored) return RunIgnored::Yes;
    if (ignored) return RunIgnored::Only;
    return RunIgnored::No;
}

bool get_nocapture(const ParsedArguments& matches) {
    // Both spellings are queried because they are separate options in the table; either one makes
    // the variable irrelevant, even when it is "0".
    if (matches.is_present("nocapture") || matches.is_present("no-capture")) return true;
    return env_switch_on("ORBA_TEST_NOCAPTURE");
}

Result<std::optional<std::size_t>, std::string> get_test_threads(const ParsedArguments& matches) {
    const std::optional<std::string> given = matches.first_value("test-threads");
    // An empty optional leaves the thread count to be chosen later; get_formatter in the console
    // code, for one, falls back to the helpers' concurrency.
    if (!given) return std::optional<std::size_t>{};
    Result<std::uint64_t, std::string> n = optparse::parse_u64(*given);
    if (!n) {
        return unexpected("argument for --test-threads must be a number > 0 (error: " + n.error() +
                          ")");
    }
    // Zero parses as a valid number, so it needs its own test; this is what keeps
    // TestOpts::test_threads from ever holding 0.
    if (*n == 0) return unexpected(std::string("argument for --test-threads must not be 0"));
    return std::optional<std::size_t>{static_cast<std::size_t>(*n)};
}

// With NO_COLOR=1, both no --color and "--color auto" give Never, while "--color always" gives
// Always. An empty NO_COLOR changes nothing.
Result<ColorConfig, std::string> get_color_config(const ParsedArguments& matches) {
    const std::optional<std::string> given = matches.first_value("color");
    if (!given || *given == "auto") {
        // Only the automatic choice yields to NO_COLOR; an explicit --color always wins.
        return no_color_requested() ? ColorConfig::Never : ColorConfig::Auto;
    }
    if (*given == "always") return ColorConfig::Always;
    if (*given == "never") return ColorConfig::Never;
    return unexpected("argument for --color must be auto, always, or never (was " + *given + ")");
}

Result<OutputFormat, std::string> get_format(const ParsedArguments& matches, bool allow_unstable) {
    const std::optional<std::string> given = matches.first_value("format");
    // --quiet counts only when --format is absent: "--quiet --format pretty" gives Pretty.
    if (!given) return matches.is_present("quiet") ? OutputFormat::Terse : OutputFormat::Pretty;
    if (*given == "pretty") return OutputFormat::Pretty;
    if (*given == "terse") return OutputFormat::Terse;
    // The known unstable names are gated here, while an unknown name falls through to the last
    // error whatever `allow_unstable` is.
    if (*given == "json" || *given == "junit") {
        if (!allow_unstable) {
            return unexpected("The \"" + *given +
                              "\" format is only accepted on the nightly compiler with -Z "
                              "unstable-options");
        }
        return *given == "json" ? OutputFormat::Json : OutputFormat::Junit;
    }
    return unexpected("argument for --format must be pretty, terse, json or junit (was " + *given +
                      ")");
}

Result<TestOpts, std::string> parse_opts_impl(const ParsedArguments& matches) {
// Evaluates one step into `var`, or leaves the enclosing function with the step's error. It
// expands to several statements that declare names in the current scope, so it cannot be the
// unbraced body of an `if`, and each `var` can be used once per scope.
#define ORBA_CLI_STEP(var, expr)                                                                   \
    auto var##_result = (expr);                                                                    \
    if (!var##_result) return unexpected(std::move(var##_result).error());                         \
    auto var = std::move(var##_result).value()

    TestOpts opts;
    // This must stay the first step, since the steps below take `allow_unstable`. The order of the
    // steps also decides which error the user sees when several options are wrong: "--test-threads
    // 0 --color x" reports the threads.
    ORBA_CLI_STEP(allow_unstable, get_allow_unstable(matches));
    ORBA_CLI_STEP(force_run_in_process,
                  unstable_flag(matches, allow_unstable, "force-run-in-process"));
    ORBA_CLI_STEP(exclude_should_panic,
                  unstable_flag(matches, allow_unstable, "exclude-should-panic"));
    ORBA_CLI_STEP(fail_fast, unstable_flag(matches, allow_unstable, "fail-fast"));
    // These two lines want only the error, not the value; get_time_options reads both flags again
    // to build the options.
    ORBA_TRY(unstable_flag(matches, allow_unstable, "report-time"));
    ORBA_TRY(unstable_flag(matches, allow_unstable, "ensure-time"));
    ORBA_CLI_STEP(time_options, get_time_options(matches, allow_unstable));
    ORBA_CLI_STEP(shuffle, get_shuffle(matches, allow_unstable));
    ORBA_CLI_STEP(shuffle_seed, get_shuffle_seed(matches, allow_unstable));

    opts.force_run_in_process = force_run_in_process;
    opts.filter_exact = matches.is_present("exact");
    opts.list = matches.is_present("list");
    opts.skip = matches.all_values("skip");
    opts.bench_benchmarks = matches.is_present("bench");
    // Tests run unless --bench is given alone: no flag gives tests only, --bench gives benchmarks
    // only, and --bench with --test gives both.
    opts.run_tests = !opts.bench_benchmarks || matches.is_present("test");
    opts.logfile = get_log_file(matches);
    ORBA_CLI_STEP(run_ignored, get_run_ignored(matches));
    opts.filters = matches.free_arguments();
    opts.nocapture = get_nocapture(matches);
    ORBA_CLI_STEP(test_threads, get_test_threads(matches));
    ORBA_CLI_STEP(color, get_color_config(matches));
    ORBA_CLI_STEP(format, get_format(matches, allow_unstable));
#undef ORBA_CLI_STEP

    opts.exclude_should_panic = exclude_should_panic;
    opts.fail_fast = fail_fast;
    opts.time_options = std::move(time_options);
    opts.shuffle = shuffle;
    opts.shuffle_seed = shuffle_seed;
    opts.run_ignored = run_ignored;
    opts.test_threads = test_threads;
    opts.color = color;
    opts.format = format;
    opts.options.display_output = matches.is_present("show-output");

    // Printed last so that a command line that fails anywhere prints only its error.
    if (opts.logfile) runtime::print_stderr("warning: `--logfile` is deprecated");
    return opts;
}

ParseOptsResult parse_opts(const std::vector<std::string>& arguments) {
    optparse::OptionTable table = optparse::optgroups();
    // The old spelling is added to the parsing table only, so that it is still accepted and
    // get_nocapture can query it.
    table.flag("", "nocapture", "Deprecated, use `--no-capture`");

    // An empty argument list is allowed: the program name becomes "..." and the remaining
    // arguments are empty, which avoids forming begin() + 1 on an empty vector.
    const std::string program = arguments.empty() ? "..." : arguments.front();
    const std::vector<std::string> rest =
        arguments.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>(arguments.begin() + 1, arguments.end());
    Result<ParsedArguments, optparse::ParseFailure> matches = optparse::parse_arguments(table, rest);
    if (!matches) return OptError{matches.error().message()};

    // Help is answered before any option value is interpreted, so "--help --color x" prints the
    // help instead of the colour error. Arguments that the parser itself rejects have already
    // returned above.
    if (matches->is_present("help")) {
        // A fresh table: the hidden flag never shows in the help.
        auto printed = optparse::usage(program, optparse::optgroups());
        // A failed write is still a HelpPrinted, carrying the I/O error, because the command line
        // itself was fine.
        if (!printed) return HelpPrinted{std::move(printed).error()};
        return HelpPrinted{};
    }
    Result<TestOpts, std::string> opts = parse_opts_impl(*matches);
    if (!opts) return OptError{std::move(opts).error()};
    return std::move(opts).value();
}

} // namespace orbatest
