#pragma once
// A shelf of items with counts: the code under test of the Bazel example.

#include <map>
#include <string>

namespace shelf {

class Shelf {
public:
    // Adds `count` items named `name`.
    void stock(const std::string& name, int count);
    // Takes `count` items away; false, changing nothing, when there are fewer.
    bool take(const std::string& name, int count);
    // How many items named `name` there are.
    int count(const std::string& name) const;
    // How many items there are in all.
    int total() const;

private:
    std::map<std::string, int> items_;
};

} // namespace shelf
