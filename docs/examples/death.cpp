#include <cstdio>
#include <cstdlib>

#include "orbatest/orbatest.hpp"

namespace config {

[[noreturn]] void fail_hard(const char* why) {
    std::fprintf(stderr, "fatal: %s\n", why);
    std::abort();
}

// The statement runs in a new process that runs this test up to here; the test passes when that
// process dies as asked and its standard error contains the text.
ORBA_TEST(refuses_a_missing_file) {
    ORBA_ASSERT_DEATH(fail_hard("no configuration"), "fatal: no configuration");
    ORBA_ASSERT_EXIT(std::exit(2), orbatest::exited_with(2), "");
}

} // namespace config
