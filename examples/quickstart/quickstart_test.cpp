/*
 * Shows the forms a test can take: a body that asserts, one that must fail with a given text, one
 * that returns an Outcome, an ignored one and a benchmark.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace strings {

ORBA_TEST(concatenates) {
    std::string s = "orba";
    s += "test";
    ORBA_ASSERT_EQ(s, "orbatest");
}

ORBA_TEST(rejects_bad_index, orbatest::should_panic("out of range")) {
    throw std::out_of_range("index out of range");
}

ORBA_TEST_OUTCOME(checks_and_returns) {
    if (std::string("abc").size() != 3) return orbatest::failure("size is not 3");
    return orbatest::ok();
}

ORBA_TEST(not_yet, orbatest::ignore("waiting for the new parser")) {
    ORBA_PANIC("unfinished");
}

ORBA_BENCH(sum_vector, bencher) {
    std::vector<int> v(1000, 1);
    bencher.iter([&] {
        long total = 0;
        for (int x : v) total += x;
        // Uses the sum, so the optimiser has no reason to drop the loop.
        orbatest::black_box(total);
    });
}

} // namespace strings
