#pragma once
// The three workloads that the accuracy check times with both harnesses: the data they use is
// built once, outside the timed code, and is the same in both programs.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace accuracy {

// 1,000 unsigned 64-bit values to sum.
inline const std::vector<std::uint64_t> &sum_input() {
    static const std::vector<std::uint64_t> values = [] {
        std::vector<std::uint64_t> v(1000);
        std::iota(v.begin(), v.end(), std::uint64_t{1});
        return v;
    }();
    return values;
}

// 1,000 fixed pseudo-random ints to sort (a copy per iteration).
inline const std::vector<int> &sort_input() {
    static const std::vector<int> values = [] {
        std::mt19937 gen(12345);
        std::uniform_int_distribution<int> dist(0, 1'000'000);
        std::vector<int> v(1000);
        for (int &x : v)
            x = dist(gen);
        return v;
    }();
    return values;
}

inline std::uint64_t sum_once(const std::vector<std::uint64_t> &v) {
    return std::accumulate(v.begin(), v.end(), std::uint64_t{0});
}

inline int sort_once(const std::vector<int> &input) {
    std::vector<int> copy = input;
    std::sort(copy.begin(), copy.end());
    return copy[500];
}

} // namespace accuracy
