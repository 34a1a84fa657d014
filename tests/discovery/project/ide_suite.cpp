// Tests whose CTest registration carries more than their name: the source line that IDEs jump to,
// tags as labels, and a skip that CTest reports as skipped rather than passed.

#include "orbatest/orbatest.hpp"

namespace ide {

ORBA_TEST(plain) {}

ORBA_TEST(tagged, orbatest::tags("slow", "db")) {}

ORBA_TEST(skips) { ORBA_SKIP("no server here"); }

} // namespace ide
