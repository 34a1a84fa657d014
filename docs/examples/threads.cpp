// Samples of docs/writing-tests.md: threads and output capture.

#include <atomic>
#include <cstdio>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace threads {

ORBA_TEST(counts_in_parallel) {
    std::atomic<int> total{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&total, w] {
            total += 10;
            std::cout << "worker " << w << " done\n"; // captured with the test's output
        });
    }
    for (auto& worker : workers) worker.join();
    ORBA_ASSERT_EQ(total.load(), 40);
}

ORBA_TEST(checks_results_of_a_task) {
    // Compute in the thread, assert in the test's own thread.
    std::future<int> answer = std::async(std::launch::async, [] {
        std::printf("computing\n");
        return 6 * 7;
    });
    ORBA_ASSERT_EQ(answer.get(), 42);
}

} // namespace threads
