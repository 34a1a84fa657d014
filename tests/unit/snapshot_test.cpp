// The pieces of snapshot checks: file names, the file format, the comparison of values, the
// record of use and the settings from the environment.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "snapshot/file_name.hpp"
#include "snapshot/references.hpp"
#include "snapshot/settings.hpp"
#include "snapshot/snapshot_file.hpp"
#include "snapshot/source_folder.hpp"

namespace snapshot_unit {

using orbatest::snapshot::file_name;

// Strings go in and strings come out for the steps around a snapshot: a test, its sections and a
// snapshot name become a file name, a value is rendered and parsed back, values are compared after
// their line endings are evened out, and the record of which test used which file is rewritten.
// Other checks cover the update mode and folder chosen from optional settings, and the search for
// a source file. Knowledge of the surroundings is passed in as a function (registered, in_tree),
// so these two checks need neither a real list of tests nor a directory tree.
struct NameCase {
    const char* test;
    std::vector<std::string> sections;
    const char* snapshot;
    const char* file;
};

// `::` becomes `.`, and `@` sets off each section and the snapshot's name. Characters with a role
// in the result are escaped byte by byte where they occur in the input: a.b@c%d becomes
// a%2Eb%40c%25d, and a two-byte UTF-8 letter becomes two escapes. A device name reserved on
// Windows has its last character escaped when it is the first part, so con::x gives co%6E.x, while
// x::con, console::x and com0::x stay readable.
ORBA_TEST(file_names_keep_words_and_escape_the_rest) {
    // clang-format off
    const std::vector<NameCase> cases = {
        {"parser::reads_octal", {}, "1", "parser.reads_octal@1.snap"},
        {"parser::reads", {"octal", "with space"}, "2", "parser.reads@octal@with%20space@2.snap"},
        {"t::cases::a:b<c>\"d\\e|f?g*h/i", {}, "x", "t.cases.a%3Ab%3Cc%3E%22d%5Ce%7Cf%3Fg%2Ah%2Fi@x.snap"},
        {"t::typed::unsigned char", {}, "1", "t.typed.unsigned%20char@1.snap"},
        {"t::x", {}, "a.b@c%d", "t.x@a%2Eb%40c%25d.snap"},
        {"t::caf\xC3\xA9", {}, "1", "t.caf%C3%A9@1.snap"},
        {"con::x", {}, "1", "co%6E.x@1.snap"},
        {"NUL", {}, "1", "NU%4C@1.snap"},
        {"com7::x", {}, "1", "com%37.x@1.snap"},
        {"lpt1::x", {}, "1", "lpt%31.x@1.snap"},
        {"x::con", {}, "1", "x.con@1.snap"},
        {"console::x", {}, "1", "console.x@1.snap"},
        {"com0::x", {}, "1", "com0.x@1.snap"},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        ORBA_CHECK_EQ(file_name(c.test, c.sections, c.snapshot), c.file, c.test);
    }
}

ORBA_TEST(file_names_differ_where_snapshots_differ) {
    // Parts of a test's name, sections and names that would meet in one name without escapes.
    const std::vector<std::string> names = {
        file_name("a::b", {}, "c"),      file_name("a", {"b"}, "c"),
        file_name("a.b", {}, "c"),       file_name("a", {}, "b@c"),
        file_name("a::b@c", {}, "1"),    file_name("a::b", {"c"}, "1"),
        file_name("a::b", {}, "c.snap"), file_name("a::b%40c", {}, "1"),
    };
    ORBA_ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

ORBA_TEST(long_file_names_are_cut_and_end_with_a_hash_of_the_whole) {
    // The two tests differ only in their last character, after 307 equal ones. That lies beyond
    // the cut, so only the hash can tell the two files apart.
    const std::string long_test = "suite::" + std::string(300, 'x');
    const std::string a = file_name(long_test + "a", {}, "1");
    const std::string b = file_name(long_test + "b", {}, "1");
    // 255 bytes is the usual limit for one file name, and the four bytes of the suffix must fit as
    // well.
    ORBA_ASSERT_LE(a.size() + 4, 255u); // with ".new"
    ORBA_ASSERT_NE(a, b);
    ORBA_ASSERT(a.starts_with("suite.xxxx"));
    ORBA_ASSERT(a.ends_with(".snap"));
    // Escapes are never cut in two.
    const std::string escaped = file_name(std::string(300, ' '), {}, "1");
    // `~` stands between the shortened name and the hash. The 300 spaces would take 900 characters
    // as escapes, so the cut falls among them and must come after a whole %20.
    ORBA_ASSERT(escaped.substr(0, escaped.find('~')).ends_with("%20"), escaped);
}

using orbatest::snapshot::SnapshotFile;

ORBA_TEST(files_read_back_as_written) {
    // The values are those that could confuse the format: an empty one, blank lines at both ends,
    // and a `---` line that must not be taken for the end of the header again. The NUL value needs
    // its explicit length 8, or the string would end after "nul".
    const std::vector<std::string> values = {"",
                                             "one line",
                                             "two\nlines\n",
                                             "\n\nblank\n\n",
                                             "---\n---",
                                             std::string("nul\0byte", 8),
                                             "crlf\r\nline\r\n"};
    for (const std::string& value : values) {
        const SnapshotFile file{"a::b", "after", "\"s\"", "a_test.cpp:12", value};
        const std::string text = orbatest::snapshot::render(file);
        // The text ends with a line break even when the value has none, as with "one line".
        ORBA_CHECK(text.ends_with("\n"));
        auto parsed = orbatest::snapshot::parse(text);
        ORBA_ASSERT(parsed.has_value(), parsed.error());
        ORBA_CHECK_EQ(parsed->test, "a::b");
        ORBA_CHECK_EQ(parsed->snapshot, "after");
        ORBA_CHECK_EQ(parsed->sections, "\"s\"");
        ORBA_CHECK_EQ(parsed->source, "a_test.cpp:12");
        // The round trip has to hold only up to what comparable() ignores, so both sides go
        // through it.
        ORBA_CHECK_EQ(orbatest::snapshot::comparable(parsed->value),
                      orbatest::snapshot::comparable(value));
    }
    // Header fields stay on their line.
    const SnapshotFile broken{"a", "x\ny", "", "f.cpp:1", "v"};
    // A line break inside a field would start a new header line, here a `y` with no colon. render
    // puts a space in its place, so "x\ny" is read back as "x y".
    ORBA_ASSERT_EQ(orbatest::snapshot::parse(orbatest::snapshot::render(broken))->snapshot, "x y");
}

// The text of a damaged file and the exact error that parse must give for it.
struct DamagedCase {
    std::string text;
    const char* why;
};

// The rows follow the text from its start: the opening words, the version's presence, its digits,
// its range, then the header lines and their end. A number that is too large gets the same message
// as one with letters. A file cut off after `--` has no separator, so its header counts as
// unfinished.
ORBA_TEST(damaged_files_say_why) {
    // clang-format off
    const std::vector<DamagedCase> cases = {
        {"", "it does not begin with \"orbatest snapshot\""},
        {"\x89PNG\r\n\x1a\n", "it does not begin with \"orbatest snapshot\""},
        {"orbatest snapshot \n---\n", "its first line has no format version"},
        {"orbatest snapshot 1x\n---\n", "its format version \"1x\" is not a number"},
        {"orbatest snapshot 99999999999999\n---\n", "its format version \"99999999999999\" is not a number"},
        {"orbatest snapshot 2\n---\n", "it has format version 2, newer than this orbatest reads (1)"},
        {"orbatest snapshot 1\ntest: a", "its header ends before the \"---\" line"},
        {"orbatest snapshot 1\ntest: a\n", "its header ends before the \"---\" line"},
        {"orbatest snapshot 1\ntest: a\n--", "its header ends before the \"---\" line"},
        {"orbatest snapshot 1\njunk\n---\n", "its header line \"junk\" is not \"<field>: <value>\""},
    };
    // clang-format on
    for (const DamagedCase& c : cases) {
        auto parsed = orbatest::snapshot::parse(c.text);
        ORBA_ASSERT(!parsed.has_value(), c.text);
        ORBA_CHECK_EQ(parsed.error(), c.why);
    }
    // Each of these lines is well formed, so it is their number alone that makes parse refuse the
    // header.
    std::string many_fields = "orbatest snapshot 1\n";
    for (int i = 0; i < 100; ++i)
        many_fields += "x: y\n";
    ORBA_ASSERT(!orbatest::snapshot::parse(many_fields + "---\n").has_value());
    // Unknown fields of later versions, CR LF and a value without a final line break are fine.
    auto later = orbatest::snapshot::parse("orbatest snapshot 1\r\nnew: field\r\n---\r\nv");
    // The CR before each line break is dropped from the header lines, so `---` is still
    // recognised.
    ORBA_ASSERT(later.has_value(), later.error());
    ORBA_ASSERT_EQ(later->value, "v");
}

ORBA_TEST(values_compare_without_line_ending_noise) {
    using orbatest::snapshot::comparable;
    // Each CR LF becomes LF and line breaks at the end are dropped. Only the CR directly before an
    // LF goes, so "a\r\r\n" leaves "a\r". Leading line breaks, spaces at a line's end and
    // indentation still count.
    ORBA_CHECK_EQ(comparable("a\r\nb\r\n"), "a\nb");
    ORBA_CHECK_EQ(comparable("a\nb\n\n\n"), "a\nb");
    ORBA_CHECK_EQ(comparable("a\r\r\n"), "a\r");
    ORBA_CHECK_EQ(comparable("\n a \n"), "\n a ");
    ORBA_CHECK_NE(comparable("a\n b"), comparable("a\nb"));
}

// Plays the part of the running program's list of tests, in which only `gone::renamed` is absent.
bool registered(std::string_view test) { return test != "gone::renamed"; }

ORBA_TEST(the_record_of_use_follows_each_test_s_last_run) {
    using orbatest::snapshot::updated_record;
    const std::string header = "orbatest snapshot references 1\n";
    // An empty record gains the header line. A use is one line of file, program and test,
    // separated by tabs. The flag `true` starts a new run of the test, `false` adds to the current
    // one.
    std::string record = updated_record("", "t.a@1.snap", "/bin/x", "t::a", true, &registered);
    ORBA_ASSERT_EQ(record, header + "t.a@1.snap\t/bin/x\tt::a\n");
    record = updated_record(record, "t.a@2.snap", "/bin/x", "t::a", false, &registered);
    record = updated_record(record, "t.b@1.snap", "/bin/y", "t::b", true, &registered);
    record += "gone.renamed@1.snap\t/bin/x\tgone::renamed\n";
    record += "gone.renamed@1.snap\t/bin/y\tgone::renamed\n";
    record += "a line that is not a use\n";
    ORBA_ASSERT_EQ(updated_record(record, "t.a@2.snap", "/bin/x", "t::a", false, &registered),
                   header + "gone.renamed@1.snap\t/bin/y\tgone::renamed\n" +
                       "t.a@1.snap\t/bin/x\tt::a\n" + "t.a@2.snap\t/bin/x\tt::a\n" +
                       "t.b@1.snap\t/bin/y\tt::b\n");
    // A new run of t::a that uses only its second snapshot.
    ORBA_ASSERT_EQ(updated_record(record, "t.a@2.snap", "/bin/x", "t::a", true, &registered),
                   header + "gone.renamed@1.snap\t/bin/y\tgone::renamed\n" +
                       "t.a@2.snap\t/bin/x\tt::a\n" + "t.b@1.snap\t/bin/y\tt::b\n");
}

// nullopt stands for a variable that is not set, as distinct from one set to an empty text.
struct SettingsCase {
    std::optional<std::string> update;
    std::optional<std::string> ci;
    orbatest::snapshot::UpdateMode mode;
};

// An explicit update value wins over CI: `new` with CI set to `true` still gives New. An empty
// update value counts as unset, so CI decides. CI itself counts as off when it is unset, empty,
// `0` or `false`.
ORBA_TEST(update_mode_defaults_to_no_in_ci) {
    using orbatest::snapshot::UpdateMode;
    // clang-format off
    const std::vector<SettingsCase> cases = {
        {std::nullopt, std::nullopt, UpdateMode::New},
        {std::nullopt, "true", UpdateMode::No},
        {std::nullopt, "1", UpdateMode::No},
        {std::nullopt, "", UpdateMode::New},
        {std::nullopt, "0", UpdateMode::New},
        {std::nullopt, "false", UpdateMode::New},
        {"", "true", UpdateMode::No},
        {"new", "true", UpdateMode::New},
        {"always", std::nullopt, UpdateMode::Always},
        {"no", std::nullopt, UpdateMode::No},
    };
    // clang-format on
    for (const SettingsCase& c : cases) {
        auto settings = orbatest::snapshot::parse_settings(c.update, c.ci, std::nullopt);
        ORBA_ASSERT(settings.has_value());
        ORBA_CHECK(settings->mode == c.mode, c.update.value_or("-"), " ", c.ci.value_or("-"));
        ORBA_CHECK(!settings->folder.has_value());
    }
    // The match is exact: neither upper case nor a trailing space is forgiven.
    for (const char* bad : {"yes", "NEW", "always ", "1"}) {
        auto settings =
            orbatest::snapshot::parse_settings(std::string(bad), std::nullopt, std::nullopt);
        ORBA_ASSERT(!settings.has_value());
        ORBA_CHECK(settings.error().starts_with("ORBA_SNAPSHOT_UPDATE must be new, always or no, "
                                                "not \""),
                   settings.error());
    }
    ORBA_ASSERT_EQ(orbatest::snapshot::parse_settings(std::nullopt, std::nullopt, "/tmp/s")
                       ->folder.value_or(""),
                   "/tmp/s");
}

} // namespace snapshot_unit

namespace snapshot_unit {

// Stands in for a check that a file exists. It compares whole strings, so a path is found only
// after its `.` and `..` parts have been resolved.
bool in_tree(const std::string& path) {
    return path == "/home/me/project/tests/a_test.cpp" || path == "/home/me/tests/b_test.cpp";
}

struct SourceCase {
    const char* source;
    const char* path;
};

ORBA_TEST(relative_source_names_are_found_below_the_nearest_base) {
    // The bases run from the innermost directory outwards. For tests/a_test.cpp the first two lead
    // to files that do not exist, and /home/me/project gives the match. ../tests/b_test.cpp also
    // matches from /home/me/project, one level up. A name that no base can place comes back
    // unchanged.
    const std::vector<std::string> bases = {"/home/me/project/build/tests",
                                            "/home/me/project/build", "/home/me/project",
                                            "/home/me", "/"};
    // clang-format off
    const std::vector<SourceCase> cases = {
        {"../../tests/a_test.cpp", "/home/me/project/tests/a_test.cpp"},
        {"./tests/a_test.cpp", "/home/me/project/tests/a_test.cpp"},
        {"tests/a_test.cpp", "/home/me/project/tests/a_test.cpp"},
        {"../tests/b_test.cpp", "/home/me/tests/b_test.cpp"},
        {"../../tests/missing.cpp", "../../tests/missing.cpp"},
    };
    // clang-format on
    for (const SourceCase& c : cases) {
        ORBA_CHECK_EQ(orbatest::snapshot::resolve_source(c.source, bases, &in_tree), c.path);
    }
}

} // namespace snapshot_unit
