#pragma once
// Running one shard of the selected tests: the sharding protocol of Bazel's test runner, which CI
// systems that start N copies of a job can follow too.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "orbatest/types.hpp"
#include "result.hpp"

namespace orbatest {

// One of `total` pieces of a run: the selected tests at the positions i with i % total == index.
struct Shard {
    std::size_t index = 0;
    std::size_t total = 1;
};

// Checks the texts of TEST_TOTAL_SHARDS and TEST_SHARD_INDEX (absent when unset): nothing when
// both are absent, the shard when both are numbers and the index is below the total, otherwise
// the error text, which names the variable at fault.
Result<std::optional<Shard>, std::string> parse_shard(const std::optional<std::string>& total,
                                                      const std::optional<std::string>& index);

// parse_shard of the two variables of the environment; the only place that reads them.
Result<std::optional<Shard>, std::string> shard_from_env();

// Keeps the tests of `shard`, in their order; `tests` is the selection before any shuffle.
std::vector<TestDescAndFn> shard_tests(const Shard& shard, std::vector<TestDescAndFn> tests);

} // namespace orbatest
