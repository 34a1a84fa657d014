// The properties of the property benchmark, written for orbatest (rapidcheck_props.cpp holds the
// same ones for RapidCheck): a cheap property over std::vector<int>, and the two shrinking
// problems, which fail on purpose.
#include <algorithm>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace gen = orbatest::gen;

namespace bench {

// The natural generator of a vector of ints (0 to 100 elements, 5 beyond the minimum on average).
ORBA_PROPERTY(reverse_twice_any) {
    const auto v = orbatest::draw(gen::any<std::vector<int>>());
    auto r = v;
    std::reverse(r.begin(), r.end());
    std::reverse(r.begin(), r.end());
    if (r != v) ORBA_PANIC("reversed twice differs");
}

// A length drawn uniformly from 0..100 first, to match RapidCheck's vectors (about 50 elements).
ORBA_PROPERTY(reverse_twice_sized) {
    const auto n = orbatest::draw(gen::ints<std::size_t>(0, 100));
    const auto v = orbatest::draw(gen::vectors(gen::ints<int>(), n, n));
    auto r = v;
    std::reverse(r.begin(), r.end());
    std::reverse(r.begin(), r.end());
    if (r != v) ORBA_PANIC("reversed twice differs");
}

ORBA_PROPERTY(shrink_max_below_900) {
    const int n = orbatest::draw(gen::ints(1, 100));
    std::vector<int> list;
    for (int i = 0; i < n; ++i)
        list.push_back(orbatest::draw(gen::ints(0, 1000)));
    ORBA_ASSERT(*std::max_element(list.begin(), list.end()) < 900);
}

ORBA_PROPERTY(shrink_total_length) {
    const auto lists = orbatest::draw(gen::any<std::vector<std::vector<int>>>());
    std::size_t total = 0;
    for (const auto& l : lists)
        total += l.size();
    ORBA_ASSERT(total <= 10);
}

} // namespace bench
