// The property tests of docs/writing-tests.md, README.md and docs/migrating.md.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace gen = orbatest::gen;

namespace text {

std::string escape(const std::string& in) {
    std::string out;
    for (char c : in) {
        if (c == '\\' || c == ',') out += '\\';
        out += c;
    }
    return out;
}

std::string unescape(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size()) ++i;
        out += in[i];
    }
    return out;
}

// Any text survives escaping and unescaping.
ORBA_PROPERTY(escaping_round_trips) {
    const std::string original = orbatest::draw(gen::strings(gen::Charset::utf8, 0, 64));
    ORBA_ASSERT_EQ(unescape(escape(original)), original);
}

} // namespace text

namespace lists {

// A draw may depend on an earlier one: a size, then an index below it.
ORBA_PROPERTY(erasing_shortens_by_one, orbatest::cases(500)) {
    auto values = orbatest::draw(gen::vectors(gen::ints(-100, 100), 1, 50));
    const auto at = orbatest::draw(gen::ints<std::size_t>(0, values.size() - 1));
    const std::size_t before = values.size();
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    ORBA_ASSERT_EQ(values.size(), before - 1);
}

// Ignored: it fails on purpose, to show a report (run it with --ignored).
ORBA_PROPERTY(largest_is_below_900, orbatest::ignore) {
    const auto values = orbatest::draw(gen::vectors(gen::ints(0, 1000), 1, 100));
    ORBA_ASSERT_LT(*std::max_element(values.begin(), values.end()), 900);
}

} // namespace lists

namespace combinators {

ORBA_PROPERTY(combinators) {
    // One of a list of values, one of several generators, a mapped and a filtered value.
    const std::string unit = orbatest::draw(gen::element_of({"s", "ms", "us"}));
    const int small_or_huge = orbatest::draw(gen::one_of(gen::ints(0, 9), gen::ints(1000, 2000)));
    const int even = orbatest::draw(gen::map(gen::ints(0, 500), [](int v) { return 2 * v; }));
    const int odd = orbatest::draw(gen::filter(gen::ints(0, 999), [](int v) { return v % 2; }));
    // Containers and the other standard types.
    const auto ids = orbatest::draw(gen::unique_vectors(gen::ints(0, 99), 0, 10));
    const auto ages = orbatest::draw(gen::maps(gen::strings("abc", 1, 3), gen::ints(0, 120)));
    const auto maybe = orbatest::draw(gen::optionals(gen::floats(0.0, 1.0)));
    const double any_double = orbatest::draw(gen::floats(-1.0, 1.0, gen::Specials::included));
    ORBA_ASSERT(unit.size() <= 2 && even % 2 == 0 && odd % 2 == 1);
    ORBA_ASSERT(small_or_huge < 10 || small_or_huge >= 1000);
    ORBA_ASSERT(ids.size() <= 10 && ages.size() <= 100);
    ORBA_ASSERT(!maybe || (*maybe >= 0.0 && *maybe <= 1.0));
    ORBA_ASSERT(!(any_double > 1.0 && any_double < 2.0));
}

} // namespace combinators

namespace geo {

struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << '(' << p.x << ", " << p.y << ')';
}

} // namespace geo

// gen::any<geo::Point>() and every container of points now work.
template <> struct orbatest::arbitrary<geo::Point> {
    static auto generator() {
        return gen::construct<geo::Point>(gen::ints(-1000, 1000), gen::ints(-1000, 1000));
    }
};

namespace geo {

ORBA_PROPERTY(mirroring_twice_is_identity) {
    const auto points = orbatest::draw(gen::any<std::vector<Point>>());
    auto mirrored = points;
    for (int round = 0; round < 2; ++round)
        for (Point& p : mirrored)
            p = Point{-p.x, p.y};
    ORBA_ASSERT_EQ(mirrored, points);
}

} // namespace geo

namespace inventory {

struct Stock {
    std::map<std::string, int> items{{"apple", 3}};
};

// Inside a fixture test (or a table of cases): orbatest::check_property.
ORBA_TEST_F(Stock, adding_then_removing_keeps_the_count) {
    orbatest::check_property([&] {
        const int n = orbatest::draw(gen::ints(0, 1000));
        items["apple"] += n;
        items["apple"] -= n;
        ORBA_ASSERT_EQ(items["apple"], 3);
    });
}

} // namespace inventory
