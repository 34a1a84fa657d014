#include <cstdio>
#include <iostream>
#include <thread>

#include "orbatest/orbatest.hpp"

namespace consumer {

ORBA_TEST(adds) {
    ORBA_ASSERT_EQ(2 + 2, 4);
}

// What a thread started by a test prints belongs to the test's captured output.
ORBA_TEST(thread_output) {
    std::thread worker([] {
        std::cout << "cout from a worker thread\n";
        std::printf("printf from a worker thread\n");
    });
    worker.join();
}

ORBA_TEST(not_ready, orbatest::ignore("fails until the feature lands")) {
    ORBA_ASSERT_EQ(1, 2);
}

ORBA_BENCH(sum, bencher) {
    bencher.iter([] {
        long total = 0;
        for (int i = 0; i < 100; ++i) total += i;
        return total;
    });
}

} // namespace consumer
