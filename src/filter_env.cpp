/*
 * Turns the text of two environment variables into an EnvSelection, whose tag lists are then
 * matched against a test's own tags. Parsing takes the texts as arguments and leaves the reading
 * to the last function, so it depends on nothing but its input.
 */
#include "filter_env.hpp"

#include <algorithm>

#include "env.hpp"

namespace orbatest {

bool EnvSelection::tags_select(const TestDesc& desc) const {
    // A test without tags passes only when no wanted tag was given; an exclusion cannot touch it.
    bool any = any_tags.empty();
    bool excluded = false;
    if (desc.tags != nullptr) {
        desc.tags->for_each([&](std::string_view tag) {
            const auto has = [&](const std::string& t) { return t == tag; };
            if (std::any_of(any_tags.begin(), any_tags.end(), has)) any = true;
            if (std::any_of(no_tags.begin(), no_tags.end(), has)) excluded = true;
        });
    }
    return any && !excluded;
}

Result<EnvSelection, std::string> parse_env_selection(const std::optional<std::string>& tags,
                                                      const std::optional<std::string>& test_only) {
    EnvSelection selection;
    if (test_only && !test_only->empty()) selection.test_only = *test_only;
    if (!tags || tags->empty()) return selection;
    std::string_view rest = *tags;
    while (true) {
        // For "slow,-net" the second round finds no comma, so substr takes the whole rest and the
        // loop ends. A trailing comma leaves an empty last item, which is refused.
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        const bool exclude = !item.empty() && item.front() == '-';
        if (exclude) item.remove_prefix(1);
        if (item.empty()) {
            return unexpected("ORBA_TEST_TAGS is `" + *tags +
                              "`, should be tags separated by `,`, each with an optional `-`.");
        }
        (exclude ? selection.no_tags : selection.any_tags).emplace_back(item);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return selection;
}

Result<EnvSelection, std::string> env_selection_from_env() {
    return parse_env_selection(env_var_utf8("ORBA_TEST_TAGS"),
                               env_var_utf8("TESTBRIDGE_TEST_ONLY"));
}

} // namespace orbatest
