/*
 * Exercises shelf::Shelf through small tests that each build their own shelf, so no stock carries
 * over from one to another.
 */
#include <iostream>

#include "shelf.hpp"
#include "orbatest/orbatest.hpp"

namespace failing_test {

ORBA_TEST(stock_adds) {
    shelf::Shelf s;
    s.stock("bolt", 1);
    ORBA_ASSERT_EQ(s.count("bolt"), 1);
}

ORBA_TEST(take_removes) {
    shelf::Shelf s;
    s.stock("bolt", 1);
    ORBA_ASSERT(s.take("bolt", 1));
}

// Fails on purpose: the shelf never holds negative counts.
ORBA_TEST(negative_stock_on_purpose) {
    shelf::Shelf s;
    s.stock("bolt", 1);
    std::cout << "taking 2 of 1\n";
    // take finds 1 < 2 and returns false without changing the count.
    ORBA_ASSERT(s.take("bolt", 2), "the shelf refused to go negative");
}

ORBA_TEST(total_of_one) {
    shelf::Shelf s;
    s.stock("nut", 1);
    ORBA_ASSERT_EQ(s.total(), 1);
}

} // namespace failing_test
