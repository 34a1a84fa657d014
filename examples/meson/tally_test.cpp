// The tests of a small tally, built by Meson with orbatest taken from its CMake files.
#include <map>
#include <string>

#include "orbatest/orbatest.hpp"

namespace tally {

std::map<std::string, int> count_words(const std::string& text) {
    std::map<std::string, int> counts;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty()) ++counts[word];
            word.clear();
        } else {
            word += c;
        }
    }
    return counts;
}

ORBA_TEST(counts_repeated_words) {
    auto counts = count_words("to be or not to be");
    ORBA_ASSERT_EQ(counts["to"], 2);
    ORBA_ASSERT_EQ(counts["or"], 1);
}

ORBA_TEST(ignores_extra_spaces) { ORBA_ASSERT_EQ(count_words("  a  b ").size(), 2u); }

ORBA_TEST(knows_its_harness) {
    ORBA_ASSERT_EQ(std::string(ORBATEST_VERSION_STRING).empty(), false);
}

} // namespace tally
