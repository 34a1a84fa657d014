// Samples of docs/writing-tests.md: benchmarks.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace benches {

ORBA_BENCH(sum_of_vector, bencher) {
    std::vector<std::uint64_t> values(4096, 3); // set-up: not measured
    bencher.iter([&] {
        // measured; the returned value is kept from being optimised away
        return std::accumulate(values.begin(), values.end(), std::uint64_t{0});
    });
}

ORBA_BENCH(copy_buffer, bencher) {
    std::vector<char> source(64 * 1024, 'x');
    std::vector<char> target(source.size());
    bencher.bytes_per_iter = source.size(); // adds "= N MB/s" to the result
    bencher.iter([&] {
        std::copy(source.begin(), source.end(), target.begin());
        orbatest::black_box(target.data());
    });
}

ORBA_BENCH_OUTCOME(parse_number, bencher) {
    std::string text = "12345";
    if (text.empty()) return orbatest::failure("no input");
    bencher.iter([&] {
        orbatest::black_box(text); // the compiler may no longer assume what text holds
        return std::stoi(text);
    });
    return orbatest::ok();
}

} // namespace benches
