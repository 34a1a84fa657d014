// The option table, the command-line parser, the help layout and the unsigned-number rule.

#include <string>
#include <vector>

#include "env.hpp"
#include "optparse/help.hpp"
#include "optparse/number.hpp"
#include "optparse/options.hpp"
#include "optparse/parser.hpp"
#include "orbatest/orbatest.hpp"

namespace optparse_test {

using namespace orbatest::optparse;

// The harness's table with the hidden flag, as the run configuration parses with.
OptionTable full_table() {
    OptionTable t = optgroups();
    // Appended last, so render lists nocapture after all the harness's own options, whatever its
    // place on the command line.
    t.flag("", "nocapture", "Deprecated, use `--no-capture`");
    return t;
}

// A compact rendering of a parse: "error: <message>", or every entry with occurrences in table
// order ("name" per flag occurrence, "name=value" per value) and then "free=[a|b]".
std::string render(const OptionTable& table, const std::vector<std::string>& args) {
    auto parsed = parse_arguments(table, args);
    if (!parsed) return "error: " + parsed.error().message();
    std::string out;
    for (const OptGroup& e : table.entries()) {
        // Whichever spelling was typed, the output uses this name: both -q and --q come out as
        // quiet, while an option with only a short name, such as Z, keeps that.
        const std::string& name = e.primary_name();
        if (!parsed->is_present(name)) continue;
        if (e.takes_argument()) {
            for (const std::string& v : parsed->all_values(name)) out += name + "=" + v + " ";
        } else {
            // Once is enough, because a repeated flag makes the parse fail before this loop is
            // reached.
            out += name + " ";
        }
    }
    out += "free=[";
    for (std::size_t i = 0; i < parsed->free_arguments().size(); ++i) {
        // The separator keeps empty arguments visible: "-", "" and "x" give [-||x].
        if (i > 0) out += "|";
        out += parsed->free_arguments()[i];
    }
    return out + "]";
}

struct ParseCase {
    std::vector<std::string> args;
    std::string expected;
};

// Pins the grammar case by case. An option that needs a value takes the whole next argument, even
// "--" or "-q". In a cluster it takes the rest of the cluster instead: -qZx y sets Z to x and
// leaves y free. A double dash also accepts short names, and the first "--" not taken as a value
// ends option parsing and is dropped. Unknown options and unwanted values are reported as typed
// ('h'), repeated ones by primary name ('help').
ORBA_TEST(parses_the_harness_command_line) {
    const std::vector<ParseCase> cases = {
        {{}, "free=[]"},
        {{"-", "", "x"}, "free=[-||x]"},
        {{"a", "--", "--list", "-q"}, "free=[a|--list|-q]"},
        {{"a", "--"}, "free=[a]"},
        {{"--", "--"}, "free=[--]"},
        {{"--logfile", "--list"}, "logfile=--list free=[]"},
        {{"--logfile", "--"}, "logfile=-- free=[]"},
        {{"--logfile=a=b"}, "logfile=a=b free=[]"},
        {{"--color="}, "color= free=[]"},
        {{"--h"}, "help free=[]"},
        {{"--q"}, "quiet free=[]"},
        {{"-qh"}, "help quiet free=[]"},
        {{"-qZ", "x"}, "quiet Z=x free=[]"},
        {{"-Zunstable-options"}, "Z=unstable-options free=[]"},
        {{"-Z", "-q"}, "Z=-q free=[]"},
        {{"--Z=x"}, "Z=x free=[]"},
        {{"-qZx", "y"}, "quiet Z=x free=[y]"},
        {{"--skip", "a", "f", "--skip=b"}, "skip=a skip=b free=[f]"},
        {{"--nocapture", "--no-capture"}, "no-capture nocapture free=[]"},
        {{"--foo"}, "error: Unrecognized option: 'foo'"},
        {{"-x"}, "error: Unrecognized option: 'x'"},
        {{"-qx"}, "error: Unrecognized option: 'x'"},
        {{"--=x"}, "error: Unrecognized option: ''"},
        {{"---x"}, "error: Unrecognized option: '-x'"},
        {{"--x=1"}, "error: Unrecognized option: 'x'"},
        {{"-\xc3\xa9"}, "error: Unrecognized option: '\xc3\xa9'"},
        {{"--quiet=1"}, "error: Option 'quiet' does not take an argument"},
        {{"--quiet="}, "error: Option 'quiet' does not take an argument"},
        {{"--h="}, "error: Option 'h' does not take an argument"},
        {{"--test-threads"}, "error: Argument to option 'test-threads' missing"},
        {{"-qZ"}, "error: Argument to option 'Z' missing"},
        {{"--Z"}, "error: Argument to option 'Z' missing"},
        {{"-h", "-h"}, "error: Option 'help' given more than once"},
        {{"-q", "--quiet"}, "error: Option 'quiet' given more than once"},
        {{"-qq"}, "error: Option 'quiet' given more than once"},
        {{"-Za", "-Zb"}, "error: Option 'Z' given more than once"},
        {{"--list", "--quiet", "--list", "--quiet"}, "error: Option 'list' given more than once"},
        {{"--format", "pretty", "--format", "terse"},
         "error: Option 'format' given more than once"},
        // The first offending argument decides; repetition is checked only after a clean parse.
        {{"--help", "--bogus"}, "error: Unrecognized option: 'bogus'"},
        {{"-h", "-h", "--bogus"}, "error: Unrecognized option: 'bogus'"},
        {{"--quiet=1", "--foo"}, "error: Option 'quiet' does not take an argument"},
        {{"--foo", "--test-threads"}, "error: Unrecognized option: 'foo'"},
        {{"--", "--foo"}, "free=[--foo]"},
    };
    const OptionTable table = full_table();
    for (const ParseCase& c : cases) {
        // Brackets mark where each argument begins and ends, so an empty argument shows up as <>
        // in a failure message.
        std::string label;
        for (const std::string& a : c.args) label += "<" + a + ">";
        ORBA_ASSERT_EQ(render(table, c.args), c.expected, "arguments ", label);
    }
}

// Queries take either name of an option, not just the one that was typed. Values come back in
// command-line order, and asking for a value that is not there gives an empty result rather than
// an error.
ORBA_TEST(queries_accept_short_aliases_and_keep_order) {
    const auto parsed =
        parse_arguments(full_table(), {"--help", "--skip", "b", "--skip", "a", "--color", "x"});
    ORBA_ASSERT(parsed.has_value());
    ORBA_ASSERT(parsed->is_present("h"));
    ORBA_ASSERT(parsed->is_present("help"));
    ORBA_ASSERT(!parsed->is_present("q"));
    ORBA_ASSERT(parsed->first_value("color") == std::optional<std::string>("x"));
    ORBA_ASSERT(!parsed->first_value("logfile").has_value());
    // A flag that is present still has no value, so first_value cannot be used to test for
    // presence.
    ORBA_ASSERT(!parsed->first_value("help").has_value());
    // For a repeated option the first value wins; all_values is needed to see the rest.
    ORBA_ASSERT(parsed->first_value("skip") == std::optional<std::string>("b"));
    ORBA_ASSERT(parsed->all_values("skip") == std::vector<std::string>({"b", "a"}));
    ORBA_ASSERT(parsed->all_values("format").empty());
}

// A table unlike the harness's: short-only entries, a short multi-value entry, a two-byte short
// name, a short name that is a lone byte outside UTF-8, and no entry with both names.
ORBA_TEST(parses_any_valid_table) {
    OptionTable t;
    // The arguments are the short name, the long name and the description. "verbose" is only a
    // description here, which is why --verbose is rejected below while -v works.
    t.flag("v", "", "verbose")
        .multi_value("I", "", "include", "DIR")
        .flag("\xc3\xa9", "", "accent")
        .flag("\x8a", "", "lone continuation byte")
        .single_value("", "out", "output", "FILE");
    // A cluster is split into characters, not bytes: the two bytes C3 A9 match one short name,
    // while a lone C3 is reported as unknown. A byte that cannot start a character stands for
    // itself, so 8A followed by C3 A9 gives two options. The complaint there is only about the
    // repeated 8A, which shows that the accent was recognised.
    const std::vector<ParseCase> cases = {
        {{"-vIa", "-I", "b", "--I=c"}, "v I=a I=b I=c free=[]"},
        {{"-\xc3\xa9v"}, "v \xc3\xa9 free=[]"},
        {{"-\x8a\xc3\xa9", "--\x8a"}, "error: Option '\x8a' given more than once"},
        {{"-\xc3"}, "error: Unrecognized option: '\xc3'"},
        {{"--out", "-v", "x"}, "out=-v free=[x]"},
        {{"-vv"}, "error: Option 'v' given more than once"},
        {{"--v=1"}, "error: Option 'v' does not take an argument"},
        {{"--verbose"}, "error: Unrecognized option: 'verbose'"},
        {{"-o"}, "error: Unrecognized option: 'o'"},
        {{"-I"}, "error: Argument to option 'I' missing"},
    };
    for (const ParseCase& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += "<" + a + ">";
        ORBA_ASSERT_EQ(render(t, c.args), c.expected, "arguments ", label);
    }
}

// The order is part of the contract, since the help rows follow it and the checks below address
// entries by index: 12 is skip, 18 is Z and 20 is ensure-time. Inserting an option means updating
// the count, the name list and these indexes together.
ORBA_TEST(table_holds_the_options_in_declaration_order) {
    const OptionTable t = optgroups();
    ORBA_ASSERT_EQ(t.size(), std::size_t{23});
    const char* const names[] = {"include-ignored", "ignored", "force-run-in-process",
                                 "exclude-should-panic", "test", "bench", "list", "fail-fast",
                                 "help", "logfile", "no-capture", "test-threads", "skip", "quiet",
                                 "exact", "color", "format", "show-output", "Z", "report-time",
                                 "ensure-time", "shuffle", "shuffle-seed"};
    for (std::size_t i = 0; i < t.size(); ++i) ORBA_ASSERT_EQ(t[i].primary_name(), names[i]);
    ORBA_ASSERT_EQ(t[18].hint, "unstable-options");
    ORBA_ASSERT(t[18].kind == OptionKind::SingleValue);
    ORBA_ASSERT(t[12].kind == OptionKind::MultiValue);
    // The stored text keeps its indentation and ends with a line break and 12 spaces.
    const std::string& ensure = t[20].desc;
    ORBA_ASSERT(ensure.ends_with(".\n            "), ensure);
    ORBA_ASSERT_EQ(t[18].desc, "Enable nightly-only flags:\n"
                               "            unstable-options = Allow use of experimental features");
}

// Explanations start in column 24. The first row needs 4 + 2 + 17 + 1 = 24 columns including its
// trailing space, which leaves no room, so its text moves to the next line. The second shows that
// blank lines and carriage returns disappear and runs of spaces shrink to one. The third shows
// that a word wider than the text column gets its own line and is not broken.
ORBA_TEST(help_layout_of_a_small_table) {
    OptionTable t;
    t.flag("", "abcdefghijklmnopq", "exactly twenty-four columns wide before the text")
        .single_value("", "name", "  first line\r\n\n   second    line  \n\n", "VALUE")
        .flag("", "long-word",
              "x "
              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
              " y");
    const std::string expected =
        "Usage: p\n\nOptions:\n"
        "    --abcdefghijklmnopq \n"
        "                        exactly twenty-four columns wide before the text\n"
        "    --name VALUE        first line\n"
        "                        second line\n"
        "    --long-word         x\n"
        "                        "
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
        "                        y\n";
    ORBA_ASSERT_EQ(format_option_help(t, "Usage: p"), expected);
}

ORBA_TEST(help_rows_wrap_at_54_columns) {
    // This table has short names, so rows without one are indented by 8 columns instead of the 4
    // seen in the small table.
    const std::string help = format_option_help(optgroups(), "B");
    ORBA_ASSERT(help.find("        --include-ignored \n"
                          "                        Run ignored and not ignored tests\n") !=
                std::string::npos);
    // The form takes 4 + 3 + 16 = 23 columns, one less than the limit, so the text still starts on
    // the same line.
    ORBA_ASSERT(help.find("    -Z unstable-options Enable nightly-only flags:\n") !=
                std::string::npos);
    // The line up to "as" is 48 columns wide; adding " error." would make 55, one more than the 54
    // allowed.
    ORBA_ASSERT(help.find("        --ensure-time   Treat excess of the test execution time limit "
                          "as\n                        error.\n") != std::string::npos);
    ORBA_ASSERT(help.ends_with("generator with SEED\n"));
    // Built from optgroups alone, without the hidden flag. The visible --no-capture does not match
    // this search because of its hyphen.
    ORBA_ASSERT(help.find("nocapture") == std::string::npos);
}

// Checks the shape of the closing section instead of its full text, so the wording can change as
// long as the columns line up.
ORBA_TEST(usage_ends_with_aligned_test_attributes) {
    const std::string text = usage_text("prog", optgroups());
    ORBA_ASSERT(text.starts_with("Usage: prog [OPTIONS] [FILTERS...]\n\nOptions:\n"));
    ORBA_ASSERT(text.find("generator with SEED\n\n\nThe FILTER string") != std::string::npos);
    const std::size_t at = text.find("\nTest Attributes:\n\n");
    ORBA_ASSERT(at != std::string::npos);
    ORBA_ASSERT(text.ends_with("\n"));
    // Every entry line starts with 4 spaces and a form; every other line continues the
    // explanation in the column where the entries' explanations start.
    std::string rest = text.substr(at + 19);
    // Zero means not known yet. The first entry sets it, and a real column cannot be 0 because an
    // entry starts with four spaces and a backtick.
    std::size_t column = 0;
    std::size_t entries = 0;
    while (!rest.empty()) {
        const std::string line = rest.substr(0, rest.find('\n'));
        // Removes the line together with its line feed, so the loop moves forward even on an empty
        // line.
        rest.erase(0, line.size() + 1);
        ORBA_ASSERT(line.size() <= 80, line);
        if (line.starts_with("    `")) {
            ++entries;
            const std::size_t dash = line.find(" - ");
            ORBA_ASSERT(dash != std::string::npos, line);
            // The separator " - " is three characters long, so the explanation starts three
            // columns after its position.
            if (column == 0) column = dash + 3;
            ORBA_ASSERT_EQ(dash + 3, column, line);
        } else {
            // A blank line would fail here too, since the search then finds no character at all;
            // the section has to be continuous.
            ORBA_ASSERT(line.find_first_not_of(' ') == column, line);
        }
    }
    ORBA_ASSERT_EQ(entries, std::size_t{4});
}

// One leading plus and leading zeros are accepted; a minus sign, spaces and a lone sign are not.
// The upper limit is 2^64 - 1, and one more is already too large. Text is read from left to right
// and the first problem decides: twenty nines followed by x overflow before the x is reached,
// while 1x followed by the nines stops at the x.
ORBA_TEST(unsigned_number_rule) {
    struct Case {
        const char* text;
        const char* expected; // the value in decimal, or the reason
    };
    const Case cases[] = {
        {"0", "0"},
        {"+7", "7"},
        {"007", "7"},
        {"18446744073709551615", "18446744073709551615"},
        {"+18446744073709551615", "18446744073709551615"},
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"++1", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"1 ", "invalid digit found in string"},
        {"1x", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"99999999999999999999x", "number too large to fit in target type"},
        {"1x99999999999999999999", "invalid digit found in string"},
    };
    for (const Case& c : cases) {
        const auto r = parse_u64(c.text);
        // Puts the value or the reason into one string, so a case that succeeds where an error is
        // expected also shows up as a plain mismatch.
        const std::string got = r ? std::to_string(*r) : r.error();
        ORBA_ASSERT_EQ(got, c.expected, "text <", c.text, ">");
    }
}

ORBA_TEST(utf8_validation) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // Valid samples cover one to four bytes, up to U+10FFFF, the last code point; F4 90 80 80
    // would be the next one. The last literal is split in two because a hex escape takes as many
    // hex digits as follow, and the b would otherwise become part of it.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xff", false},
        {"\x80", false},
        {"\xc3", false},
        {"\xc0\xaf", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe2\x82", false},          // truncated
        {"a\xe2\x82" "b", false},
    };
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(orbatest::is_valid_utf8(c.bytes), c.valid, "bytes <", c.bytes, ">");
    }
}

} // namespace optparse_test
