#pragma once
// A C++17 library: its header must also compile as C++20, since the test file includes it.

namespace geometry {

struct Interval {
    double low;
    double high;
};

double length(const Interval& interval);
bool overlaps(const Interval& a, const Interval& b);

} // namespace geometry
