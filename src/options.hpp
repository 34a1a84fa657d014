#pragma once
// The enumerations of the run configuration.

namespace orbatest {

// Which tests run with respect to their ignore flag.
enum class RunIgnored {
    Yes = 0,  // ignored and not ignored tests
    No = 1,   // only tests that are not ignored
    Only = 2, // only ignored tests
};

// Colour choice of the console output.
enum class ColorConfig { Auto = 0, Always = 1, Never = 2 };

// Console output format.
enum class OutputFormat { Pretty = 0, Terse = 1, Json = 2, Junit = 3 };

} // namespace orbatest
