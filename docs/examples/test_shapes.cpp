// Samples of docs/writing-tests.md and docs/migrating.md: fixtures, tables of cases, lists of
// types and skipping at run time.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

// clang-format off: the samples keep the layout the documentation shows.

namespace inventory {

// A fixture: set-up in the constructor, tear-down in the destructor.
class StockFixture {
protected:
    StockFixture() { stock["apple"] = 3; }

    std::map<std::string, int> stock;
};

// The body is a member of a class derived from StockFixture: `stock` is reachable directly.
ORBA_TEST_F(StockFixture, removes_items) {
    stock["apple"] -= 2;
    ORBA_ASSERT_EQ(stock["apple"], 1);
}

ORBA_TEST_F(StockFixture, starts_with_apples) {
    ORBA_ASSERT(stock.contains("apple")); // a fresh fixture for every test
}

} // namespace inventory

namespace numbers {

struct Parse {
    std::string text;
    int value;
};

// Each row is a value, optionally preceded by a label.
const orbatest::Cases<Parse> parse_cases = {
    {"zero", {"0", 0}},
    {"negative", {"-7", -7}},
    {{"+3", 3}}, // no label: the test is named by the row's index, `parses::2`
};

// One test per row: numbers::parses::zero, numbers::parses::negative, numbers::parses::2.
ORBA_TEST_CASES(parses, parse_cases, c) {
    ORBA_ASSERT_EQ(std::stoi(c.text), c.value);
}

// Any array or container of plain values works too; its tests are named by index.
const int widths[] = {1, 8, 64};

ORBA_TEST_CASES(widths_are_powers_of_two, widths, width) {
    ORBA_ASSERT_EQ(width & (width - 1), 0);
}

// One test per type: numbers::zero_is_default::int, ...::unsigned char, ...::double.
ORBA_TEST_TYPES(zero_is_default, T, (int, unsigned char, double)) {
    T value{};
    ORBA_ASSERT(value == T(0));
}

} // namespace numbers

namespace network {

ORBA_TEST(reaches_the_server) {
    const char* server = std::getenv("TEST_SERVER");
    if (server == nullptr) ORBA_SKIP("TEST_SERVER is not set");
    // ... talk to the server
}

struct Database {
    Database() {
        // Skipping in a fixture's constructor skips every test that uses the fixture.
        if (std::getenv("TEST_DATABASE") == nullptr) ORBA_SKIP("no database configured");
    }
};

ORBA_TEST_F(Database, stores_rows) {
    // runs only when TEST_DATABASE is set
}

} // namespace network
