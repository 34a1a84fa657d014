/*
 * Each test builds a Shelf of its own, so no stock passes from one to another and their order
 * doesn't matter. Together they pin down adding, taking, the refusals and the total.
 */
#include "shelf.hpp"

#include "orbatest/orbatest.hpp"

namespace shelf_test {

ORBA_TEST(starts_empty) {
    shelf::Shelf s;
    ORBA_ASSERT_EQ(s.total(), 0);
}

ORBA_TEST(stock_adds) {
    shelf::Shelf s;
    s.stock("bolt", 3);
    ORBA_ASSERT_EQ(s.count("bolt"), 3);
}

ORBA_TEST(stock_twice_adds_up) {
    shelf::Shelf s;
    s.stock("bolt", 3);
    s.stock("bolt", 4);
    ORBA_ASSERT_EQ(s.count("bolt"), 7);
}

ORBA_TEST(take_removes) {
    shelf::Shelf s;
    s.stock("nut", 5);
    ORBA_ASSERT(s.take("nut", 2));
    ORBA_ASSERT_EQ(s.count("nut"), 3);
}

ORBA_TEST(take_too_many_changes_nothing) {
    shelf::Shelf s;
    s.stock("nut", 1);
    ORBA_ASSERT(!s.take("nut", 2));
    // Reads the count again because a false result alone would not show that the single nut is
    // still there.
    ORBA_ASSERT_EQ(s.count("nut"), 1);
}

ORBA_TEST(take_unknown_fails) {
    shelf::Shelf s;
    ORBA_ASSERT(!s.take("washer", 1));
}

ORBA_TEST(take_all_forgets_the_item) {
    shelf::Shelf s;
    s.stock("nut", 2);
    // Taking exactly what is there, 2 of 2, is the boundary case and must succeed.
    ORBA_ASSERT(s.take("nut", 2));
    ORBA_ASSERT_EQ(s.count("nut"), 0);
}

ORBA_TEST(total_counts_every_item) {
    shelf::Shelf s;
    s.stock("bolt", 2);
    s.stock("nut", 5);
    ORBA_ASSERT_EQ(s.total(), 7);
}

ORBA_TEST(names_are_case_sensitive) {
    shelf::Shelf s;
    s.stock("Bolt", 1);
    ORBA_ASSERT_EQ(s.count("bolt"), 0);
}

ORBA_TEST(zero_stock_counts_zero) {
    shelf::Shelf s;
    s.stock("bolt", 0);
    ORBA_ASSERT_EQ(s.total(), 0);
}

} // namespace shelf_test
