// The samples of docs/writing-tests.md#assertions-and-checks, docs/migrating.md and the README.

#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace inventory {

int parse_count(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty count");
    return std::stoi(text);
}

} // namespace inventory

namespace assertions {

using inventory::parse_count;

ORBA_TEST(comparisons) {
    std::vector<int> stock{3, 1, 2};
    unsigned shelves = 3;
    ORBA_ASSERT_EQ(stock.size(), shelves);
    ORBA_ASSERT_NE(stock.front(), 0);
    ORBA_ASSERT_LT(stock[1], stock[2], "after sorting ", stock.size(), " items");
    ORBA_ASSERT_GE(shelves, -1); // by value: no signed/unsigned surprise
    ORBA_ASSERT_NEAR(std::sqrt(2.0), 1.4142, 1e-4);
    ORBA_ASSERT_FLOAT_EQ(0.1 + 0.2, 0.3); // within 4 ULPs
}

ORBA_TEST(exceptions) {
    ORBA_ASSERT_THROWS(parse_count(""), std::invalid_argument);
    ORBA_ASSERT_THROWS(parse_count(""), std::logic_error, "empty"); // what() contains "empty"
    ORBA_ASSERT_NO_THROW(parse_count("12"));
    ORBA_ASSERT_EQ(parse_count("12"), 12); // the test goes on after them
}

ORBA_TEST(checks_go_on) {
    std::map<std::string, int> counts{{"apples", 3}, {"pears", 0}};
    // Each failed check is reported and the test goes on; it fails at its end if any failed.
    ORBA_CHECK_EQ(counts["apples"], 3);
    ORBA_CHECK_GT(counts["pears"], -1);
    ORBA_CHECK(counts.size() == 2, "counts: ", counts.size());
    std::thread([&] { ORBA_CHECK_EQ(counts.at("apples"), 3); }).join(); // counts for this test
}

} // namespace assertions

// A type without operator<< that you cannot change: specialise orbatest::printer.
namespace vendor {
struct Sku {
    int id;
    bool operator==(const Sku&) const = default;
};
} // namespace vendor

template <> struct orbatest::printer<vendor::Sku> {
    static void print(std::ostream& os, const vendor::Sku& sku) { os << "SKU-" << sku.id; }
};

// A type of your own: an orba_print function next to it, found by argument-dependent lookup.
namespace shop {
struct Price {
    long cents;
    bool operator==(const Price&) const = default;
};
void orba_print(std::ostream& os, const Price& price) {
    os << price.cents / 100 << '.' << (price.cents % 100 < 10 ? "0" : "") << price.cents % 100;
}
} // namespace shop

namespace printing {

ORBA_TEST(own_types) {
    ORBA_ASSERT_EQ(orbatest::to_text(vendor::Sku{42}), "SKU-42");
    ORBA_ASSERT_EQ(orbatest::to_text(shop::Price{1205}), "12.05");
    ORBA_ASSERT_EQ(orbatest::to_text(std::optional<shop::Price>()), "nullopt");
    ORBA_ASSERT_EQ((std::vector<vendor::Sku>{{1}}), (std::vector<vendor::Sku>{{1}}));
}

} // namespace printing
