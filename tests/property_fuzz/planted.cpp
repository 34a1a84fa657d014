// A planted bug that only a few inputs reach: the property fails only when its first four draws
// spell a word, one character at a time.
#include "orbatest/orbatest.hpp"

namespace planted {

ORBA_PROPERTY(word_reached) {
    namespace gen = orbatest::gen;
    if (orbatest::draw(gen::ints(0, 255)) != 'o') return;
    if (orbatest::draw(gen::ints(0, 255)) != 'r') return;
    if (orbatest::draw(gen::ints(0, 255)) != 'b') return;
    const int last = orbatest::draw(gen::ints(0, 255));
    ORBA_ASSERT_NE(last, 'a');
}

} // namespace planted
