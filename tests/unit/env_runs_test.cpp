// The run settings read from the environment: tag selection (ORBA_TEST_TAGS), Bazel's test filter
// (TESTBRIDGE_TEST_ONLY), repeats, retries and breaking on a failure.
#include <optional>
#include <string>
#include <vector>

#include "filter.hpp"
#include "filter_env.hpp"
#include "orbatest/orbatest.hpp"
#include "repeat_env.hpp"

namespace env_runs {

using orbatest::EnvSelection;
using orbatest::TestDesc;
using orbatest::TestTags;

// A null pointer stands for an unset variable and becomes `nullopt`, while "" stays a variable
// that is set but empty. The null check has to come first, because building a `std::string` from a
// null pointer is undefined.
std::optional<std::string> text(const char* value) {
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// `any` holds the tags written plainly and `none` those written with a leading `-`, both in the
// order they appear. So "slow,-db,-net" gives any = {slow} and none = {db, net}. Only the first
// `-` is a marker: "--x" excludes the tag "-x".
struct TagCase {
    const char* value;
    std::vector<std::string> any;
    std::vector<std::string> none;
};

ORBA_TEST(tag_lists_parse) {
    // clang-format off
    const std::vector<TagCase> cases = {
        {nullptr, {}, {}},
        {"", {}, {}},
        {"slow", {"slow"}, {}},
        {"slow,db", {"slow", "db"}, {}},
        {"-db", {}, {"db"}},
        {"slow,-db,-net", {"slow"}, {"db", "net"}},
        {"--x", {}, {"-x"}},
    };
    // clang-format on
    for (const TagCase& c : cases) {
        auto parsed = orbatest::parse_env_selection(text(c.value), std::nullopt);
        ORBA_ASSERT(parsed.has_value());
        ORBA_ASSERT_EQ(parsed->any_tags, c.any);
        ORBA_ASSERT_EQ(parsed->no_tags, c.none);
    }
}

ORBA_TEST(malformed_tag_lists_name_the_variable) {
    // Each value leaves some tag empty: between two commas, before the first, after the last, or
    // after a bare `-`. A wholly empty string is different and parses as no selection, as the
    // table above shows.
    for (const char* value : {",", "slow,", ",slow", "slow,,db", "-", "slow,-"}) {
        auto parsed = orbatest::parse_env_selection(text(value), std::nullopt);
        ORBA_ASSERT(!parsed.has_value());
        ORBA_ASSERT_EQ(parsed.error(), "ORBA_TEST_TAGS is `" + std::string(value) +
                                           "`, should be tags separated by `,`, each with an "
                                           "optional `-`.");
    }
}

ORBA_TEST(tags_select_any_of_and_exclude) {
    // The descriptors below keep pointers to these tag sets, so the sets must stay alive until the
    // last `tags_select` call. Unused slots are null.
    TestTags slow_db{{"slow", "db", nullptr, nullptr}};
    TestTags slow{{"slow", nullptr, nullptr, nullptr}};
    TestDesc tagged_slow_db;
    tagged_slow_db.tags = &slow_db;
    TestDesc tagged_slow;
    tagged_slow.tags = &slow;
    TestDesc untagged;
    struct Case {
        const char* value;
        bool slow_db, slow, none;
    };
    // A test is selected when it has none of the excluded tags and, if plain tags are given, at
    // least one of them. "slow,-db" rejects the slow and db test although "slow" matches, and
    // "-db" alone keeps the untagged test because nothing is required of it.
    for (const Case& c : std::vector<Case>{{"slow", true, true, false},
                                           {"db,net", true, false, false},
                                           {"-db", false, true, true},
                                           {"slow,-db", false, true, false},
                                           {"net", false, false, false}}) {
        EnvSelection selection = *orbatest::parse_env_selection(text(c.value), std::nullopt);
        ORBA_ASSERT_EQ(selection.tags_select(tagged_slow_db), c.slow_db, c.value);
        ORBA_ASSERT_EQ(selection.tags_select(tagged_slow), c.slow, c.value);
        ORBA_ASSERT_EQ(selection.tags_select(untagged), c.none, c.value);
    }
}

ORBA_TEST(test_only_is_one_more_filter) {
    // An empty filter counts as no filter, so it does not turn into a pattern.
    ORBA_ASSERT(!orbatest::parse_env_selection(std::nullopt, text(""))->test_only.has_value());
    ORBA_ASSERT_EQ(*orbatest::parse_env_selection(std::nullopt, text("a::b"))->test_only, "a::b");
}

ORBA_TEST(repeat_and_retries_parse) {
    auto none = orbatest::parse_repeat_options(std::nullopt, std::nullopt, std::nullopt);
    ORBA_ASSERT_EQ(none->repeat, 1u);
    ORBA_ASSERT_EQ(none->retries, 0u);
    ORBA_ASSERT(!none->break_on_failure);
    ORBA_ASSERT_EQ(orbatest::parse_repeat_options(text("3"), text("2"), text("1"))->repeat, 3u);
    // Repeating until a failure is stored as a repeat of 0. That value is free for this use
    // because a written "0" is rejected as malformed below.
    ORBA_ASSERT_EQ(orbatest::parse_repeat_options(text("until-fail"), {}, {})->repeat, 0u);
    ORBA_ASSERT_EQ(orbatest::parse_repeat_options({}, text("0"), {})->retries, 0u);
    ORBA_ASSERT_EQ(orbatest::parse_repeat_options({}, text("12"), {})->retries, 12u);
    // The switch goes by its value and not by being set: "0" leaves it off, "yes" turns it on.
    ORBA_ASSERT(!orbatest::parse_repeat_options({}, {}, text("0"))->break_on_failure);
    ORBA_ASSERT(orbatest::parse_repeat_options({}, {}, text("yes"))->break_on_failure);
}

ORBA_TEST(malformed_counts_name_the_variable) {
    // Signs and leading blanks are refused as well as words. "9999999999" is made of digits only
    // but exceeds 4294967295, the largest 32-bit unsigned value, so it must give an error and not
    // wrap round.
    for (const char* value : {"0", "-1", "+2", " 2", "two", "until_fail", "9999999999"}) {
        auto parsed = orbatest::parse_repeat_options(text(value), {}, {});
        ORBA_ASSERT(!parsed.has_value(), value);
        ORBA_ASSERT_EQ(parsed.error(), "ORBA_TEST_REPEAT is `" + std::string(value) +
                                           "`, should be a positive integer or `until-fail`.");
    }
    // "0" is absent from this list because no retries is a valid setting, unlike zero repeats.
    for (const char* value : {"-1", "x", "1.5", "9999999999"}) {
        auto parsed = orbatest::parse_repeat_options({}, text(value), {});
        ORBA_ASSERT(!parsed.has_value(), value);
        ORBA_ASSERT_EQ(parsed.error(), "ORBA_TEST_RETRIES is `" + std::string(value) +
                                           "`, should be a non-negative integer.");
    }
}

} // namespace env_runs
