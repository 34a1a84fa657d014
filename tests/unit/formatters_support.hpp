#pragma once
// Sinks and small builders shared by the formatter tests.

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console.hpp"
#include "io/writer.hpp"
#include "term.hpp"

namespace orbatest::formatters::testing {

// Records every write as its own chunk and counts flushes; the writes whose 1-based numbers are
// in `failing` fail with EPIPE and take nothing.
class RecordingWriter : public io::Writer {
public:
    RecordingWriter() = default;
    explicit RecordingWriter(std::set<std::size_t> failing) : failing_(std::move(failing)) {}

    io::IoResult<std::size_t> write(std::string_view bytes) override {
        ++writes_;
        if (failing_.count(writes_) != 0) return unexpected(io::IoError::from_errno(EPIPE));
        chunks.emplace_back(bytes);
        contents += bytes;
        return bytes.size();
    }
    io::IoResult<void> flush() override {
        ++flushes;
        return {};
    }

    std::string contents;
    std::vector<std::string> chunks;
    std::size_t flushes = 0;

private:
    std::set<std::size_t> failing_;
    std::size_t writes_ = 0;
};

// A terminal that writes "[fg N]" and "[reset]" markers in place of control sequences.
class MarkerTerminal : public term::Terminal {
public:
    io::IoResult<std::size_t> write(std::string_view bytes) override {
        contents += bytes;
        return bytes.size();
    }
    io::IoResult<void> flush() override { return {}; }
    io::IoResult<std::size_t> write_vectored(std::span<const std::string_view> bufs) override {
        for (std::string_view b : bufs) {
            if (!b.empty()) return write(b);
        }
        return std::size_t{0};
    }
    bool is_write_vectored() const override { return false; }
    io::IoResult<void> write_all_vectored(std::span<const std::string_view> bufs) override {
        for (std::string_view b : bufs) contents += b;
        return {};
    }
    io::IoResult<void> write_fmt(std::string_view formatted) override {
        contents += formatted;
        return {};
    }
    io::IoResult<bool> fg(term::Color color) override {
        contents += "[fg " + std::to_string(color) + "]";
        return true;
    }
    io::IoResult<bool> reset() override {
        contents += "[reset]";
        return true;
    }

    std::string contents;
};

// A raw sink over a RecordingWriter that stays readable through `writer`.
struct RawSink {
    OutputLocation out;
    RecordingWriter* writer;
};
inline RawSink raw_sink(std::set<std::size_t> failing = {}) {
    auto w = std::make_unique<RecordingWriter>(std::move(failing));
    RecordingWriter* p = w.get();
    return {OutputLocation::raw(std::move(w)), p};
}

// A colour-terminal sink over a MarkerTerminal that stays readable through `terminal`.
struct TerminalSink {
    OutputLocation out;
    MarkerTerminal* terminal;
};
inline TerminalSink terminal_sink() {
    auto t = std::make_unique<MarkerTerminal>();
    MarkerTerminal* p = t.get();
    return {OutputLocation(OutputLocation::ColorTerminal{std::move(t)}), p};
}

// A unit test's description with an owned name.
inline TestDesc desc_named(std::string name, TestType type = TestType::UnitTest) {
    TestDesc desc;
    desc.name = TestName::owned_name(std::move(name));
    desc.test_type = type;
    return desc;
}

// Benchmark samples whose ns-per-iteration summary has the given figures.
inline BenchSamples bench_samples(double median, double min, double max, double sum,
                                  std::uint64_t mib_per_second = 0) {
    BenchSamples samples;
    samples.ns_per_iter.median = median;
    samples.ns_per_iter.min = min;
    samples.ns_per_iter.max = max;
    samples.ns_per_iter.sum = sum;
    samples.mib_per_second = mib_per_second;
    return samples;
}

} // namespace orbatest::formatters::testing
