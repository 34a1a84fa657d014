// Samples of docs/writing-tests.md: checking what a test has printed.

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "orbatest/orbatest.hpp"

namespace own_output {

// The code under test: prints a greeting.
void greet(const std::string& name) { std::printf("hello, %s\n", name.c_str()); }

ORBA_TEST(greets_by_name) {
    greet("Ada");
    ORBA_ASSERT_EQ(orbatest::captured_output(), "hello, Ada\n");
}

ORBA_TEST(reads_only_what_follows_a_mark) {
    std::cout << "setting up\n";
    orbatest::OutputMark mark = orbatest::output_mark();
    std::thread([] { greet("Grace"); }).join(); // threads the test starts count too
    ORBA_ASSERT_EQ(orbatest::captured_output(mark), "hello, Grace\n");
}

} // namespace own_output
