#include <chrono>
#include <thread>

#include "orbatest/orbatest.hpp"

namespace network {

// A test that may hang: stopped after two seconds, reported as failed, the run goes on.
ORBA_TEST(answers_quickly, orbatest::timeout(std::chrono::seconds(2))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace network
