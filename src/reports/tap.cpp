/*
 * Builds the TAP text in one pass over the recorded tests: a plan line, then a result line for
 * each test, followed by an indented YAML block unless the test was skipped. Names and skip
 * reasons go through a one-line escaper, messages and paths become quoted scalars, and the long
 * failure text becomes a literal block, since each of these places tolerates different characters.
 */
#include <string>

#include "formatters/float_text.hpp"
#include "formatters/json_escape.hpp"
#include "formatters/xml.hpp"
#include "formatters/utf8.hpp"
#include "reports/writers.hpp"

namespace orbatest::reports {
namespace {

// A TAP description or directive text: one line, and no "#" that would start a directive.
std::string tap_line_text(std::string_view bytes) {
    std::string text = formatters::from_utf8_lossy(bytes);
    std::string out;
    // Working byte by byte is fine for UTF-8, whose multi-byte sequences contain no ASCII bytes. A
    // CR LF pair becomes two spaces.
    for (char c : text) {
        if (c == '\n' || c == '\r')
            out += ' ';
        else if (c == '#')
            out += "\\#";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// A YAML double-quoted scalar of any bytes (JSON's escapes are YAML's).
std::string yaml_string(std::string_view bytes) {
    return "\"" + formatters::EscapedString(formatters::from_utf8_lossy(bytes)).to_string() + "\"";
}

// A YAML literal block scalar holding `bytes`, indented two spaces below a key at `indent`. The
// explicit indentation keeps a first line that starts with spaces; characters YAML cannot carry
// become U+FFFD.
std::string yaml_block(std::string_view bytes, std::string_view indent) {
    std::string text =
        formatters::replace_chars_forbidden_in_xml(formatters::from_utf8_lossy(bytes));
    // XML allows U+007F but YAML's printable set does not, so the filter above leaves it for this
    // loop.
    for (std::size_t at = 0; (at = text.find('\x7f', at)) != std::string::npos;) {
        text.replace(at, 1, formatters::replacement_character);
    }
    std::string out = "|2\n";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Stops a final line break from adding an empty line: for "a\n" the second round has start
        // and end both at 2, the size. Empty lines further up are kept, and an empty text gives
        // the header alone.
        if (end == text.size() && start == end) break;
        out += std::string(indent) + "  " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

} // namespace

std::string tap_report(const RunRecord& run) {
    std::string out = "TAP version 13\n1.." + std::to_string(run.tests.size()) + "\n";
    std::size_t number = 0;
    for (const TestRecord& test : run.tests) {
        ++number;
        const std::string name = tap_line_text(test.desc.name.as_slice());
        const std::string ms = formatters::float_text(test.duration.as_secs_f64() * 1000.0);
        if (is_skipped(test.result)) {
            // The name is already escaped, so the "#" written here is the one that starts the
            // directive.
            out += "ok " + std::to_string(number) + " - " + name + " # SKIP";
            const std::string reason = skip_reason(test.desc);
            if (!reason.empty()) out += " " + tap_line_text(reason);
            out += "\n";
            // Skipped tests get no YAML block, but their number was already taken, which keeps the
            // count equal to the plan.
            continue;
        }
        const bool failing = test.result.is_failing();
        out +=
            std::string(failing ? "not ok " : "ok ") + std::to_string(number) + " - " + name + "\n";
        out += "  ---\n";
        out += "  duration_ms: " + ms + "\n";
        if (failing) {
            const Failure failure = failure_of(test.result, test.output);
            const SourcePosition position = position_of(test.desc, test.output);
            out += "  message: " + yaml_string(failure.message) + "\n";
            out += "  severity: fail\n";
            if (!position.file.empty()) {
                out += "  at:\n    file: " + yaml_string(position.file) +
                       "\n    line: " + std::to_string(position.line) + "\n";
            }
            out += "  data:\n    got: " + yaml_block(failure.text, "    ");
        } else if (!test.earlier_failures.empty()) {
            out += "  retries: " + std::to_string(test.earlier_failures.size()) + "\n";
        }
        out += "  ...\n";
    }
    return out;
}

} // namespace orbatest::reports
