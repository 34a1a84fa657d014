/*
 * Turns two environment variables into an optional shard and picks that shard's tests from a list.
 * Both variables are read as text and checked together, so a bad or half-given pair becomes an
 * error message instead of a run of the wrong tests. The selection depends only on list positions,
 * so the shards of one run divide the tests properly only if each starts from the same list in the
 * same order.
 */
#include "shard.hpp"

#include <limits>
#include <string_view>
#include <utility>

#include "env.hpp"

namespace orbatest {
namespace {

constexpr const char* TOTAL_VAR = "TEST_TOTAL_SHARDS";
constexpr const char* INDEX_VAR = "TEST_SHARD_INDEX";

// Decimal digits only, at least one, fitting a size.
std::optional<std::size_t> parse_count(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::size_t digit = static_cast<std::size_t>(c - '0');
        // Tests for overflow before multiplying: with a maximum of 255, 25 followed by 5 passes
        // (250 / 10 = 25), but 25 followed by 6 fails (249 / 10 = 24).
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string is_text(const char* name, const std::string& value) {
    return std::string(name) + " is `" + value + "`";
}

} // namespace

Result<std::optional<Shard>, std::string> parse_shard(const std::optional<std::string>& total,
                                                      const std::optional<std::string>& index) {
    // Success with an empty optional means no sharding, as distinct from an error.
    if (!total && !index) return std::optional<Shard>();
    if (!total)
        return unexpected(is_text(INDEX_VAR, *index) + ", but " + TOTAL_VAR + " is not set.");
    if (!index)
        return unexpected(is_text(TOTAL_VAR, *total) + ", but " + INDEX_VAR + " is not set.");
    std::optional<std::size_t> total_count = parse_count(*total);
    // Zero is refused because shard_tests divides by the total and steps by it.
    if (!total_count || *total_count == 0) {
        return unexpected(is_text(TOTAL_VAR, *total) + ", should be a positive integer.");
    }
    std::optional<std::size_t> index_number = parse_count(*index);
    if (!index_number) {
        return unexpected(is_text(INDEX_VAR, *index) + ", should be a non-negative integer.");
    }
    if (*index_number >= *total_count) {
        return unexpected(is_text(INDEX_VAR, *index) + ", should be less than " + TOTAL_VAR + " (" +
                          std::to_string(*total_count) + ").");
    }
    return std::optional<Shard>(Shard{*index_number, *total_count});
}

Result<std::optional<Shard>, std::string> shard_from_env() {
    return parse_shard(env_var_utf8(TOTAL_VAR), env_var_utf8(INDEX_VAR));
}

std::vector<TestDescAndFn> shard_tests(const Shard& shard, std::vector<TestDescAndFn> tests) {
    std::vector<TestDescAndFn> kept;
    kept.reserve(tests.size() / shard.total + 1);
    // Shard 1 of 3 takes positions 1, 4 and 7 of eight tests, keeping their order.
    for (std::size_t i = shard.index; i < tests.size(); i += shard.total) {
        kept.push_back(std::move(tests[i]));
    }
    return kept;
}

} // namespace orbatest
