// Test selection: name filters, skips, expected-panic exclusion, ignore modes, and the
// conversion of benchmarks into run-once tests.
#include "filter.hpp"

#include <algorithm>
#include <cstddef>

#include "glob/glob.hpp"

namespace orbatest {

namespace {

std::string_view name_of(const TestDescAndFn& test) {
    return test.desc.name.as_slice();
}

// An empty pattern list matches nothing. With several patterns, one match is enough.
bool any_matches(const TestDescAndFn& test, const std::vector<std::string>& patterns,
                 bool exact) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        return name_matches(test, p, exact);
    });
}

// Tests for which `pred` is true stay, in their old relative order, so a list sorted by name is
// still sorted afterwards.
template <class Pred>
void keep_if(std::vector<TestDescAndFn>& tests, Pred pred) {
    std::erase_if(tests, [&](const TestDescAndFn& t) { return !pred(t); });
}

} // namespace

// Without `exact` the pattern may stand anywhere in the name, and an empty pattern matches every
// test.
bool name_matches(const TestDescAndFn& test, std::string_view pattern, bool exact) {
    const std::string_view name = name_of(test);
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

// Looks each filter up by binary search, so `tests` must already be in byte order of their names.
// The selection comes back in that same order, whatever the order of the filters.
std::vector<TestDescAndFn> filter_exact_match(const std::vector<std::string>& filters,
                                              std::vector<TestDescAndFn> tests) {
    std::vector<std::size_t> found;
    // The lookup below reads `tests[base]` even when it never loops, so an empty list must not
    // reach it.
    if (!tests.empty()) {
        for (const std::string& filter : filters) {
            // string_view ordering compares bytes as unsigned, then lengths: the registry's
            // name order.
            const std::string_view wanted = filter;
            std::size_t base = 0;
            std::size_t size = tests.size();
            // Halves the range until one candidate is left. For "d" among a, b, c, d, e: size 5
            // probes c and moves base to 2, size 3 probes d and moves base to 3, size 2 probes e
            // and stays, ending at index 3.
            while (size > 1) {
                const std::size_t half = size / 2;
                const std::size_t mid = base + half;
                if (name_of(tests[mid]) <= wanted) base = mid;
                size -= half;
            }
            // The search ends on some index even for a name that is not there, so only this
            // comparison decides; an unknown filter selects nothing.
            if (name_of(tests[base]) == wanted) found.push_back(base);
        }
    }
    // Two filters may name the same test, and moving it out twice would yield an emptied entry.
    // `unique` drops only neighbouring repeats, hence the sort first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<TestDescAndFn> selected;
    selected.reserve(found.size());
    for (std::size_t index : found) selected.push_back(std::move(tests[index]));
    return selected;
}

std::vector<TestDescAndFn> filter_tests(const TestOpts& opts, TestList list) {
    std::vector<TestDescAndFn> tests = std::move(list.tests);

    // Bazel's --test_filter is one more name filter.
    const std::vector<std::string>* filters = &opts.filters;
    // Declared out here because `filters` may point to it until the name filtering is done.
    std::vector<std::string> with_test_only;
    if (opts.env_selection.test_only) {
        with_test_only = opts.filters;
        with_test_only.push_back(*opts.env_selection.test_only);
        filters = &with_test_only;
    }
    if (!filters->empty()) {
        if (opts.filter_exact && list.sorted_by_name) {
            tests = filter_exact_match(*filters, std::move(tests));
        } else if (opts.filter_exact) {
            keep_if(tests, [&](const TestDescAndFn& t) { return any_matches(t, *filters, true); });
        } else {
            // A filter with a wildcard that no name contains as it is ("suite::*") is a glob
            // over the whole name.
            std::vector<bool> as_glob(filters->size(), false);
            // Decided once per filter against the full list, before `keep_if` starts removing
            // tests. A single name containing the filter literally makes it a plain substring
            // filter for all tests.
            for (std::size_t i = 0; i < filters->size(); ++i) {
                const std::string& filter = (*filters)[i];
                as_glob[i] = glob::has_wildcard(filter) &&
                             std::none_of(tests.begin(), tests.end(), [&](const TestDescAndFn& t) {
                                 return name_matches(t, filter, false);
                             });
            }
            keep_if(tests, [&](const TestDescAndFn& t) {
                for (std::size_t i = 0; i < filters->size(); ++i) {
                    const bool matches = as_glob[i] ? glob::glob_matches((*filters)[i], name_of(t))
                                                    : name_matches(t, (*filters)[i], false);
                    if (matches) return true;
                }
                return false;
            });
        }
    }

    if (opts.env_selection.selects_by_tag()) {
        keep_if(tests,
                [&](const TestDescAndFn& t) { return opts.env_selection.tags_select(t.desc); });
    }

    // Skips act on what the filters left, so a skip wins over a matching filter. Their wildcards
    // are taken literally.
    if (!opts.skip.empty()) {
        keep_if(tests, [&](const TestDescAndFn& t) {
            return !any_matches(t, opts.skip, opts.filter_exact);
        });
    }

    if (opts.exclude_should_panic) {
        keep_if(tests, [](const TestDescAndFn& t) {
            return t.desc.should_panic.kind == ShouldPanic::Kind::No;
        });
    }

    switch (opts.run_ignored) {
    case RunIgnored::Yes:
        for (auto& t : tests) t.desc.ignore = false;
        break;
    case RunIgnored::No:
        break;
    case RunIgnored::Only:
        // Selection reads the flag that the next line clears, so the order matters.
        keep_if(tests, [](const TestDescAndFn& t) { return t.desc.ignore; });
        for (auto& t : tests) t.desc.ignore = false;
        break;
    }
    return tests;
}

std::vector<TestDescAndFn> convert_benchmarks_to_tests(std::vector<TestDescAndFn> tests) {
    for (auto& t : tests) {
        if (auto* b = std::get_if<TestFn::StaticBench>(&t.body.value())) {
            // The new body is built from `b->fn` before the assignment destroys the alternative
            // `b` points into.
            t.body = TestFn::StaticBenchAsTest{b->fn};
        } else if (auto* d = std::get_if<TestFn::DynamicBench>(&t.body.value())) {
            t.body = TestFn::DynamicBenchAsTest{std::move(d->fn)};
        }
    }
    return tests;
}

} // namespace orbatest
