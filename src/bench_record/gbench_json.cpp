// Google Benchmark's JSON output format.
#include "bench_record/gbench_json.hpp"

#include <cstdlib>
#include <unistd.h>

#include "bench_record/text_escape.hpp"
#include "stats.hpp"

namespace orbatest::bench_record {
namespace {

// Builds the whole JSON document as one string, the run's context first and then the entries of
// each benchmark, and hands it to an atomic file write. Free text passes through the escaping here
// before it is put between quotes, while fixed words are inserted as they are. Sample entries and
// aggregates share one block of common members, so both kinds name the same run and family. Commas
// are placed by a single helper, which every entry has to go through.
std::string quoted(std::string_view text) { return "\"" + json_string_text(text) + "\""; }

std::string host_name() {
    char buffer[256] = {};
    // The last byte is held back and the buffer starts zeroed, so the name is terminated even if
    // it fills the rest.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return "";
    return buffer;
}

std::string executable() {
    char buffer[4096];
    // readlink writes no terminating zero, so the text must be built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0) return "";
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The members every entry of one benchmark shares, after its name.
std::string common_members(const Measured& bench, std::size_t family) {
    return ", \"family_index\": " + std::to_string(family) +
           ", \"per_family_instance_index\": 0, \"run_name\": " + quoted(bench.name) +
           ", \"repetitions\": " + std::to_string(bench.samples.size()) + ", \"threads\": 1";
}

// Here `iterations` is the number of samples summarised, not the iterations within a sample. The
// aggregate name goes in unescaped, so it must be a plain word.
std::string aggregate(const Measured& bench, std::size_t family, std::string_view aggregate_name,
                      double value, bool percentage) {
    std::string entry = "    {\"name\": " + quoted(bench.name + "_" + std::string(aggregate_name)) +
                        common_members(bench, family) +
                        ", \"run_type\": \"aggregate\", \"aggregate_name\": \"" +
                        std::string(aggregate_name) + "\", \"aggregate_unit\": \"" +
                        (percentage ? "percentage" : "time") +
                        "\", \"iterations\": " + std::to_string(bench.samples.size()) +
                        ", \"real_time\": " + json_number(value) +
                        ", \"cpu_time\": " + json_number(value) + ", \"time_unit\": \"ns\"}";
    return entry;
}

} // namespace

std::string gbench_json(const Recording& recording, std::span<const Measured> measured) {
    const MachineFacts& facts = recording.machine;
    double loads[3] = {0, 0, 0};
    // Returns -1 on failure, in which case the loop below adds nothing and load_avg is an empty
    // array.
    const int load_count = ::getloadavg(loads, 3);
    std::string text = "{\n  \"context\": {\n";
    text += "    \"date\": " + quoted(facts.date) + ",\n";
    text += "    \"host_name\": " + quoted(host_name()) + ",\n";
    text += "    \"executable\": " + quoted(executable()) + ",\n";
    // sysconf gives -1 when the count is unknown; the file then says 1.
    text += "    \"num_cpus\": " + std::to_string(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))) +
            ",\n";
    text += "    \"mhz_per_cpu\": 0,\n    \"cpu_scaling_enabled\": false,\n    \"caches\": [],\n";
    text += "    \"load_avg\": [";
    for (int i = 0; i < load_count; ++i)
        text += (i ? ", " : "") + json_number(loads[i]);
    text += "],\n";
    // Any build type other than these two spellings is written as release; the exact text follows
    // in build_type.
    text += std::string("    \"library_build_type\": \"") +
            (facts.build_type == "debug" || facts.build_type == "Debug" ? "debug" : "release") +
            "\",\n";
    text += "    \"cpu_model\": " + quoted(facts.cpu) + ",\n";
    text += "    \"compiler\": " + quoted(facts.compiler) + ",\n";
    text += "    \"build_type\": " + quoted(facts.build_type) + "\n  },\n";
    text += "  \"benchmarks\": [";
    bool first = true;
    // Puts the separator before each entry but the first, so no comma trails the last one and an
    // empty run still gives a valid array.
    auto add = [&](const std::string& entry) {
        text += first ? "\n" : ",\n";
        text += entry;
        first = false;
    };
    for (std::size_t family = 0; family < measured.size(); ++family) {
        const Measured& bench = measured[family];
        for (std::size_t i = 0; i < bench.samples.size(); ++i) {
            // A benchmark has one time per sample, so real_time and cpu_time carry the same
            // number.
            add("    {\"name\": " + quoted(bench.name) + common_members(bench, family) +
                ", \"run_type\": \"iteration\", \"repetition_index\": " + std::to_string(i) +
                ", \"iterations\": " + std::to_string(bench.iterations_per_sample) +
                ", \"real_time\": " + json_number(bench.samples[i]) +
                ", \"cpu_time\": " + json_number(bench.samples[i]) + ", \"time_unit\": \"ns\"}");
        }
        const double mean = stats::mean(bench.samples);
        const double std_dev = stats::std_dev(bench.samples);
        add(aggregate(bench, family, "mean", mean, false));
        add(aggregate(bench, family, "median", stats::median(bench.samples), false));
        add(aggregate(bench, family, "stddev", std_dev, false));
        // A ratio rather than a time, hence the percentage unit: a mean of 200 with a deviation of
        // 10 gives 0.05. A zero mean gives 0 instead of a division by zero.
        add(aggregate(bench, family, "cv", mean != 0.0 ? std_dev / mean : 0.0, true));
    }
    text += "\n  ]\n}\n";
    return text;
}

Result<void, std::string> write_gbench_json(const std::string& path, const Recording& recording,
                                            std::span<const Measured> measured) {
    return write_file_atomically(path, gbench_json(recording, measured));
}

} // namespace orbatest::bench_record
