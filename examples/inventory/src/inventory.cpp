/*
 * Keeps one count per item name in a map; each method holds the same mutex for its whole body, so
 * total() adds up a single consistent state.
 */
#include "inventory/inventory.hpp"

#include <stdexcept>

namespace inventory {

void Inventory::add(const std::string& item, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    stock_[item] += count;
}

void Inventory::remove(const std::string& item, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    auto it = stock_.find(item);
    std::uint64_t have = it == stock_.end() ? 0 : it->second;
    if (have < count) {
        // Thrown before anything is changed, so the stock stays as it was, with a text such as
        // "not enough bolt: have 1, want 2".
        throw std::invalid_argument("not enough " + item + ": have " + std::to_string(have) +
                                    ", want " + std::to_string(count));
    }
    it->second -= count;
    if (it->second == 0) stock_.erase(it);
}

std::uint64_t Inventory::count(const std::string& item) const {
    std::lock_guard lock(mutex_);
    auto it = stock_.find(item);
    return it == stock_.end() ? 0 : it->second;
}

std::uint64_t Inventory::total() const {
    std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const auto& [item, count] : stock_) sum += count;
    return sum;
}

} // namespace inventory
