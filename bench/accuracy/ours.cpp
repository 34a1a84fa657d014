// Times one workload with orbatest's Bencher and prints "<median ns/iter> <wall seconds>
// <samples>"; the workload is the first argument: empty, sum or sort.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "orbatest/bencher.hpp"
#include "workloads.hpp"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s empty|sum|sort\n", argv[0]);
        return 2;
    }
    const char *which = argv[1];
    orbatest::Bencher b(orbatest::BenchMode::Measure);
    // Both inputs are built before the clock starts, whichever workload was chosen, so neither
    // printed time includes building them.
    const auto &sum_data = accuracy::sum_input();
    const auto &sort_data = accuracy::sort_input();
    const auto start = std::chrono::steady_clock::now();
    if (std::strcmp(which, "empty") == 0) {
        b.iter([] {
            int x = 0;
            orbatest::black_box(x);
        });
    } else if (std::strcmp(which, "sum") == 0) {
        b.iter([&] { return accuracy::sum_once(sum_data); });
    } else if (std::strcmp(which, "sort") == 0) {
        b.iter([&] { return accuracy::sort_once(sort_data); });
    } else {
        std::fprintf(stderr, "unknown workload %s\n", which);
        return 2;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The summary is read only after one of the iter calls, since an unknown name has already
    // returned. Sum divided by mean gives the number of samples: 2, 4 and 6 have sum 12 and mean
    // 4, hence 3. Printing with no decimals rounds away floating-point error.
    std::printf("%.6f %.3f %.0f\n", b.summary->median, wall, b.summary->sum / b.summary->mean);
    return 0;
}
