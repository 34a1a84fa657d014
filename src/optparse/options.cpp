/*
 * Builds the table that the parser and its queries look options up in. The three declaring methods
 * pack their arguments into an OptGroup and hand it to add, which checks the names against the
 * rules and the entries already present before appending. Each returns the table, so optgroups can
 * declare its options as one chain. An entry's position matters later, because the parser keeps
 * occurrences under the same index.
 */
#include "optparse/options.hpp"

#include "runtime/panic.hpp"
#include "unicode/utf8.hpp"

namespace orbatest::optparse {

// Decodes the first character and asks whether it used up the whole text. "é" takes two bytes and
// has length 2, so it counts; "ab" decodes one byte of two, so it does not. Empty text is ruled
// out before decoding.
bool is_single_char(std::string_view text) {
    return !text.empty() && unicode::decode_utf8(text).length == text.size();
}

// The checks come before the append, so has_name sees only earlier entries. The entry's own two
// names need no comparison with each other: one must be a single character and the other must not.
OptionTable& OptionTable::add(OptGroup entry) {
    // The parser matches short names one decoded character at a time, so a longer one would never
    // be found.
    if (!entry.short_name.empty() && !is_single_char(entry.short_name)) {
        runtime::fatal_error("the short name of an option must be one character, got '" +
                             entry.short_name + "'");
    }
    // Queries look a one-character name up among the short names, so a long name of that length
    // could not be found. An empty long name passes, since is_single_char is false for it.
    if (is_single_char(entry.long_name)) {
        runtime::fatal_error("the long name of an option must not be one character, got '" +
                             entry.long_name + "'");
    }
    // The parser's find_entry skips empty names, so such an entry would be unreachable.
    if (entry.short_name.empty() && entry.long_name.empty()) {
        runtime::fatal_error("an option needs a short name or a long name");
    }
    // A second entry of the same name could never be reached by the parser or the queries.
    if (has_name(entry.short_name) || has_name(entry.long_name)) {
        runtime::fatal_error("two options are named '" +
                             (has_name(entry.short_name) ? entry.short_name : entry.long_name) +
                             "'");
    }
    // The append may reallocate, so references to single entries must not be kept across a
    // declaration.
    entries_.push_back(std::move(entry));
    return *this;
}

bool OptionTable::has_name(std::string_view name) const {
    // Without this, the empty short name of a long-only option would match an earlier long-only
    // option and be refused as a duplicate.
    if (name.empty()) return false;
    for (const OptGroup& e : entries_) {
        if (e.short_name == name || e.long_name == name) return true;
    }
    return false;
}

OptionTable& OptionTable::flag(std::string short_name, std::string long_name, std::string desc) {
    return add(OptGroup{std::move(short_name), std::move(long_name), "", std::move(desc),
                        OptionKind::Flag});
}

// The parser records repeats of this kind while reading and refuses them once all arguments are
// read.
OptionTable& OptionTable::single_value(std::string short_name, std::string long_name,
                                       std::string desc, std::string hint) {
    return add(OptGroup{std::move(short_name), std::move(long_name), std::move(hint),
                        std::move(desc), OptionKind::SingleValue});
}

// Exempt from the parser's repeat check: "--skip a --skip b" keeps both values, and all_values
// returns them in that order.
OptionTable& OptionTable::multi_value(std::string short_name, std::string long_name,
                                      std::string desc, std::string hint) {
    return add(OptGroup{std::move(short_name), std::move(long_name), std::move(hint),
                        std::move(desc), OptionKind::MultiValue});
}

// The names declared here are the keys for ParsedArguments queries, and a query for an undeclared
// name stops the harness, so a rename has to be made at both ends. Only h, q and Z are short
// names; Z has no long name and is therefore queried as "Z".
OptionTable optgroups() {
    OptionTable t;
    t.flag("", "include-ignored", "Run ignored and not ignored tests")
        .flag("", "ignored", "Run only ignored tests")
        .flag("", "force-run-in-process", "Forces tests to run in-process when panic=abort")
        .flag("", "exclude-should-panic", "Excludes tests marked as should_panic")
        .flag("", "test", "Run tests and not benchmarks")
        .flag("", "bench", "Run benchmarks instead of tests")
        .flag("", "list", "List all tests and benchmarks")
        .flag("", "fail-fast", "Don't start new tests after the first failure")
        .flag("h", "help", "Display this message")
        .single_value("", "logfile", "Write logs to the specified file (deprecated)", "PATH")
        .flag("", "no-capture",
              "don't capture stdout/stderr of each task, allow printing directly")
        .single_value("", "test-threads", "Number of threads used for running tests in parallel",
                      "n_threads")
        .multi_value("", "skip",
                     "Skip tests whose names contain FILTER (this flag can be used multiple "
                     "times)",
                     "FILTER")
        .flag("q", "quiet",
              "Display one character per test instead of one line. Alias to --format=terse")
        .flag("", "exact", "Exactly match filters rather than by substring")
        .single_value("", "color",
                      "Configure coloring of output:\n"
                      "            auto   = colorize if stdout is a tty and tests are run on "
                      "serially (default);\n"
                      "            always = always colorize output;\n"
                      "            never  = never colorize output;",
                      "auto|always|never")
        .single_value("", "format",
                      "Configure formatting of output:\n"
                      "            pretty = Print verbose output;\n"
                      "            terse  = Display one character per test;\n"
                      "            json   = Output a json document;\n"
                      "            junit  = Output a JUnit document",
                      "pretty|terse|json|junit")
        .flag("", "show-output", "Show captured stdout of successful tests")
        .single_value("Z", "",
                      "Enable nightly-only flags:\n"
                      "            unstable-options = Allow use of experimental features",
                      "unstable-options")
        .flag("", "report-time",
              "Show execution time of each test.\n"
              "\n"
              "            Threshold values for colorized output can be configured via\n"
              "            `ORBA_TEST_TIME_UNIT`, `ORBA_TEST_TIME_INTEGRATION` and\n"
              "            `ORBA_TEST_TIME_DOCTEST` environment variables.\n"
              "\n"
              "            Expected format of environment variable is "
              "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
              "            Durations must be specified in milliseconds, e.g. `500,2000` means "
              "that the warn time\n"
              "            is 0.5 seconds, and the critical time is 2 seconds.\n"
              "\n"
              "            Not available for --format=terse")
        .flag("", "ensure-time",
              "Treat excess of the test execution time limit as error.\n"
              "\n"
              "            Threshold values for this option can be configured via\n"
              "            `ORBA_TEST_TIME_UNIT`, `ORBA_TEST_TIME_INTEGRATION` and\n"
              "            `ORBA_TEST_TIME_DOCTEST` environment variables.\n"
              "\n"
              "            Expected format of environment variable is "
              "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
              "\n"
              "            `CRITICAL_TIME` here means the limit that should not be exceeded by "
              "test.\n"
              "            ")
        .flag("", "shuffle", "Run tests in random order")
        .single_value("", "shuffle-seed",
                      "Run tests in random order; seed the random number generator with SEED",
                      "SEED");
    return t;
}

} // namespace orbatest::optparse
