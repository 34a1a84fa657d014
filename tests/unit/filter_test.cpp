// Test selection: name filters (substring, exact, and the binary-search path for sorted lists),
// skips, expected-panic exclusion, ignore modes and benchmark conversion.
#include <algorithm>
#include <string>
#include <vector>

#include "filter.hpp"
#include "orbatest/orbatest.hpp"

namespace filter {

using orbatest::RunIgnored;
using orbatest::ShouldPanic;
using orbatest::TestDescAndFn;
using orbatest::TestFn;
using orbatest::TestList;
using orbatest::TestName;
using orbatest::TestOpts;

struct Entry {
    std::string name;
    bool ignore = false;
    ShouldPanic should_panic = ShouldPanic::no();
};

// `sorted` only sets the flag on the list; nothing is sorted here. A caller that leaves it true
// must pass the names in ascending byte order, because the exact filter may then use a binary
// search that relies on it.
TestList make_list(const std::vector<Entry>& entries, bool sorted = true) {
    TestList list;
    list.sorted_by_name = sorted;
    for (const Entry& s : entries) {
        TestDescAndFn t;
        t.desc.name = TestName::owned_name(s.name);
        t.desc.ignore = s.ignore;
        t.desc.should_panic = s.should_panic;
        list.tests.push_back(std::move(t));
    }
    return list;
}

TestList named(const std::vector<std::string>& names, bool sorted = true) {
    std::vector<Entry> entries;
    for (const auto& n : names) entries.push_back({n});
    return make_list(entries, sorted);
}

// "name" or "name(ignored)", comma separated, in result order.
std::string show(const std::vector<TestDescAndFn>& tests) {
    // The brackets make an empty name visible: a list holding only the empty name shows as "[]",
    // while a list without tests shows as "".
    std::string out;
    for (const auto& t : tests) {
        // Every entry adds at least "[]", so `out` is empty only before the first one, and the
        // comma is right even when the first name is empty.
        if (!out.empty()) out += ',';
        out += '[';
        out += t.desc.name.as_slice();
        out += ']';
        if (t.desc.ignore) out += "(ignored)";
    }
    return out;
}

TestOpts opts_with(std::vector<std::string> filters, bool exact,
                   std::vector<std::string> skip = {}) {
    TestOpts opts;
    opts.filters = std::move(filters);
    opts.filter_exact = exact;
    opts.skip = std::move(skip);
    return opts;
}

ORBA_TEST(name_filters_and_skips) {
    struct Case {
        std::vector<std::string> tests;
        std::vector<std::string> filters;
        std::vector<std::string> skip;
        bool exact;
        const char* expected;
    };
    const std::vector<std::string> a_ab_b = {"a", "ab", "b"};
    const std::vector<std::string> a_ab_b_ba = {"a", "ab", "b", "ba"};
    // With exact matching off, a pattern matches anywhere in a name, so "a" selects both [a] and
    // [ab]; with it on, only [a]. A repeated filter must not repeat its test, and skips follow the
    // same exact or substring rule as filters.
    const Case cases[] = {
        // Registry order, not filter order.
        {a_ab_b, {"b", "a"}, {}, false, "[a],[ab],[b]"},
        {a_ab_b, {"b", "a"}, {}, true, "[a],[b]"},
        {a_ab_b, {"a", "a"}, {}, true, "[a]"},
        {a_ab_b, {"a", "a"}, {}, false, "[a],[ab]"},
        {a_ab_b, {"zz"}, {}, false, ""},
        {a_ab_b, {"zz"}, {}, true, ""},
        {a_ab_b_ba, {}, {"a"}, false, "[b]"},
        {a_ab_b_ba, {}, {"a"}, true, "[ab],[b],[ba]"},
        // Skips apply after filters.
        {a_ab_b, {"ab"}, {"ab"}, false, ""},
        {a_ab_b, {"ab"}, {"ab"}, true, ""},
        {a_ab_b, {"a"}, {"b"}, false, "[a]"},
        // An empty pattern is in every name but equals only the empty name.
        {{"", "a", "b"}, {""}, {}, false, "[],[a],[b]"},
        {{"", "a", "b"}, {""}, {}, true, "[]"},
        {a_ab_b, {""}, {}, true, ""},
        {a_ab_b, {}, {""}, true, "[a],[ab],[b]"},
        {a_ab_b, {}, {""}, false, ""},
        // Case-sensitive.
        {{"Ab", "ab"}, {"A"}, {}, false, "[Ab]"},
        {{}, {"a"}, {}, true, ""},
        {{}, {"a"}, {}, false, ""},
    };
    for (const Case& c : cases) {
        // Sorted lists take the binary-search path under --exact; unsorted ones do not. Both
        // must agree.
        for (bool sorted : {true, false}) {
            // The list is built anew for each call, with the same names and only the flag changed,
            // so a difference in the result can come only from the path taken.
            const auto got = orbatest::filter_tests(opts_with(c.filters, c.exact, c.skip),
                                                    named(c.tests, sorted));
            ORBA_ASSERT_EQ(show(got), std::string(c.expected), "filters ", c.filters.size(),
                           " exact ", c.exact, " sorted ", sorted);
        }
    }
}

ORBA_TEST(default_options_select_everything_untouched) {
    const auto got = orbatest::filter_tests(
        TestOpts{}, make_list({{"a", true}, {"b"}, {"c", false, ShouldPanic::yes()}}, false));
    // With default options an ignored test stays in the result and keeps its flag; it is not
    // dropped. The last test also keeps its expected-panic setting.
    ORBA_ASSERT_EQ(show(got), std::string("[a](ignored),[b],[c]"));
    ORBA_ASSERT(got[2].desc.should_panic.kind == ShouldPanic::Kind::Yes);
}

ORBA_TEST(ignore_modes) {
    const std::vector<Entry> entries = {{"a", true}, {"b"}, {"c", true}, {"d"}};
    // `No` keeps all tests with their flags, `Yes` keeps all but clears the flags so that ignored
    // tests run, and `Only` drops the tests that were not ignored and clears the flag on the rest.
    // That is why "(ignored)" appears in the first row alone.
    const std::pair<RunIgnored, const char*> cases[] = {
        {RunIgnored::No, "[a](ignored),[b],[c](ignored),[d]"},
        {RunIgnored::Yes, "[a],[b],[c],[d]"},
        {RunIgnored::Only, "[a],[c]"},
    };
    for (const auto& [mode, expected] : cases) {
        TestOpts opts;
        opts.run_ignored = mode;
        ORBA_ASSERT_EQ(show(orbatest::filter_tests(opts, make_list(entries))),
                       std::string(expected));
    }
}

ORBA_TEST(ignore_mode_applies_after_filters) {
    TestOpts opts = opts_with({"a"}, false);
    opts.run_ignored = RunIgnored::Only;
    // The name filter removes b1 and the mode removes a2, which is not ignored. Only a1 meets both
    // conditions, and it comes out with its flag cleared.
    const auto got =
        orbatest::filter_tests(opts, make_list({{"a1", true}, {"a2"}, {"b1", true}}));
    ORBA_ASSERT_EQ(show(got), std::string("[a1]"));
}

ORBA_TEST(exclude_should_panic) {
    const std::vector<Entry> entries = {
        {"plain"},
        {"panics", false, ShouldPanic::yes()},
        {"panics_with", false, ShouldPanic::with_message("boom")},
        {"plain_ignored", true},
    };
    TestOpts opts;
    ORBA_ASSERT_EQ(show(orbatest::filter_tests(opts, make_list(entries, false))),
                   std::string("[plain],[panics],[panics_with],[plain_ignored](ignored)"));
    // Both forms of expected panic are dropped, with and without a message. An ignored test that
    // expects no panic stays, and keeps its flag.
    opts.exclude_should_panic = true;
    ORBA_ASSERT_EQ(show(orbatest::filter_tests(opts, make_list(entries, false))),
                   std::string("[plain],[plain_ignored](ignored)"));
}

// Every string of length 0 to 3 over {a, b, 0xC3}: byte order must treat 0xC3 as above 'b'.
std::vector<std::string> universe() {
    // Lengths 0, 1, 2 and 3 give 1 + 3 + 9 + 27 = 40 strings. The empty string is the seed from
    // which the longer ones grow.
    std::vector<std::string> out = {""};
    const std::string alphabet = "ab\xc3";
    for (std::size_t len = 1; len <= 3; ++len) {
        // New strings are collected apart and appended after the loop, since adding to `out` while
        // iterating over it would invalidate the iterators.
        std::vector<std::string> next;
        for (const auto& s : out) {
            // Only strings of the previous length are extended. Without this check shorter ones
            // would be extended again and produce duplicates.
            if (s.size() != len - 1) continue;
            for (char ch : alphabet) next.push_back(s + ch);
        }
        out.insert(out.end(), next.begin(), next.end());
    }
    std::sort(out.begin(), out.end(), [](const std::string& l, const std::string& r) {
        return std::lexicographical_compare(
            l.begin(), l.end(), r.begin(), r.end(), [](char x, char y) {
                // Plain `char` may be signed, which would make 0xC3 negative and place it below
                // 'a'. The casts keep it above 'b', in byte order.
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    return out;
}

// The binary search on sorted lists selects exactly what the linear exact match selects, for
// many sublists (of every size, including 0 and 1) and filter combinations, present or absent.
ORBA_TEST(exact_fast_path_agrees_with_slow_path) {
    const std::vector<std::string> all = universe();
    std::size_t checked = 0;
    // Taking every `stride`-th name from `offset` on thins the sorted list without disturbing its
    // order, so each sublist still suits a binary search. With stride 2 and offset 1 the names are
    // all[1], all[3] and so on, cut off after `limit` names.
    for (std::size_t stride = 1; stride <= 5; ++stride) {
        for (std::size_t offset = 0; offset < stride; ++offset) {
            for (std::size_t limit = 0; limit <= all.size(); limit += 3) {
                std::vector<std::string> names;
                for (std::size_t i = offset; i < all.size() && names.size() < limit; i += stride) {
                    names.push_back(all[i]);
                }
                for (std::size_t f = 0; f + 2 < all.size(); f += 4) {
                    // One name is given twice, to show that a test is still selected once. "zz"
                    // can never match because 'z' is not in the alphabet, and for strides above 1
                    // the other names may be missing from the sublist too.
                    const std::vector<std::string> filters = {all[f], all[f + 2], all[f], "zz"};
                    // The fast side calls the exact matcher directly. The slow side goes through
                    // `filter_tests` with the list marked unsorted, which keeps it off the binary
                    // search.
                    const auto fast = orbatest::filter_exact_match(filters, named(names).tests);
                    const auto slow = orbatest::filter_tests(opts_with(filters, true),
                                                             named(names, false));
                    ORBA_ASSERT_EQ(show(fast), show(slow));
                    ++checked;
                }
            }
        }
    }
    // Guards against loop bounds that would let the test pass while comparing almost nothing. The
    // 15 stride and offset pairs, 14 limits and 10 filter positions give 2100 comparisons.
    ORBA_ASSERT(checked > 1000);
    // Single filters: each name present in the list is found by itself.
    std::vector<std::string> every = all;
    for (const auto& name : all) {
        // Every position in the list is searched for once, including both ends. The first name is
        // the empty string, whose expected text is "[]".
        const auto fast = orbatest::filter_exact_match({name}, named(every).tests);
        ORBA_ASSERT_EQ(show(fast), "[" + name + "]");
    }
}

// This body and the next are not called in these tests; they serve as functions whose addresses
// can be recognised after conversion.
orbatest::Outcome bench_body(orbatest::Bencher&) {
    return {};
}
orbatest::Outcome test_body() {
    return {};
}

ORBA_TEST(benchmarks_become_run_once_tests) {
    // One test for each kind of body: a plain function or a callable object, each as a test and as
    // a benchmark. The names t0 to t3 follow the positions, so the shown list also proves that the
    // order is kept.
    std::vector<TestDescAndFn> tests(4);
    tests[0].body = TestFn::StaticTest{&test_body};
    tests[1].body = TestFn::StaticBench{&bench_body};
    tests[2].body = TestFn::DynamicBench{[](orbatest::Bencher&) { return orbatest::Outcome{}; }};
    tests[3].body = TestFn::DynamicTest{[] { return orbatest::Outcome{}; }};
    for (std::size_t i = 0; i < tests.size(); ++i) {
        tests[i].desc.name = TestName::owned_name("t" + std::to_string(i));
    }
    // Set on a benchmark, to check that conversion changes the body and leaves the descriptor's
    // flag alone.
    tests[1].desc.ignore = true;

    const auto got = orbatest::convert_benchmarks_to_tests(std::move(tests));
    ORBA_ASSERT_EQ(show(got), std::string("[t0],[t1](ignored),[t2],[t3]"));
    const auto* t0 = std::get_if<TestFn::StaticTest>(&got[0].body.value());
    // Comparing the address shows that the same function is still held, which checking the kind of
    // body alone would not.
    ORBA_ASSERT(t0 != nullptr && t0->fn == &test_body);
    const auto* t1 = std::get_if<TestFn::StaticBenchAsTest>(&got[1].body.value());
    ORBA_ASSERT(t1 != nullptr && t1->fn == &bench_body);
    const auto* t2 = std::get_if<TestFn::DynamicBenchAsTest>(&got[2].body.value());
    // A lambda offers no address to compare, so the check is only that the converted body still
    // holds something callable.
    ORBA_ASSERT(t2 != nullptr && static_cast<bool>(t2->fn));
    ORBA_ASSERT(std::holds_alternative<TestFn::DynamicTest>(got[3].body.value()));
    for (const auto& t : got) ORBA_ASSERT(!t.body.is_benchmark());
}

// Filtering keeps benchmarks as benchmarks: only conversion changes them.
ORBA_TEST(filtering_keeps_benchmarks) {
    TestList list = named({"a_bench", "a_test"});
    // Replaces the body of the first test only. The filter "a_" matches both names, so the
    // benchmark is certain to pass through the filter.
    list.tests[0].body = TestFn::StaticBench{&bench_body};
    const auto got = orbatest::filter_tests(opts_with({"a_"}, false), std::move(list));
    ORBA_ASSERT_EQ(show(got), std::string("[a_bench],[a_test]"));
    ORBA_ASSERT(got[0].body.is_benchmark());
}

} // namespace filter
