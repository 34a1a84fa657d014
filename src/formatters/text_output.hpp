#pragma once
// What the two human-readable formats, pretty and terse, write the same way: text flushed piece
// by piece, or line by line on standard output (so progress shows while tests run), coloured
// words, the sections of captured output and the summary line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "io/io_error.hpp"
#include "term.hpp"

namespace orbatest::formatters {

// The note after "ok" of a test that passed only on retry `retries`: " (flaky, passed on retry N)".
std::string flaky_note(std::size_t retries);

class TextOutput;

// The line "change: ..." under a benchmark's result when the run compares with a baseline;
// nothing for other results.
io::IoResult<void> write_comparison_line(TextOutput& text, const TestResult& result);

class TextOutput {
public:
    TextOutput(OutputLocation out, bool use_color)
        : out_(std::move(out)), use_color_(use_color),
          colored_(use_color && out_.terminal() != nullptr) {}

    bool use_color() const { return use_color_; }

    // On a sink that gathers (standard output), the pieces written from here to end_line() are
    // not flushed one by one but reach it together at end_line(): a reader sees the same bytes,
    // from one write instead of several. Only for pieces written back to back (a line), never
    // across a test's run. Other sinks get every piece flushed as it is written.
    void begin_line() { in_line_ = true; }
    // Writes what was written since begin_line() in one piece. A sink that does not gather saw
    // every piece flushed already. With `next_follows` (the caller writes again at once, before
    // anything can wait), a short line of plain text on standard output goes out with that next
    // write: one write instead of two, the same bytes in the same order.
    io::IoResult<void> end_line(bool next_follows = false) {
        in_line_ = false;
        if (!out_.gathers()) return {};
        if (!gathering_) return write_kept_line(next_follows);
        gathering_ = false;
        ORBA_TRY(spill_line());
        return out_.flush();
    }

    // Writes all of `text`, then flushes (inside a line on a gathering sink: at end_line()).
    io::IoResult<void> write_plain(std::string_view text) {
        if (keeps_pieces()) {
            pending_ += text;
            return {};
        }
        return write_plain_now(text);
    }
    // Writes `word` in `color` when colour is on and the sink is a terminal (the word alone on a
    // raw stream, whatever the colour setting), then flushes.
    io::IoResult<void> write_pretty(std::string_view word, term::Color color);
    // "\nrunning <N> test(s)", " (shuffle seed: <seed>)" when the run is shuffled, "\n".
    io::IoResult<void> write_run_header(std::size_t test_count,
                                        std::optional<std::uint64_t> shuffle_seed);
    // "test <name> ... " with the name padded to `max_name_len` when it pads on the right, and
    // " - <mode>" after it for tests with a mode.
    io::IoResult<void> write_test_name(const TestDesc& desc, std::size_t max_name_len);
    // "<name>: <test type>\n", a line of a listing.
    io::IoResult<void> write_test_discovered(const TestDesc& desc, std::string_view test_type);
    // "test <name> has been running for over 60 seconds\n".
    io::IoResult<void> write_timeout(const TestDesc& desc);
    // "\n<section>:\n"; then, when any test printed something, a blank line and for each such
    // test "---- <name> stdout ----\n", its output (invalid UTF-8 replaced) and "\n"; then the
    // header again and the names, sorted, one per line after four spaces.
    io::IoResult<void> write_results(const std::vector<DescAndOutput>& results,
                                     std::string_view section);
    // "\ntest result: ok" (or "FAILED", coloured), ". <P> passed; <F> failed; <I> ignored;
    // <M> measured; <X> filtered out", "; finished in <time>" when the suite was timed, "\n\n".
    io::IoResult<void> write_summary_line(const ConsoleTestState& state);

private:
    io::IoResult<void> write_plain_now(std::string_view text);
    io::IoResult<void> flush_piece() {
        if (in_line_ && out_.gathers()) return {};
        return out_.flush();
    }
    // True while pieces are kept in pending_ instead of going through the sink's layers one by
    // one: the sink would only gather them until end_line() anyway.
    bool keeps_pieces() const { return in_line_ && out_.gathers(); }
    // Makes the sink gather from here to end_line(): needed only when a piece of the line must go
    // through the terminal (colour).
    void start_gathering() {
        if (gathering_) return;
        out_.gather();
        gathering_ = true;
    }
    // Hands the kept pieces to the sink in one call.
    io::IoResult<void> spill_line() {
        if (pending_.empty()) return {};
        auto written = out_.write_all(pending_);
        pending_.clear();
        return written;
    }
    // Writes a line kept whole in pending_ (no piece of it went through the sink's layers).
    io::IoResult<void> write_kept_line(bool hold = false) {
        if (pending_.empty()) return {};
        if (out_.writes_directly()) {
            auto written = out_.write_direct(pending_, hold);
            pending_.clear();
            return written;
        }
        out_.gather();
        ORBA_TRY(spill_line());
        return out_.flush();
    }

    OutputLocation out_;
    std::string line_;    // the name line being written
    std::string pending_; // pieces of the current line not yet handed to the sink
    bool use_color_;
    bool colored_; // colour is on and the sink is a terminal
    bool in_line_ = false;
    bool gathering_ = false; // the sink gathers until end_line()
};

} // namespace orbatest::formatters
