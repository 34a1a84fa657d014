// Samples of docs/migrating.md: fixtures, parameterised tests, exceptions.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orbatest/orbatest.hpp"

namespace migrating {

// A fixture is a plain type: set-up in the constructor, tear-down in the destructor.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("orbatest-doc-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

ORBA_TEST(writes_a_file) {
    TempDir dir; // fresh for this test, removed when the test ends, also when it fails
    std::ofstream(dir.path / "a.txt") << "hello";
    ORBA_ASSERT(std::filesystem::exists(dir.path / "a.txt"));
}

// Parameterised: one test walks a table; the message names the failing row.
ORBA_TEST(parses_numbers) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"0", 0}, {"42", 42}, {"-7", -7}, {"+3", 3}};
    for (const Case& c : cases) {
        ORBA_ASSERT_EQ(std::stoi(c.text), c.value, "for input \"", c.text, "\"");
    }
}

// EXPECT_THROW(f(), std::out_of_range)
ORBA_TEST(throws_out_of_range, orbatest::should_panic("vector")) {
    std::vector<int> v;
    (void)v.at(3);
}

// EXPECT_NO_THROW / REQUIRE_NOTHROW: just call it; any exception fails the test.
ORBA_TEST(does_not_throw) {
    std::vector<int> v{1};
    ORBA_ASSERT_EQ(v.at(0), 1);
}

} // namespace migrating
