// The tests of the C++17 library, compiled as C++20 and linked with it.

#include "interval.hpp"
#include "orbatest/orbatest.hpp"

// clang-format off: the samples keep the layout the documentation shows.

namespace geometry::tests {

ORBA_TEST(length_of_an_interval) {
    ORBA_ASSERT_EQ(length(Interval{1.0, 3.5}), 2.5);
}

ORBA_TEST(touching_intervals_do_not_overlap) {
    ORBA_ASSERT(!overlaps(Interval{0, 1}, Interval{1, 2}));
}

} // namespace geometry::tests
