// Seeded shuffling: the documented orders, how the name's case changes the order, and seed selection.
#include <time.h>

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "helpers/shuffle.hpp"
#include "orbatest/orbatest.hpp"

namespace shuffle {

using orbatest::NamePadding;
using orbatest::TestDescAndFn;
using orbatest::TestName;
using orbatest::helpers::shuffle_tests;
// The tests and the run order over them (positions, which are also the tests' ids).
struct Entries {
    std::vector<TestDescAndFn> tests;
    std::vector<std::size_t> order;
};

enum class Kind { Static, Owned, AlignedNone, AlignedRight };

TestName make_name(Kind kind, const std::string& text) {
    switch (kind) {
    case Kind::Static:
        return TestName::static_name(text);
    case Kind::Owned:
        return TestName::owned_name(text);
    case Kind::AlignedNone:
        return TestName::owned_name(text).with_padding(NamePadding::PadNone);
    case Kind::AlignedRight:
        return TestName::owned_name(text).with_padding(NamePadding::PadOnRight);
    }
    return {};
}

// `names` must outlive the result when `kind` is Static.
Entries entries(Kind kind, const std::vector<std::string>& names) {
    Entries out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        TestDescAndFn t;
        t.desc.name = make_name(kind, names[i]);
        out.tests.push_back(std::move(t));
        out.order.push_back(i);
    }
    return out;
}

std::string order(const Entries& entries) {
    std::string out;
    for (std::size_t pos : entries.order) {
        if (!out.empty()) out += ',';
        out += entries.tests[pos].desc.name.as_slice();
    }
    return out;
}

std::string shuffled(Kind kind, const std::vector<std::string>& names, std::uint64_t seed) {
    Entries e = entries(kind, names);
    shuffle_tests(seed, e.order, e.tests);
    return order(e);
}

const std::vector<std::string> abc = {"a", "b", "c"};
const std::vector<std::string> t1_4 = {"t1", "t2", "t3", "t4"};

// A run hands the shuffle aligned names without padding; called directly on static names the
// same texts hash differently.
ORBA_TEST(documented_orders) {
    struct Case {
        Kind kind;
        const std::vector<std::string>& names;
        std::uint64_t seed;
        const char* expected;
    };
    const Case cases[] = {
        {Kind::AlignedNone, abc, 0, "c,b,a"},   {Kind::AlignedNone, abc, 42, "a,c,b"},
        {Kind::AlignedNone, t1_4, 1, "t4,t1,t3,t2"}, {Kind::Static, abc, 0, "c,b,a"},
        {Kind::Static, abc, 42, "a,b,c"},       {Kind::Static, t1_4, 1, "t1,t3,t2,t4"},
    };
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(shuffled(c.kind, c.names, c.seed), std::string(c.expected), "seed ",
                       c.seed);
    }
}

// The case of the name and an aligned name's padding rule are part of what is hashed (values
// from a separate implementation).
ORBA_TEST(name_case_and_padding_change_the_order) {
    ORBA_ASSERT_EQ(shuffled(Kind::Static, abc, 42), std::string("a,b,c"));
    ORBA_ASSERT_EQ(shuffled(Kind::AlignedNone, abc, 42), std::string("a,c,b"));
    ORBA_ASSERT_EQ(shuffled(Kind::Owned, abc, 0), std::string("a,c,b"));
    ORBA_ASSERT_EQ(shuffled(Kind::Static, abc, 0), std::string("c,b,a"));
    ORBA_ASSERT_EQ(shuffled(Kind::AlignedRight, abc, 0), std::string("c,a,b"));
    ORBA_ASSERT_EQ(shuffled(Kind::AlignedNone, abc, 0), std::string("c,b,a"));
}

ORBA_TEST(different_seeds_give_different_orders) {
    const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "b,d,e,a,c"}, {1, "c,b,d,e,a"}, {2, "b,c,a,e,d"}, {3, "c,b,a,d,e"}, {7, "a,e,b,d,c"},
    };
    for (const auto& [seed, expected] : cases) {
        ORBA_ASSERT_EQ(shuffled(Kind::AlignedNone, five, seed), std::string(expected), "seed ",
                       seed);
        // Same seed, same names: same order.
        ORBA_ASSERT_EQ(shuffled(Kind::AlignedNone, five, seed), std::string(expected));
    }
}

// Only the order moves: the tests stay in place, so each keeps its position (its id).
ORBA_TEST(ids_travel_with_their_tests) {
    Entries e = entries(Kind::AlignedNone, t1_4);
    shuffle_tests(1, e.order, e.tests);
    ORBA_ASSERT_EQ(order(e), std::string("t4,t1,t3,t2"));
    const std::vector<std::size_t> expected_ids = {3, 0, 2, 1};
    ORBA_ASSERT_EQ(e.order, expected_ids);
    ORBA_ASSERT_EQ(e.tests[0].desc.name.as_slice(), "t1");
}

// The names hashed are those the order lists, in its order: a subset of the tests gives the
// order that the same names alone give.
ORBA_TEST(only_the_listed_tests_are_hashed) {
    Entries e = entries(Kind::AlignedNone, {"x", "t1", "t2", "y", "t3", "t4"});
    e.order = {1, 2, 4, 5};
    shuffle_tests(1, e.order, e.tests);
    ORBA_ASSERT_EQ(order(e), shuffled(Kind::AlignedNone, t1_4, 1));
}

ORBA_TEST(empty_and_single_lists_are_unchanged) {
    Entries none;
    shuffle_tests(5, none.order, none.tests);
    ORBA_ASSERT(none.order.empty());
    ORBA_ASSERT_EQ(shuffled(Kind::AlignedNone, {"only"}, 5), std::string("only"));
}

ORBA_TEST(given_seed_wins) {
    orbatest::TestOpts opts;
    opts.shuffle_seed = 17;
    const auto alone = orbatest::helpers::get_shuffle_seed(opts);
    opts.shuffle = true;
    const auto with_shuffle = orbatest::helpers::get_shuffle_seed(opts);
    ORBA_ASSERT(alone.has_value() && with_shuffle.has_value());
    ORBA_ASSERT_EQ(*alone, std::uint64_t{17});
    ORBA_ASSERT_EQ(*with_shuffle, std::uint64_t{17});
}

ORBA_TEST(no_shuffle_no_seed) {
    orbatest::TestOpts opts;
    ORBA_ASSERT(!orbatest::helpers::get_shuffle_seed(opts).has_value());
}

std::uint64_t wall_clock_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The seed is the wall clock in nanoseconds since the epoch at the time of the call.
ORBA_TEST(clock_seed_when_shuffling) {
    orbatest::TestOpts opts;
    opts.shuffle = true;
    const std::uint64_t before = wall_clock_ns();
    const std::uint64_t seed = orbatest::helpers::get_shuffle_seed(opts).value();
    const std::uint64_t after = wall_clock_ns();
    ORBA_ASSERT(before <= seed && seed <= after);
}

} // namespace shuffle
