// Samples of docs/migrating.md: an own main() with process-wide set-up, and one check shared by
// several tests.

#include <cstdlib>
#include <string>

#include "orbatest/orbatest.hpp"

namespace palindromes {

void check(const std::string& word) {
    ORBA_ASSERT(std::equal(word.begin(), word.begin() + word.size() / 2, word.rbegin()),
                word, " is not a palindrome");
}

ORBA_TEST(level) { check("level"); }
ORBA_TEST(noon) { check("noon"); }
ORBA_TEST(racecar) { check("racecar"); }

} // namespace palindromes

int main(int argc, char** argv) {
    // Process-wide set-up, once, before any test runs (GoogleTest's Environment::SetUp).
    setenv("APP_CONFIG", "test", 1);
    orbatest::test_main(argc, argv); // returns only when every selected test passed
    // Process-wide tear-down goes here; it is skipped when a test failed (the process exits
    // with status 101 inside test_main), so keep it to things the OS cleans up anyway.
    return 0;
}
