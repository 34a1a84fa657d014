// Compiled as C++17, like the rest of the library.

#include "interval.hpp"

namespace geometry {

double length(const Interval& interval) { return interval.high - interval.low; }

bool overlaps(const Interval& a, const Interval& b) { return a.low < b.high && b.low < a.high; }

} // namespace geometry
