// Seeded Fisher-Yates shuffle driven by SipHash-1-3 over the seed and a hash of the test names.
#include "helpers/shuffle.hpp"

#include <time.h>

#include <string>
#include <string_view>

#include "helpers/siphash.hpp"
#include "runtime/panic.hpp"

namespace orbatest::helpers {

namespace {

void append_u64_le(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Hashes the count and, in list order, each name's case, text, a 0xFF terminator and, for an
// aligned name, its padding rule; so the order depends on every selected name and its position.
std::uint64_t names_hash(const std::vector<std::size_t>& order,
                         std::span<const TestDescAndFn> tests) {
    std::string bytes;
    append_u64_le(bytes, order.size());
    for (std::size_t pos : order) {
        const TestName& name = tests[pos].desc.name;
        append_u64_le(bytes, name.case_index());
        bytes.append(name.as_slice());
        bytes.push_back(static_cast<char>(0xff));
        if (name.case_index() == 2) {
            append_u64_le(bytes, static_cast<std::uint64_t>(name.padding()));
        }
    }
    return siphash13_zero_key(bytes);
}

std::uint64_t clock_seed() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0)
        runtime::fatal_error("Failed to get system time");
    // Wraps modulo 2^64 by design: only the low bits are kept.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

std::optional<std::uint64_t> get_shuffle_seed(const TestOpts& opts) {
    if (opts.shuffle_seed) return opts.shuffle_seed;
    if (opts.shuffle) return clock_seed();
    return std::nullopt;
}

void shuffle_tests(std::uint64_t seed, std::vector<std::size_t>& order,
                   std::span<const TestDescAndFn> tests) {
    const std::size_t n = order.size();
    if (n == 0) return;
    const std::uint64_t extra = names_hash(order, tests);
    std::uint64_t state = seed;
    std::string block;
    for (std::size_t i = 0; i < n; ++i) {
        block.clear();
        append_u64_le(block, state);
        append_u64_le(block, extra);
        state = siphash13_zero_key(block);
        const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        if (i != j) std::swap(order[i], order[j]);
    }
}

} // namespace orbatest::helpers
