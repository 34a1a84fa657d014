// Snapshot tests: the expected texts are the reviewed files in docs/examples/snapshots/.
#include <map>
#include <sstream>
#include <string>

#include "orbatest/orbatest.hpp"

namespace invoice {

// The kind of output that snapshot tests suit: long, and changed on purpose now and then.
std::string render(const std::map<std::string, int>& cents_by_item) {
    std::ostringstream out;
    int total = 0;
    for (const auto& [item, cents] : cents_by_item) {
        out << item << ": " << cents / 100 << "." << cents % 100 / 10 << cents % 10 << "\n";
        total += cents;
    }
    out << "total: " << total / 100 << "." << total % 100 / 10 << total % 10 << "\n";
    return out.str();
}

ORBA_TEST(renders_items_and_total) {
    // Kept in snapshots/invoice.renders_items_and_total@1.snap beside this file.
    ORBA_ASSERT_SNAPSHOT(render({{"apples", 120}, {"pears", 95}}));
}

ORBA_TEST(renders_an_empty_invoice) {
    std::map<std::string, int> items;
    ORBA_CHECK_SNAPSHOT(render(items), "empty"); // ...@empty.snap
    items["plums"] = 300;
    ORBA_CHECK_SNAPSHOT(items); // not a text: kept as reports show it, ...@1.snap
}

} // namespace invoice
