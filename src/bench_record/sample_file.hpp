#pragma once
// Saved benchmark samples: one file per benchmark in a baseline's folder, with the facts of the
// machine and build that measured them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace orbatest::bench_record {

// What a comparison's reader needs to know about where samples were taken.
struct MachineFacts {
    std::string cpu;        // model name from /proc/cpuinfo
    std::string compiler;   // the compiler that built the harness
    std::string build_type; // the harness's build type (CMake's, else "optimised"/"debug")
    std::string date;       // UTC, ISO 8601
};

// One benchmark's samples (nanoseconds per iteration, in the order taken).
struct SavedBench {
    std::string name;
    MachineFacts facts;
    std::uint64_t iterations_per_sample = 0;
    std::vector<double> samples;
};

// A baseline: saved benchmarks by name.
using Baseline = std::map<std::string, SavedBench>;

// The facts of this machine and build, dated now.
MachineFacts current_machine();

// The text of a samples file.
std::string encode_samples_file(const SavedBench& bench);

// Reads a samples file's text; the error says what is wrong and on which line. Never trusts the
// text: any byte sequence gives a SavedBench with at least one finite sample or an error.
Result<SavedBench, std::string> decode_samples_file(std::string_view text);

// The file name of a benchmark's samples: the name with bytes other than letters, digits, '_',
// '-', ':' and a '.' not in front written as %XX, cut and completed by a hash when long.
std::string samples_file_name(std::string_view bench_name);

// Writes `bench` into the folder of `baseline` under `results_dir` (created as needed), through a
// temporary file renamed into place.
Result<void, std::string> save_bench(const std::string& results_dir, const std::string& baseline,
                                     const SavedBench& bench);

// Writes `bytes` to `path` through a temporary file beside it renamed into place, so a reader
// never sees half a file; the error names the file and the reason.
Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes);

// Creates the folder `path` and any missing parents.
Result<void, std::string> make_dirs(const std::string& path);

// Reads every file of the folder of `baseline`: an error names a missing baseline, and any file
// there that is not a samples file, is damaged, or repeats a benchmark.
Result<Baseline, std::string> load_baseline(const std::string& results_dir,
                                            const std::string& baseline);

} // namespace orbatest::bench_record
