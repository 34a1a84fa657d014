#pragma once
// The environment of property tests, read once: ORBA_PROPERTY_CASES, ORBA_PROPERTY_SEED,
// ORBA_PROPERTY_SHRINK_TIME, ORBA_PROPERTY_DB, CI and ORBA_PROPERTY_REPLAY; and the run's
// shuffle seed, from which property seeds are derived.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orbatest::property {

struct PropertyEnv {
    std::optional<std::uint32_t> cases;        // ORBA_PROPERTY_CASES
    std::optional<std::uint64_t> seed;         // ORBA_PROPERTY_SEED
    std::chrono::milliseconds shrink_time{10000}; // ORBA_PROPERTY_SHRINK_TIME (seconds)
    std::string store_dir = ".orbatest-properties"; // ORBA_PROPERTY_DB
    bool store_writes = true;                  // false when CI is set
    std::optional<std::string> replay_file;    // ORBA_PROPERTY_REPLAY
    // Set when a variable holds something unusable: the text every property fails with.
    std::optional<std::string> error;
};

// The environment, read on the first call.
const PropertyEnv& property_env();

// Remembers the seed the run shuffles its tests with (none: not shuffled). Called once before
// any test starts.
void set_run_shuffle_seed(std::optional<std::uint64_t> seed);
std::optional<std::uint64_t> run_shuffle_seed();

} // namespace orbatest::property
