// Sharding: the checks of TEST_TOTAL_SHARDS and TEST_SHARD_INDEX, and the selection of one shard,
// whose shards together hold every test exactly once.
#include <optional>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"
#include "shard.hpp"

namespace shard {

using orbatest::parse_shard;
using orbatest::Shard;
using orbatest::TestDescAndFn;
using orbatest::TestName;

// Each optional value passed to parse_shard starts here as a C string, with a null pointer for a
// variable that is not set. show() flattens the three outcomes (an error, no sharding, a shard)
// into one text, so a check is a single string comparison and needs no change to the environment.
// The selection checks give shard_tests a generated list in which a test's name holds its
// position, then read the kept names back to see which positions were chosen.
std::optional<std::string> var(const char* value) {
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// "index/total", "none", or "error: <text>".
std::string show(const char* total, const char* index) {
    // Two layers are unwrapped in turn: the outer one says whether parsing succeeded, the inner
    // one whether there is a shard. The error test must come first, because `*parsed` may be read
    // only on success.
    auto parsed = parse_shard(var(total), var(index));
    if (!parsed) return "error: " + parsed.error();
    if (!*parsed) return "none";
    return std::to_string((*parsed)->index) + "/" + std::to_string((*parsed)->total);
}

ORBA_TEST(valid_and_absent_values) {
    ORBA_ASSERT_EQ(show(nullptr, nullptr), "none");
    ORBA_ASSERT_EQ(show("1", "0"), "0/1");
    ORBA_ASSERT_EQ(show("3", "2"), "2/3");
    // Leading zeros are accepted, and the output is made from the parsed numbers, hence 6/7 and
    // not 06/007.
    ORBA_ASSERT_EQ(show("007", "06"), "6/7");
    // 2^64 - 1 is the largest 64-bit total, and its last valid index is one less.
    ORBA_ASSERT_EQ(show("18446744073709551615", "18446744073709551614"),
                   "18446744073709551614/18446744073709551615");
}

ORBA_TEST(bad_values_name_the_variable) {
    struct Case {
        const char* total;
        const char* index;
        const char* message;
    };
    // 18446744073709551616 is 2^64, which must be refused and not wrap to 0. Index 3 of 3 is the
    // first one out of range, since indexes start at 0. The rejected text is quoted unchanged, its
    // leading space included.
    const Case cases[] = {
        {"0", "0", "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        {"", "0", "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
        {"three", "0", "TEST_TOTAL_SHARDS is `three`, should be a positive integer."},
        {"-3", "0", "TEST_TOTAL_SHARDS is `-3`, should be a positive integer."},
        {" 3", "0", "TEST_TOTAL_SHARDS is ` 3`, should be a positive integer."},
        {"18446744073709551616", "0",
         "TEST_TOTAL_SHARDS is `18446744073709551616`, should be a positive integer."},
        {"3", "-1", "TEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
        {"3", "1.0", "TEST_SHARD_INDEX is `1.0`, should be a non-negative integer."},
        {"3", "", "TEST_SHARD_INDEX is ``, should be a non-negative integer."},
        {"3", "3", "TEST_SHARD_INDEX is `3`, should be less than TEST_TOTAL_SHARDS (3)."},
        {"3", "17", "TEST_SHARD_INDEX is `17`, should be less than TEST_TOTAL_SHARDS (3)."},
        {"3", nullptr, "TEST_TOTAL_SHARDS is `3`, but TEST_SHARD_INDEX is not set."},
        {nullptr, "0", "TEST_SHARD_INDEX is `0`, but TEST_TOTAL_SHARDS is not set."},
    };
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(show(c.total, c.index), std::string("error: ") + c.message);
    }
}

// numbered(3) gives t0, t1, t2; a count of 0 gives an empty list.
std::vector<TestDescAndFn> numbered(std::size_t count) {
    std::vector<TestDescAndFn> tests;
    for (std::size_t i = 0; i < count; ++i) {
        TestDescAndFn t;
        t.desc.name = TestName::owned_name("t" + std::to_string(i));
        tests.push_back(std::move(t));
    }
    return tests;
}

// Copies the names into strings of their own, so the result outlives the list, which is often a
// temporary.
std::vector<std::string> names(const std::vector<TestDescAndFn>& tests) {
    std::vector<std::string> out;
    for (const auto& t : tests)
        out.emplace_back(t.desc.name.as_slice());
    return out;
}

ORBA_TEST(a_shard_keeps_every_total_th_position_in_order) {
    using V = std::vector<std::string>;
    // Shard 0 of 3 takes positions 0, 3 and 6 of the seven; shard 2 takes 2 and 5, as 8 is past
    // the end.
    ORBA_ASSERT_EQ(names(shard_tests(Shard{0, 3}, numbered(7))), (V{"t0", "t3", "t6"}));
    ORBA_ASSERT_EQ(names(shard_tests(Shard{2, 3}, numbered(7))), (V{"t2", "t5"}));
    // With more shards than tests the later shards are empty, which is not an error.
    ORBA_ASSERT_EQ(names(shard_tests(Shard{4, 5}, numbered(3))), V{});
    ORBA_ASSERT_EQ(names(shard_tests(Shard{0, 1}, numbered(2))), (V{"t0", "t1"}));
    ORBA_ASSERT_EQ(names(shard_tests(Shard{0, 2}, numbered(0))), V{});
}

ORBA_TEST(the_shards_together_hold_each_test_once) {
    for (std::size_t count = 0; count <= 12; ++count) {
        for (std::size_t total = 1; total <= 7; ++total) {
            // An empty slot means that no shard has kept this position yet; this works because a
            // generated name is never empty.
            std::vector<std::string> seen(count);
            for (std::size_t index = 0; index < total; ++index) {
                // The list is built anew for each index, so each shard is chosen from the same
                // full input.
                auto kept = shard_tests(Shard{index, total}, numbered(count));
                // Shards differ in size by at most one test.
                ORBA_ASSERT(kept.size() == count / total || kept.size() == count / total + 1);
                for (const auto& name : names(kept)) {
                    // Drops the leading `t`: "t11" gives position 11.
                    std::size_t position = std::stoul(name.substr(1));
                    ORBA_ASSERT(seen[position].empty(), name, " is in two shards");
                    seen[position] = name;
                }
            }
            // Finds tests that no shard kept: their slot is still empty and differs from the name.
            for (std::size_t i = 0; i < count; ++i) {
                ORBA_ASSERT_EQ(seen[i], "t" + std::to_string(i), "total ", total);
            }
        }
    }
}

} // namespace shard
