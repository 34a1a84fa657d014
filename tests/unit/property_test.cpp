// Shrinking on the standard problems, run through the engine as a property test runs it.
#include <algorithm>
#include <numeric>

#include "orbatest/orbatest.hpp"
#include "property/choices.hpp"
#include "property/engine.hpp"
#include "property/store.hpp"

namespace {

using namespace orbatest;
using property::Body;

std::vector<int> last_list;
std::vector<std::vector<int>> last_lists;

void list_max_below_900(void*) {
    const int n = draw(gen::ints(1, 100));
    std::vector<int> list;
    for (int i = 0; i < n; ++i)
        list.push_back(draw(gen::ints(0, 1000)));
    last_list = list;
    ORBA_ASSERT(*std::max_element(list.begin(), list.end()) < 900);
}

void lists_total_at_most_10(void*) {
    const auto lists = draw(gen::vectors(gen::vectors(gen::ints<int>())));
    last_lists = lists;
    std::size_t total = 0;
    for (const auto& l : lists)
        total += l.size();
    ORBA_ASSERT(total <= 10);
}

// The value the body saw when it last ran on `choices`.
template <class T> T replayed(void (*fn)(void*), const std::vector<std::uint64_t>& choices, T& seen) {
    (void)property::run_case(Body{fn, nullptr}, property::ChoiceSource::replay(choices), true);
    return seen;
}

template <class T>
std::size_t minimal_on_seeds(void (*fn)(void*), T& seen, const T& minimum) {
    std::size_t reached = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        property::SearchSettings settings;
        settings.seed = seed * 7919;
        settings.cases = 200;
        const property::SearchResult result = property::search(Body{fn, nullptr}, settings);
        ORBA_ASSERT(result.failed);
        if (replayed(fn, result.shrunk.choices, seen) == minimum) ++reached;
    }
    return reached;
}

ORBA_TEST(a_length_drawn_first_shrinks_to_the_single_element_900) {
    ORBA_ASSERT_GE(minimal_on_seeds(&list_max_below_900, last_list, std::vector<int>{900}), 19u);
}

ORBA_TEST(lists_of_lists_shrink_to_one_list_of_eleven_zeros) {
    const std::vector<std::vector<int>> minimum{std::vector<int>(11, 0)};
    ORBA_ASSERT_GE(minimal_on_seeds(&lists_total_at_most_10, last_lists, minimum), 19u);
}

} // namespace
