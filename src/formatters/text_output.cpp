#include "formatters/text_output.hpp"

#include <algorithm>
#include <string>

#include "formatters/utf8.hpp"

namespace orbatest::formatters {

io::IoResult<void> TextOutput::write_plain(std::string_view text) {
    if (keeps_pieces()) {
        pending_ += text;
        return {};
    }
    ORBA_TRY(out_.write_all(text));
    return flush_piece();
}

io::IoResult<void> TextOutput::write_pretty(std::string_view word, term::Color color) {
    term::Terminal* terminal = out_.terminal();
    const bool colored = terminal != nullptr && use_color_;
    if (!colored && keeps_pieces()) {
        pending_ += word;
        return {};
    }
    // The colour sequences go straight to the terminal: what was kept goes before them.
    if (keeps_pieces()) ORBA_TRY(spill_line());
    if (colored) ORBA_TRY(terminal->fg(color));
    ORBA_TRY(out_.write_all(word));
    if (colored) ORBA_TRY(terminal->reset());
    return flush_piece();
}

io::IoResult<void> TextOutput::write_run_header(std::size_t test_count,
                                                std::optional<std::uint64_t> shuffle_seed) {
    std::string text =
        "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
    if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    text += "\n";
    return write_plain(text);
}

io::IoResult<void> TextOutput::write_test_name(const TestDesc& desc, std::size_t max_name_len) {
    // Assembled in a buffer kept from line to line: a name line allocates nothing.
    const std::string_view name = desc.name.as_slice();
    line_.assign("test ");
    line_ += name;
    if (desc.name.padding() == NamePadding::PadOnRight && max_name_len > name.size()) {
        line_.append(max_name_len - name.size(), ' ');
    }
    if (const std::string_view mode = desc.test_mode(); !mode.empty()) {
        line_ += " - ";
        line_ += mode;
    }
    line_ += " ... ";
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

io::IoResult<void> TextOutput::write_results(const std::vector<DescAndOutput>& results,
                                             std::string_view section) {
    const std::string header = "\n" + std::string(section) + ":\n";
    ORBA_TRY(write_plain(header));

    std::vector<std::string_view> names;
    std::string outputs;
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
    std::stable_sort(names.begin(), names.end());
    begin_line();
    for (std::string_view name : names) {
        ORBA_TRY(write_plain("    " + std::string(name) + "\n"));
    }
    return end_line();
}

io::IoResult<void> TextOutput::write_summary_line(const ConsoleTestState& state) {
    begin_line();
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
    if (state.exec_time) {
        ORBA_TRY(write_plain("; finished in " + state.exec_time->to_string()));
    }
    ORBA_TRY(write_plain("\n\n"));
    return end_line();
}

} // namespace orbatest::formatters
