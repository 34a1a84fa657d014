#pragma once
// A stock of items by name, safe to change from several threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace inventory {

class Inventory {
public:
    // Adds `count` pieces of `item`.
    void add(const std::string& item, std::uint64_t count);
    // Takes `count` pieces of `item` out; throws std::invalid_argument when fewer are in stock.
    void remove(const std::string& item, std::uint64_t count);
    // Pieces of `item` in stock.
    std::uint64_t count(const std::string& item) const;
    // Pieces of all items in stock.
    std::uint64_t total() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> stock_;
};

} // namespace inventory
