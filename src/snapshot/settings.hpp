#pragma once
// How snapshot checks treat a value that differs from its file, and where the files are: read
// from the environment once per process.

#include <optional>
#include <string>

#include "result.hpp"

namespace orbatest::snapshot {

// What a snapshot check does with a value that is missing from its file or differs from it.
enum class UpdateMode : unsigned char {
    New,    // writes it beside the file as `<file>.new` and fails (outside CI)
    Always, // overwrites the file and passes
    No,     // writes nothing and fails (in CI)
};

struct Settings {
    UpdateMode mode = UpdateMode::New;
    // Every snapshot file goes here instead of a `snapshots` folder beside the test's source.
    std::optional<std::string> folder;
};

// The settings from the texts of ORBA_SNAPSHOT_UPDATE, CI and ORBA_SNAPSHOT_DIR (each absent when
// unset). An unknown update mode gives the error text, which names the variable.
Result<Settings, std::string> parse_settings(const std::optional<std::string>& update,
                                             const std::optional<std::string>& ci,
                                             const std::optional<std::string>& folder);

// parse_settings of the environment, read on first use: the only place that reads the three
// variables.
const Result<Settings, std::string>& settings();

} // namespace orbatest::snapshot
