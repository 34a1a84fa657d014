/*
 * Keeps item counts by name in one map: stock adds to an entry, take refuses a missing or too
 * small one, and count and total only read.
 */
#include "shelf.hpp"

namespace shelf {

void Shelf::stock(const std::string& name, int count) { items_[name] += count; }

bool Shelf::take(const std::string& name, int count) {
    auto it = items_.find(name);
    if (it == items_.end() || it->second < count) return false;
    it->second -= count;
    // Dropping an entry at zero leaves count unchanged, since it returns 0 for a missing name.
    if (it->second == 0) items_.erase(it);
    return true;
}

int Shelf::count(const std::string& name) const {
    auto it = items_.find(name);
    return it == items_.end() ? 0 : it->second;
}

int Shelf::total() const {
    int sum = 0;
    for (const auto& [name, count] : items_)
        sum += count;
    return sum;
}

} // namespace shelf
