/*
 * Builds the command-line help as one string: a usage line, the option table, fixed prose and the
 * ways to declare tests. usage_text joins these parts, and usage then writes the result through a
 * StdoutWriter and flushes it. Option descriptions and declaration explanations are wrapped by the
 * same two steps, split_words and then fill_rows, each with its own width. Widths count bytes, and
 * no state is kept between calls.
 */
#include "optparse/help.hpp"

#include <algorithm>
#include <vector>

#include "io/stdout.hpp"

namespace orbatest::optparse {

namespace {

// Descriptions start after 24 bytes and wrap at 54, so a wrapped row ends by column 78 unless one
// word is longer than 54.
constexpr std::size_t kDescColumn = 24;
constexpr std::size_t kDescWidth = 54;
constexpr std::size_t kProseWidth = 80;

// The fixed set keeps wrapping independent of the locale and accepts negative char values, which
// std::isspace does not.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The words are views into the storage behind `line`, which must outlive them.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        // Trailing whitespace leaves `start` at the end of the line; the check keeps that from
        // adding an empty word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Greedy fill: a word joins the current row while the row stays within `width` bytes; a word
// wider than `width` stands alone.
void fill_rows(const std::vector<std::string_view>& words, std::size_t width,
               std::vector<std::string>& rows) {
    std::string row;
    for (std::string_view w : words) {
        // The 1 is the joining space: at width 54, a row of 50 bytes still takes a 3-byte word
        // (54) but not a 4-byte one (55).
        if (!row.empty() && row.size() + 1 + w.size() > width) {
            rows.push_back(std::move(row));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            row.clear();
        }
        if (!row.empty()) row += ' ';
        row += w;
    }
    if (!row.empty()) rows.push_back(std::move(row));
}

// Every line of the trimmed description starts a new row; blank lines and indentation vanish.
std::vector<std::string> description_rows(std::string_view desc) {
    std::vector<std::string> rows;
    std::string_view rest = trim(desc);
    while (true) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fill_rows(split_words(line), kDescWidth, rows);
        // Tested after the line is filled, so the last line, which has no newline, is included.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return rows;
}

// Returns one entry without a final newline. For example, "-h, --help " after the 4-space indent
// makes 15 bytes, so 9 spaces bring the description to column 24.
std::string format_row(const OptGroup& entry, bool table_has_short) {
    std::string row = "    ";
    if (!entry.short_name.empty()) {
        row += '-';
        row += entry.short_name;
        row += entry.long_name.empty() ? " " : ", ";
    } else if (table_has_short) {
        // Takes the place of "-x, " so that long names line up whether or not an entry has a short
        // one.
        row += "    ";
    }
    if (!entry.long_name.empty()) {
        row += "--";
        row += entry.long_name;
        row += ' ';
    }
    if (entry.takes_argument()) row += entry.hint;
    if (row.size() < kDescColumn) {
        row.append(kDescColumn - row.size(), ' ');
    } else {
        // A left part of 24 bytes or more keeps its line to itself, and the description starts on
        // the next one at the same column.
        row += '\n';
        row.append(kDescColumn, ' ');
    }
    const std::vector<std::string> rows = description_rows(entry.desc);
    const std::string separator = "\n" + std::string(kDescColumn, ' ');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) row += separator;
        row += rows[i];
    }
    return row;
}

// The text ends with a blank line after its last heading, so declarations_text can be appended
// directly.
constexpr std::string_view kProse = R"(

The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

)";

struct Declaration {
    std::string_view form;
    std::string_view explanation;
};

// How tests are declared, as the "Test Attributes:" section lists them.
constexpr Declaration kDeclarations[] = {
    {"`ORBA_TEST(name)`",
     "Declares a test: the braces that follow are its body, which takes no arguments."},
    {"`ORBA_BENCH(name, bencher)`",
     "Declares a benchmark, run with --bench: its body takes one argument, the "
     "`orbatest::Bencher&` named by the second macro argument."},
    {"`orbatest::should_panic`",
     "Given to ORBA_TEST after the name: the test passes only if its body panics. "
     "`orbatest::should_panic(\"text\")` also requires the panic message to contain the text."},
    {"`orbatest::ignore`",
     "Given to ORBA_TEST after the name: the test is ignored, it runs only with --ignored or "
     "--include-ignored."},
};

// Each entry starts with 4 spaces and its form, padded so that every explanation starts in the
// same column after " - "; continuation lines line up under the explanation's first word.
std::string declarations_text() {
    std::size_t form_width = 0;
    for (const Declaration& d : kDeclarations) form_width = std::max(form_width, d.form.size());
    // Indent, longest form and " - ": with the 27-byte ORBA_BENCH form this is 4 + 27 + 3 = 34,
    // which leaves 46 bytes for each explanation row.
    const std::size_t column = 4 + form_width + 3;
    std::string out;
    for (const Declaration& d : kDeclarations) {
        std::vector<std::string> rows;
        // The subtraction is unsigned, so a form must not exceed 73 bytes, or `column` passes 80
        // and the width wraps to a huge value.
        fill_rows(split_words(d.explanation), kProseWidth - column, rows);
        out += "    ";
        out += d.form;
        out.append(form_width - d.form.size(), ' ');
        out += " - ";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) {
                out += '\n';
                out.append(column, ' ');
            }
            out += rows[i];
        }
        out += '\n';
    }
    return out;
}

} // namespace

std::string format_option_help(const OptionTable& table, std::string_view brief) {
    // Needs a full pass before the first row is formatted, because one short name anywhere shifts
    // the entries that have none.
    bool table_has_short = false;
    for (const OptGroup& e : table.entries()) table_has_short |= !e.short_name.empty();
    std::string out(brief);
    out += "\n\nOptions:\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) out += '\n';
        out += format_row(table[i], table_has_short);
    }
    out += '\n';
    return out;
}

std::string usage_text(std::string_view program, const OptionTable& table) {
    std::string brief = "Usage: ";
    brief += program;
    brief += " [OPTIONS] [FILTERS...]";
    std::string out = format_option_help(table, brief);
    out += kProse;
    out += declarations_text();
    return out;
}

io::IoResult<void> usage(std::string_view program, const OptionTable& table) {
    // The text is complete before writing starts, and the result of the flush is returned so that
    // its failure reaches the caller.
    io::StdoutWriter out(false);
    ORBA_TRY(out.write_all(usage_text(program, table)));
    return out.flush();
}

} // namespace orbatest::optparse
