// Property tests' engine: the mapping of choices to values, shrinking on standard problems (each
// must reach its minimum on at least 19 of 20 seeds), determinism, the shrink budget and the
// text of stored cases.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "property/choices.hpp"
#include "property/engine.hpp"
#include "property/store.hpp"

namespace {

using namespace orbatest;
using property::Body;

// What the body of the last run saw, printed.
thread_local std::string seen;

// Fails once the largest element reaches 900. The length is its own choice ahead of the elements,
// so getting to [900] takes a smaller length and the removal of surplus elements together.
void list_max_below_900(void*) {
    // At least one element, so max_element has something to point at.
    const int n = draw(gen::ints(1, 100));
    std::vector<int> list;
    for (int i = 0; i < n; ++i)
        list.push_back(draw(gen::ints(0, 1000)));
    // Stored before the assertion, so that the value is there even when the assertion ends the
    // body.
    seen = to_text(list);
    ORBA_ASSERT(*std::max_element(list.begin(), list.end()) < 900);
}

void lists_total_at_most_10(void*) {
    // Two levels of length are drawn here. The smallest failure has 11 elements in all, the first
    // total above 10, gathered in a single inner list.
    const auto lists = draw(gen::vectors(gen::vectors(gen::ints<int>())));
    seen = to_text(lists);
    std::size_t total = 0;
    for (const auto& l : lists)
        total += l.size();
    // A check instead of an assertion: the search must also take a run with a failed check as a
    // failure.
    ORBA_CHECK(total <= 10);
}

void no_letter_z(void*) {
    const std::string text = draw(gen::strings(0, 40));
    seen = to_text(text);
    ORBA_ASSERT(text.find('z') == std::string::npos);
}

void all_distinct(void*) {
    const auto list = draw(gen::vectors(gen::ints(-1000, 1000)));
    seen = to_text(list);
    // Sorting a copy brings equal values side by side for adjacent_find, while `seen` keeps the
    // order in which they were drawn.
    auto sorted = list;
    std::sort(sorted.begin(), sorted.end());
    ORBA_ASSERT(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
}

void odd_through_a_filter_below_100(void*) {
    // 100 is the first value to break the limit but is even and never passes the filter, so the
    // minimum is 101.
    const int n = draw(gen::filter(gen::ints(0, 1000), [](int v) { return v % 2 == 1; }));
    seen = to_text(n);
    ORBA_ASSERT(n < 100);
}

void tripled_through_a_map_below_100(void*) {
    // Shrinking has to act on the number before the map: 33 gives 99, which passes, and 34 gives
    // 102, the smallest failure.
    const int n = draw(gen::map(gen::ints(0, 1000), [](int v) { return v * 3; }));
    seen = to_text(n);
    ORBA_ASSERT(n < 100);
}

void dependent_size_below_5(void*) {
    const auto n = draw(gen::ints<std::size_t>(0, 10));
    // With n as both bounds the length is fixed by the earlier draw. Lowering n from 7 to 5 also
    // changes how many element draws follow it.
    const auto list = draw(gen::vectors(gen::ints(-100, 100), n, n));
    seen = to_text(list);
    ORBA_ASSERT(list.size() < 5);
}

void negative_float_above_minus_10(void*) {
    const double x = draw(gen::floats(-1000.0, 1000.0));
    seen = to_text(x);
    // -10 itself fails, so the minimum lies exactly on the limit.
    ORBA_ASSERT(x > -10.0);
}

// A failing property and the smallest value that still fails it, kept as text so that bodies
// drawing different types share one table.
struct Problem {
    void (*body)(void*);
    std::string minimum; // as printed
};

const Cases<Problem> problems = {
    {"length_drawn_first", {&list_max_below_900, "[900]"}},
    {"lists_of_lists", {&lists_total_at_most_10, "[[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]"}},
    {"string_with_z", {&no_letter_z, "\"z\""}},
    {"distinct", {&all_distinct, "[0, 0]"}},
    {"through_filter", {&odd_through_a_filter_below_100, "101"}},
    {"through_map", {&tripled_through_a_map_below_100, "102"}},
    {"dependent_draws", {&dependent_size_below_5, "[0, 0, 0, 0, 0]"}},
    {"float", {&negative_float_above_minus_10, "-10"}},
};

// Runs the body once more on recorded choices and returns what it drew. `seen` is thread_local, so
// this relies on run_case calling the body on the calling thread.
std::string replayed(void (*body)(void*), const std::vector<std::uint64_t>& choices) {
    const property::CaseRun run =
        property::run_case(Body{body, nullptr}, property::ChoiceSource::replay(choices), true);
    ORBA_ASSERT(run.verdict == property::Verdict::failed);
    return seen;
}

ORBA_TEST_CASES(shrinks_to_the_minimum_on_19_of_20_seeds, problems, problem) {
    std::size_t reached = 0;
    std::vector<std::string> misses;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        property::SearchSettings settings;
        // Spreads the seeds out: 7919, 15838 and so on up to 158380.
        settings.seed = seed * 7919;
        settings.cases = 1000;
        const property::SearchResult result =
            property::search(Body{problem.body, nullptr}, settings);
        ORBA_ASSERT(result.failed);
        // A search cut off by its time budget would say nothing about how well shrinking works.
        ORBA_ASSERT(!result.shrunk.stopped_early);
        // The search runs the body many times, and the last run need not be the shrunk case, so
        // `seen` is only taken after a replay.
        const std::string found = replayed(problem.body, result.shrunk.choices);
        if (found == problem.minimum) {
            ++reached;
        } else {
            misses.push_back(found);
        }
    }
    // Captured ahead of the assertion, so that a failure can show which values the search got
    // stuck on.
    ORBA_CAPTURE(misses);
    ORBA_ASSERT_GE(reached, 19u);
}

ORBA_TEST(a_seed_gives_the_same_case_and_the_same_shrinking) {
    property::SearchSettings settings;
    settings.seed = 42;
    const auto a = property::search(Body{&lists_total_at_most_10, nullptr}, settings);
    const auto b = property::search(Body{&lists_total_at_most_10, nullptr}, settings);
    ORBA_ASSERT(a.failed);
    // Equal choices alone could come from different routes; the failing case and the number of
    // steps must agree as well.
    ORBA_ASSERT_EQ(a.failing_case, b.failing_case);
    ORBA_ASSERT_EQ(a.shrunk.choices, b.shrunk.choices);
    ORBA_ASSERT_EQ(a.shrunk.steps, b.shrunk.steps);
}

ORBA_TEST(shrinking_stops_when_its_budget_runs_out_and_says_so) {
    property::SearchSettings settings;
    settings.seed = 42;
    // No time at all to shrink: the failure must still be reported, marked as cut short.
    settings.shrink_time = std::chrono::milliseconds(0);
    const auto result = property::search(Body{&list_max_below_900, nullptr}, settings);
    ORBA_ASSERT(result.failed);
    ORBA_ASSERT(result.shrunk.stopped_early);
}

// The body fails through ORBA_CHECK, which would count against this very test if the search let
// its trial runs' failures through.
ORBA_TEST(trial_runs_leave_no_output_and_no_failed_checks) {
    property::SearchSettings settings;
    settings.seed = 7;
    const auto result = property::search(Body{&lists_total_at_most_10, nullptr}, settings);
    ORBA_ASSERT(result.failed);
    ORBA_ASSERT_EQ(captured_output(), "");
    ORBA_ASSERT(!has_failure());
}

struct IntCase {
    long long lo;
    long long hi;
    std::uint64_t choice;
    long long value;
};

// Choices count outwards from zero, alternating sides while both have room.
const Cases<IntCase> int_choices = {
    {"zero", {-3, 3, 0, 0}},    {"one_up", {-3, 3, 1, 1}},     {"one_down", {-3, 3, 2, -1}},
    {"three_down", {-3, 3, 6, -3}}, {"past_short_side", {-2, 5, 5, 3}},
    {"far_end", {-2, 5, 7, 5}}, {"clamped", {-2, 5, 99, 5}},   {"positive_range", {5, 9, 0, 5}},
    {"negative_range", {-9, -5, 1, -6}}, {"plain", {0, 1000, 900, 900}},
};

// For -2 to 5, choices 0 to 4 give 0, 1, -1, 2, -2. The negative side is then used up, so 5, 6 and
// 7 give 3, 4 and 5, and larger choices stay at 5. A range without zero starts at its end nearest
// to zero: in -9 to -5, choice 1 gives -6.
ORBA_TEST_CASES(whole_numbers_from_choices, int_choices, c) {
    ORBA_ASSERT_EQ(gen::detail::int_from_choice(c.lo, c.hi, c.choice), c.value);
}

ORBA_TEST(whole_numbers_reach_the_ends_of_every_type) {
    using gen::detail::int_from_choice;
    // Odd choices are positive: 253 gives (253 + 1) / 2 = 127. 254 gives -127, and 255 is left for
    // -128, which has no positive partner.
    ORBA_ASSERT_EQ(int_from_choice<std::int8_t>(-128, 127, 255), -128);
    ORBA_ASSERT_EQ(int_from_choice<std::int8_t>(-128, 127, 253), 127);
    // This range holds 2^64 values, a count that would wrap to 0 in 64 bits.
    ORBA_ASSERT_EQ(int_from_choice<std::uint64_t>(0, UINT64_MAX, UINT64_MAX), UINT64_MAX);
    ORBA_ASSERT_EQ(int_from_choice<std::int64_t>(INT64_MIN, INT64_MAX, UINT64_MAX), INT64_MIN);
    ORBA_ASSERT_EQ(int_from_choice<std::int64_t>(INT64_MIN, INT64_MAX, UINT64_MAX - 2), INT64_MAX);
}

ORBA_TEST(a_fuzzers_bytes_and_their_replay_give_the_same_values) {
    const std::vector<unsigned char> bytes = {7, 1, 2, 3, 250, 9, 9, 9, 9, 9, 9};
    auto from_bytes = property::ChoiceSource::bytes(bytes);
    // A braced list is evaluated from left to right, so the draws take the bytes in this order:
    // one for 99, two for 1000, and the remaining eight for UINT64_MAX.
    const std::vector<std::uint64_t> a = {from_bytes.choose(99), from_bytes.choose(1000),
                                          from_bytes.choose(UINT64_MAX), from_bytes.choose(0),
                                          from_bytes.choose(5)};
    auto replay = property::ChoiceSource::replay(from_bytes.recorded());
    // The same limits in the same order as above.
    for (std::uint64_t max : {99ull, 1000ull, ~0ull, 0ull, 5ull})
        (void)replay.choose(max);
    ORBA_ASSERT_EQ(replay.recorded(), a);
    ORBA_ASSERT_EQ(a[0], 7u);
    // The first byte is the high one: 1 * 256 + 2 = 258, which the modulo leaves alone.
    ORBA_ASSERT_EQ(a[1], 258u % 1001u);
    ORBA_ASSERT_EQ(a[4], 0u); // past the end of the bytes
}

struct StoredText {
    std::string text;
    bool valid;
};

// A valid text has a header line, the property's name, and a count followed by that many choices,
// with a final newline. 18446744073709551615 is the largest 64-bit choice; one more must be
// refused, not wrapped. The \x7f literal is split because the E after it would be read as another
// hex digit.
const Cases<StoredText> stored_texts = {
    {"good", {"orbatest property case 1\np::q\n3 1 2 18446744073709551615\n", true}},
    {"empty_case", {"orbatest property case 1\np::q\n0\n", true}},
    {"other_property", {"orbatest property case 1\np::r\n1 1\n", false}},
    {"count_too_high", {"orbatest property case 1\np::q\n3 1 2\n", false}},
    {"count_too_low", {"orbatest property case 1\np::q\n1 1 2\n", false}},
    {"overflow", {"orbatest property case 1\np::q\n1 18446744073709551616\n", false}},
    {"letters", {"orbatest property case 1\np::q\n1 1x\n", false}},
    {"no_newline", {"orbatest property case 1\np::q\n1 1", false}},
    {"trailing", {"orbatest property case 1\np::q\n1 1\nmore", false}},
    {"foreign", {"\x7f" "ELF\x02\x01", false}},
    {"empty", {"", false}},
};

ORBA_TEST_CASES(stored_cases_read_back_or_are_refused, stored_texts, s) {
    std::string why;
    const auto parsed = property::parse_case(s.text, "p::q", why);
    ORBA_ASSERT_EQ(parsed.has_value(), s.valid);
    if (parsed) {
        // Writing the parsed choices out and reading them back must lose nothing.
        ORBA_ASSERT_EQ(property::parse_case(property::format_case("p::q", *parsed), "p::q", why),
                       parsed);
    } else {
        ORBA_ASSERT(!why.empty());
    }
}

} // namespace
