/*
 * Renders the finished run as one XML string in two passes: the first groups the tests by source
 * path, the second prints one file element per group. The groups hold pointers into the run's
 * record rather than copies, so the record must stay unchanged until the string is built.
 */
#include <map>
#include <string>
#include <vector>

#include "reports/writers.hpp"

namespace orbatest::reports {

std::string sonarqube_report(const RunRecord& run) {
    // The format groups test cases by the file that holds them; files in the order first seen.
    std::vector<std::string> files;
    std::map<std::string, std::vector<const TestRecord*>> by_file;
    for (const TestRecord& test : run.tests) {
        std::string file(test.desc.source_path);
        auto [it, added] = by_file.try_emplace(file);
        // Insertion succeeds only for a path's first test, so tests from b, a, b give the list b,
        // a. The map alone would iterate in sorted order, a before b.
        if (added) files.push_back(file);
        it->second.push_back(&test);
    }
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testExecutions version=\"1\">\n";
    for (const std::string& file : files) {
        out += "  <file path=\"" + xml_attribute(file) + "\">\n";
        for (const TestRecord* test : by_file[file]) {
            out += "    <testCase name=\"" + xml_attribute(test->desc.name.as_slice()) +
                   "\" duration=\"" + std::to_string(millis_of(test->duration)) + "\"";
            if (test->result.is_failing()) {
                const Failure failure = failure_of(test->result, test->output);
                out += "><failure message=\"" + xml_attribute(failure.message) + "\">" +
                       xml_text(failure.text) + "</failure></testCase>\n";
            } else if (is_skipped(test->result)) {
                out += "><skipped message=\"" + xml_attribute(skip_reason(test->desc)) +
                       "\"/></testCase>\n";
            } else {
                out += "/>\n";
            }
        }
        out += "  </file>\n";
    }
    out += "</testExecutions>\n";
    return out;
}

} // namespace orbatest::reports
