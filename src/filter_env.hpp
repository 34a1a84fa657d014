#pragma once
// The selections that come from the environment rather than the command line: Bazel's
// `--test_filter` (TESTBRIDGE_TEST_ONLY) and tags (ORBA_TEST_TAGS). They apply to runs only; a
// listing shows every test, so that tools discovering tests see them all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbatest/types.hpp"
#include "result.hpp"

namespace orbatest {

struct EnvSelection {
    // One more name filter, matched like the command line's (exactly with --exact).
    std::optional<std::string> test_only;
    // A test is kept when it has one of `any_tags` (or that list is empty) and none of
    // `no_tags`.
    std::vector<std::string> any_tags;
    std::vector<std::string> no_tags;

    bool selects_by_tag() const { return !any_tags.empty() || !no_tags.empty(); }
    bool tags_select(const TestDesc& desc) const;
};

// Reads ORBA_TEST_TAGS ("slow,db,-net": any of slow and db, never net) from its text; nothing
// when unset or empty. An empty item or a lone "-" gives the error text.
Result<EnvSelection, std::string> parse_env_selection(const std::optional<std::string>& tags,
                                                      const std::optional<std::string>& test_only);

// parse_env_selection of the environment: the only place that reads the two variables.
Result<EnvSelection, std::string> env_selection_from_env();

} // namespace orbatest
