/*
 * Builds the lines of text shared by the human-readable formatters and passes them to out_. Most
 * text goes through write_plain, while write_pretty puts terminal colour sequences around a word
 * when colour is on. Lines made of several pieces are bracketed by begin_line and end_line, and
 * in_line_ decides whether plain text may take the direct way out.
 */
#include "formatters/text_output.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "formatters/utf8.hpp"

namespace orbatest::formatters {

// Inside a line the text must go through out_ like the pieces before it, or it could overtake
// them; flush_piece then deals with what was written.
io::IoResult<void> TextOutput::write_plain_now(std::string_view text) {
    // Between lines nothing is gathered: plain text may skip the layers.
    if (!in_line_ && out_.writes_directly()) return out_.write_direct(text);
    ORBA_TRY(out_.write_all(text));
    return flush_piece();
}

// Without colour a word is ordinary plain text. colored_ may be true only when out_ has a
// terminal, because the pointer is used as it is.
io::IoResult<void> TextOutput::write_pretty(std::string_view word, term::Color color) {
    if (!colored_) return write_plain(word);
    term::Terminal* terminal = out_.terminal();
    // The colour sequences go straight to the terminal: what was kept goes before them, and the
    // rest of the line is gathered with them.
    if (keeps_pieces()) {
        start_gathering();
        ORBA_TRY(spill_line());
    }
    ORBA_TRY(terminal->fg(color));
    ORBA_TRY(out_.write_all(word));
    ORBA_TRY(terminal->reset());
    return flush_piece();
}

io::IoResult<void> TextOutput::write_run_header(std::size_t test_count,
                                                std::optional<std::uint64_t> shuffle_seed) {
    // Gives "running 1 test" or "running 3 tests (shuffle seed: 42)"; a seed of 0 is shown too,
    // since only its presence is tested.
    std::string text =
        "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
    if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    text += "\n";
    return write_plain(text);
}

io::IoResult<void> TextOutput::write_test_name(const TestDesc& desc, std::size_t max_name_len) {
    // Assembled in a buffer kept from line to line: a name line allocates nothing.
    const std::string_view name = desc.name.as_slice();
    // A padded name of 6 bytes with max_name_len 10 gets 4 spaces. The comparison comes before the
    // subtraction because the sizes are unsigned: a longer name would wrap round to a huge fill.
    const std::size_t fill =
        desc.name.padding() == NamePadding::PadOnRight && max_name_len > name.size()
            ? max_name_len - name.size()
            : 0;
    const std::string_view mode = desc.test_mode();
    constexpr std::string_view head = "test ", mode_sep = " - ", tail = " ... ";
    // The size must match exactly what is put below, as the copies do not check bounds. For "a::b"
    // without fill or mode it is 5 + 4 + 0 + 0 + 5 = 14 bytes, giving "test a::b ... ".
    line_.resize(head.size() + name.size() + fill +
                 (mode.empty() ? 0 : mode_sep.size() + mode.size()) + tail.size());
    char* at = line_.data();
    auto put = [&](std::string_view piece) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    put(head);
    put(name);
    std::memset(at, ' ', fill);
    at += fill;
    if (!mode.empty()) {
        put(mode_sep);
        put(mode);
    }
    put(tail);
    return write_plain(line_);
}

io::IoResult<void> TextOutput::write_test_discovered(const TestDesc& desc,
                                                     std::string_view test_type) {
    std::string text(desc.name.as_slice());
    text += ": ";
    text += test_type;
    text += "\n";
    return write_plain(text);
}

io::IoResult<void> TextOutput::write_timeout(const TestDesc& desc) {
    return write_plain("test " + std::string(desc.name.as_slice()) +
                       " has been running for over 60 seconds\n");
}

// Writes the section's header twice: first above the captured outputs, then above the list of
// names. The names are views into `results`, which must stay unchanged during the call.
io::IoResult<void> TextOutput::write_results(const std::vector<DescAndOutput>& results,
                                             std::string_view section) {
    const std::string header = "\n" + std::string(section) + ":\n";
    ORBA_TRY(write_plain(header));

    std::vector<std::string_view> names;
    std::string outputs;
    // Outputs keep the order of `results`; only the name list is sorted. A test that printed
    // nothing appears in that list alone.
    for (const auto& [desc, output] : results) {
        names.push_back(desc.name.as_slice());
        if (!output.empty()) {
            outputs += "---- ";
            outputs += desc.name.as_slice();
            outputs += " stdout ----\n";
            outputs += from_utf8_lossy(output);
            outputs += "\n";
        }
    }
    if (!outputs.empty()) {
        ORBA_TRY(write_plain("\n"));
        ORBA_TRY(write_plain(outputs));
    }

    ORBA_TRY(write_plain(header));
    // Sorts by byte value, so upper-case names come before lower-case ones.
    std::stable_sort(names.begin(), names.end());
    begin_line();
    for (std::string_view name : names) {
        ORBA_TRY(write_plain("    " + std::string(name) + "\n"));
    }
    return end_line();
}

std::string flaky_note(std::size_t retries) {
    return " (flaky, passed on retry " + std::to_string(retries) + ")";
}

// The whole summary, with the flaky note if there is one, is written as one bracketed group. Only
// state.failed chooses the word, so flaky tests still give "ok".
io::IoResult<void> TextOutput::write_summary_line(const ConsoleTestState& state) {
    begin_line();
    if (state.flaky != 0) {
        // ORBA_TEST_RETRIES: tests that passed only on a retry are counted as passed, and named
        // flaky just before the summary.
        ORBA_TRY(write_plain("\nflaky: " + std::to_string(state.flaky) +
                             (state.flaky == 1 ? " test" : " tests") +
                             " passed only on a retry\n"));
    }
    ORBA_TRY(write_plain("\ntest result: "));
    if (state.failed == 0) {
        ORBA_TRY(write_pretty("ok", term::GREEN));
    } else {
        ORBA_TRY(write_pretty("FAILED", term::RED));
    }
    const std::string counts = ". " + std::to_string(state.passed) + " passed; " +
                               std::to_string(state.failed) + " failed; " +
                               std::to_string(state.ignored) + " ignored; " +
                               std::to_string(state.measured) + " measured; " +
                               std::to_string(state.filtered_out) + " filtered out";
    ORBA_TRY(write_plain(counts));
    // The time is left out, with its separator, when the run was not timed.
    if (state.exec_time) {
        ORBA_TRY(write_plain("; finished in " + state.exec_time->to_string()));
    }
    ORBA_TRY(write_plain("\n\n"));
    return end_line();
}

// get_if gives null for a result that is not a benchmark; such a result, or a benchmark without a
// comparison, writes nothing and counts as success.
io::IoResult<void> write_comparison_line(TextOutput& text, const TestResult& result) {
    const auto* bench = std::get_if<TestResult::Bench>(&result.value);
    if (bench == nullptr || !bench->comparison) return {};
    return text.write_plain(bench_record::comparison_text(*bench->comparison) + "\n");
}

} // namespace orbatest::formatters
