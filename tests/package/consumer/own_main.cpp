/*
 * Prints and flushes a line from its own main before handing the arguments to orbatest.
 */
#include <cstdio>

#include "orbatest/orbatest.hpp"

namespace own {

ORBA_TEST(runs) {
    ORBA_ASSERT(true);
}

} // namespace own

int main(int argc, char** argv) {
    std::printf("own main\n");
    std::fflush(stdout);
    orbatest::test_main(argc, argv);
    return 0;
}
