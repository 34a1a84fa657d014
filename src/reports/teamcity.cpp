/*
 * Renders the run's record as TeamCity service messages, one per line, between a suite start and a
 * suite finish. Text taken from the run passes through the escaper first, because a bare quote or
 * bracket would end a value or message early. A skipped test yields a lone testIgnored; other
 * tests yield start, output if there was some, failure if there was one, and finish, in that order
 * and tied together by the same escaped name.
 */
#include <string>

#include "formatters/utf8.hpp"
#include "reports/writers.hpp"

namespace orbatest::reports {
namespace {

// A value of a service message: TeamCity's escapes ("|" before each of | ' [ ], and |n, |r for
// line breaks; |0xXXXX for the other characters below U+0020).
std::string tc(std::string_view bytes) {
    const std::string text = formatters::from_utf8_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and pass the test for control characters below.
    for (unsigned char c : text) {
        switch (c) {
        case '|':
            out += "||";
            break;
        case '\'':
            out += "|'";
            break;
        case '[':
            out += "|[";
            break;
        case ']':
            out += "|]";
            break;
        case '\n':
            out += "|n";
            break;
        case '\r':
            out += "|r";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "|0x00";
                // Two hex digits follow the fixed 00, so the byte 0x1b becomes |0x001b.
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

} // namespace

std::string teamcity_report(const RunRecord& run) {
    const std::string suite = tc(run.suite_name);
    std::string out = "##teamcity[testSuiteStarted name='" + suite + "']\n";
    for (const TestRecord& test : run.tests) {
        const std::string name = tc(test.desc.name.as_slice());
        const SourcePosition position = position_of(test.desc, test.output);
        if (is_skipped(test.result)) {
            out += "##teamcity[testIgnored name='" + name + "' message='" +
                   tc(skip_reason(test.desc)) + "']\n";
            continue;
        }
        // The test's output is sent explicitly as testStdOut below, so TeamCity is told not to
        // collect the surrounding console text as well.
        out += "##teamcity[testStarted name='" + name + "' captureStandardOutput='false'";
        if (!position.file.empty()) {
            out += " locationHint='file://" + tc(position.file) + ":" +
                   std::to_string(position.line) + "'";
        }
        out += "]\n";
        if (!test.output.empty()) {
            out += "##teamcity[testStdOut name='" + name + "' out='" + tc(test.output) + "']\n";
        }
        if (test.result.is_failing()) {
            const Failure failure = failure_of(test.result, test.output);
            out += "##teamcity[testFailed name='" + name + "' message='" + tc(failure.message) +
                   "' details='" + tc(failure.text) + "']\n";
        }
        out += "##teamcity[testFinished name='" + name + "' duration='" +
               std::to_string(millis_of(test.duration)) + "']\n";
    }
    out += "##teamcity[testSuiteFinished name='" + suite + "']\n";
    return out;
}

} // namespace orbatest::reports
