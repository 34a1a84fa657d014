#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "inventory/inventory.hpp"
#include "orbatest/orbatest.hpp"

namespace inventory::tests {

ORBA_TEST(adds_and_counts) {
    Inventory stock;
    stock.add("bolt", 3);
    stock.add("bolt", 2);
    stock.add("nut", 1);
    ORBA_ASSERT_EQ(stock.count("bolt"), 5u);
    ORBA_ASSERT_EQ(stock.total(), 6u, "after three additions");
}

ORBA_TEST(removes_items) {
    Inventory stock;
    stock.add("bolt", 3);
    stock.remove("bolt", 3);
    ORBA_ASSERT_EQ(stock.count("bolt"), 0u);
    ORBA_ASSERT_EQ(stock.total(), 0u);
}

// The test passes only if the body fails with a message containing "not enough bolt".
ORBA_TEST(refuses_to_remove_missing_items, orbatest::should_panic("not enough bolt")) {
    Inventory stock;
    stock.add("bolt", 1);
    stock.remove("bolt", 2);
}

// A body may return an Outcome instead of asserting.
ORBA_TEST_OUTCOME(totals_are_sums) {
    Inventory stock;
    for (int i = 1; i <= 4; ++i) stock.add("item" + std::to_string(i), i);
    if (stock.total() != 10) return orbatest::failure("total is " + std::to_string(stock.total()));
    return orbatest::ok();
}

// Threads started by a test print into the test's captured output.
ORBA_TEST(adds_from_many_threads) {
    Inventory stock;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&stock, w] {
            for (int i = 0; i < 1000; ++i) stock.add("washer", 1);
            std::printf("worker %d done\n", w);
        });
    }
    for (auto& worker : workers) worker.join();
    ORBA_ASSERT_EQ(stock.count("washer"), 4000u);
}

// Fails today: kept in the suite, but run only with --ignored or --include-ignored.
ORBA_TEST(counts_reserved_items, orbatest::ignore("reservations are not implemented yet")) {
    Inventory stock;
    stock.add("bolt", 2);
    ORBA_ASSERT_EQ(stock.count("reserved:bolt"), 2u, "reservations are counted separately");
}

// Measured with --bench; without it, run once as a test.
ORBA_BENCH(count_lookup, bencher) {
    Inventory stock;
    for (int i = 0; i < 1000; ++i) stock.add("item" + std::to_string(i), 1);
    const std::string key = "item500";
    bencher.iter([&] { return stock.count(key); });
}

} // namespace inventory::tests
